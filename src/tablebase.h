// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy endgame tables through libfathom: loading the tables of a path,
// the win/draw/loss probe of the node search and the root's choice of the
// moves that keep the table's result. Without libfathom (VALCOR_SYZYGY not
// defined) every table is absent and the probes are never reached.
#pragma once

#include <string>
#include <vector>

#include "position.h"

#ifdef VALCOR_SYZYGY
constexpr bool SYZYGY_BUILD = true;
#else
constexpr bool SYZYGY_BUILD = false;
#endif

// What the node search reads at every node: the most pieces a position may
// have to be probed, the smaller of the largest table loaded and the
// SyzygyProbeLimit option; 0 when no table is loaded, so that without
// tables the probe costs one test of this word. Written only between
// searches, with the helpers waiting.
#ifdef VALCOR_SYZYGY
inline int tablebasePieces = 0;
#else
constexpr int tablebasePieces = 0;
#endif

// The options that shape probing (the engine's settings hold them).
struct TablebaseSettings {
    int probeLimit = 7;     // SyzygyProbeLimit: 0 turns probing off
    int probeDepth = 1;     // SyzygyProbeDepth: the search probes only from this depth on
    bool rule50 = true;     // Syzygy50MoveRule: a win the fifty-move rule spoils is a draw
};

// Plies without a capture or pawn move after which the game is drawn by the
// fifty-move rule: a reported line ends there, a table win must come sooner.
constexpr int FIFTY_MOVE_PLIES = 100;

// A root that the endgame tables decide is searched this deep at most: the
// moves it may choose from all keep the result, and the shortest way to
// progress is among them, so a deeper search would only spend the clock.
constexpr int TABLE_ROOT_DEPTH = 6;

// A table's result from the side to move's view.
enum class TableResult { Loss, BlessedLoss, Draw, CursedWin, Win, Failed };

// Table wins score this much less the distance from the root: below every
// mate score (so that a mate the search finds stays a mate) and far above
// any evaluation.
constexpr int TABLE_WIN_SCORE = 20000;
// The score of a result at a distance from the root; under the fifty-move
// rule a spoilt win or loss is a draw, nudged by one towards its side.
int tableScore(TableResult result, int ply, bool rule50);

// What loading a path found.
struct TablebaseLoad {
    int wdlTables = 0;              // win/draw/loss files taken
    int dtzTables = 0;              // distance-to-zero files taken
    int largest = 0;                // pieces of the largest table
    std::vector<std::string> bad;   // files and folders passed over, each with its reason
};

// The folders of a path, split at separator (':', or ';' on Windows, where
// "C:\tb" has a colon in it): spaces around each and one pair of quotes
// taken off, empty ones left out.
std::vector<std::string> splitTablePath(const std::string& path, char separator);

// Loads the tables of the folders in path (':' between them, ';' on
// Windows); an empty path unloads them. Every file is checked before the
// library sees it (tableFileFault), and only those that pass are linked
// from a folder of the engine's own under the system's temporary folder
// (link folders of engines that have gone are removed); then each table
// is probed once, so that the library has set up every one before several
// threads probe. Call with no search running.
TablebaseLoad loadTablebases(const std::string& path, int probeLimit = TablebaseSettings{}.probeLimit);
// Pieces of the largest table loaded; 0 = none.
int tablebasesLargest();
// SyzygyProbeLimit changed: tablebasePieces follows (the smaller of the
// largest table loaded and the limit).
void setTablebaseProbeLimit(int pieces);

// The table's result for a position of at most tablebasePieces pieces,
// without castling rights, whose last move was a capture or pawn move (the
// fifty-move counter is 0). Safe on any thread once loaded; Failed when no
// table answers.
TableResult probeWdl(const Position& pos);

// The root: the moves that keep the best result the tables promise and,
// for a win or a loss, the fastest (slowest) way to the next capture or
// pawn move, so that a win is never spoilt by the fifty-move rule nor a
// loss hastened. Not thread-safe: the main thread calls it with the
// helpers waiting.
struct RootTableMoves {
    TableResult result = TableResult::Failed;  // of the root, for the side to move
    // The win (loss) reaches its next capture or pawn move on the last ply
    // the fifty-move rule allows, by the tables' distance; but the tables
    // keep some distances in whole moves, one ply short, so it may be a draw.
    bool atFiftyMoveEdge = false;
    Move keep[MAX_MOVES];           // the moves worth searching
    int keepCount = 0;
    int legalCount = 0;             // legal moves the tables ranked
};
// halfmoves: the game's fifty-move counter, which counts only with rule50.
// false when the tables do not cover the position (or a probe failed).
bool probeRoot(const Position& pos, int halfmoves, bool rule50, RootTableMoves& out);

// The tables at the root of each search: the tables of the path loaded, the
// note of what was found (said once, at the next search), and for one search
// the verdict on its root: the moves kept and the score reported.
class RootTables {
public:
    // Loads the path's tables (empty: none) with no search running; a file
    // passed over is said now in one "info string".
    void setPath(const std::string& path, int probeLimit);
    // What the last path brought, once; empty when said already or none.
    std::string takeNote();

    // The verdict on a search's root. The moves the tables keep, of those of
    // searchMoves when it names any, become searchMoves; with report the
    // verdict is said in one "info string". A root the tables do not decide
    // leaves searchMoves as it was.
    void probe(const Position& pos, int halfmoves, bool rule50, std::vector<Move>& searchMoves, bool report);
    bool decided() const { return known; }
    int score() const { return verdictScore; }
    std::int64_t hits() const { return positionsRead; }
    // The depth a search of this root needs: a decided root is searched to
    // TABLE_ROOT_DEPTH at most, unless the fifty-move rule leaves its
    // result to the search.
    int depthLimit(int depth) const;
    // Whether a mate in this many plies may be shown at a decided root: a
    // true win or loss, reached within the fifty-move limit when that rule
    // counts (the search itself knows nothing of the rule).
    bool showsMate(int plies, int halfmoves, bool rule50) const;

private:
    std::string note;
    bool known = false;                          // this search's root is decided by the tables
    int verdictScore = 0;
    TableResult result = TableResult::Failed;
    bool atEdge = false;                         // a win (loss) the fifty-move rule may spoil: the search settles it
    std::int64_t positionsRead = 0;              // positions the root probe read
};

