// SPDX-License-Identifier: GPL-3.0-or-later
// The node search: one thread's search position, path, killers and counters,
// and the principal-variation and quiescence searches that run on them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "bitboard.h"
#include "eval.h"
#include "game.h"
#include "movelist.h"
#include "position.h"
#include "tablebase.h"
#include "timeman.h"
#include "tt.h"

// ---------------------------------------------------------------------------
// Score scale. Scores are centipawns from the side to move's view. A side
// with no legal move at distance d from the root scores d + 1 - MATE_SCORE
// when in check, 0 otherwise; a repeated position scores 0.

constexpr int INFINITE_SCORE = 999999;
constexpr int MATE_SCORE = 30000;

// The score of the side to move at this distance from the root when it is
// checkmated, and its negation: the score of mating the side at that distance.
constexpr int matedAt(int distance) { return distance + 1 - MATE_SCORE; }
constexpr int mateAt(int distance) { return MATE_SCORE - 1 - distance; }
// A completed iteration with a score of a mate within this many plies counts
// towards ending a timed search early.
constexpr int NEAR_MATE_PLIES = 49;
// Scores beyond this bound are reported as "score mate"; the bare MATE_SCORE
// is not a mate that the search can find.
constexpr int MATE_REPORT_BOUND = MATE_SCORE - 51;

// ---------------------------------------------------------------------------
// Margins and reductions of the node search. Compile-time constants in the
// normal build; the tuning build (VALCOR_TUNE) makes them variables that UCI
// options set (tune.h).

struct SearchParameters {
    int futilityMargin[5];   // by remaining depth 1..4 ([0] unused)
    int nullMoveMinDepth;    // the null move is tried from this depth on
    int nullMoveReduction;   // plies the null move's search loses beyond the normal one
    int lateMoveMinDepth;    // late quiet moves are reduced from this depth on
    int lateMoveCount;       // legal moves searched in full before reductions start
    int lateMoveReduction;   // plies a late quiet move loses
};

inline constexpr SearchParameters DEFAULT_SEARCH_PARAMETERS = {
    {0, 60, 80, 200, 200}, 2, 3, 2, 4, 1,
};
#ifdef VALCOR_TUNE
extern SearchParameters searchParameters;
#else
inline constexpr const SearchParameters& searchParameters = DEFAULT_SEARCH_PARAMETERS;
#endif

// ---------------------------------------------------------------------------
// Limits

constexpr int MAX_PATH = 70;          // path entries; the tree never goes deeper
constexpr int MAX_SEARCH_PLY = 65;    // below this distance the node search hands over
constexpr int MAX_QUIESCE_PLY = 64;   // from here the quiescence search only evaluates
constexpr int MAX_ITERATIONS = 65;
constexpr int KILLER_PLIES = 100;
// A table's result is worth more than a search of the node's depth: it is
// stored as this much deeper.
constexpr int TABLE_RESULT_DEPTH_BONUS = 6;
constexpr int MAX_MULTI_PV = 256;

#ifdef __EMSCRIPTEN__
// The browser edition runs without shared memory: one thread.
constexpr int MAX_THREADS = 1;
#else
constexpr int MAX_THREADS = 64;
#endif
// With several threads, nodes at least this deep put off a move that another
// thread is searching (up to MAX_DEFERRED of them), looked up in a table of
// BUSY_SLOTS keys.
constexpr int DEFER_DEPTH = 3;
constexpr int MAX_DEFERRED = 32;
constexpr int BUSY_SLOTS = 1 << 15;
constexpr u64 BUSY_MASK = BUSY_SLOTS - 1;
// A thread looks at the clock, the input or the stop flag after this many
// nodes.
constexpr int POLL_INTERVAL_NODES = 300;

// What one search is asked to do: built by "go", by bench and by the tests.
struct SearchLimits {
    int depth = 0;                  // iterations, 0 = none
    std::int64_t nodes = 0;         // nodes of all threads, 0 = none
    // The clock of the side to move and what stays on it: with a clock or a
    // "movetime" given, go() allocates moveTime from them itself.
    MoverClock clock;
    int moveOverheadMs = DEFAULT_MOVE_OVERHEAD_MS;
    std::int64_t moveTime = 0;      // ms for this move (after "ponderhit" when pondering), 0 = none
    bool infinite = false;          // no "bestmove" before "stop"
    bool ponder = false;            // searching on the opponent's time until "ponderhit"
    std::vector<Move> searchMoves;  // legal root moves to search; empty = all
    int multiPv = 1;                // root lines to search and report
};

// A line of play from some node: its moves, first to last.
struct PrincipalVariation {
    int length;
    Move moves[MAX_PATH];

    void clear() { length = 0; }
    // This line becomes the move followed by the child's line.
    void extend(Move move, const PrincipalVariation& child) {
        moves[0] = move;
        const int rest = child.length < MAX_PATH - 1 ? child.length : MAX_PATH - 1;
        for (int i = 0; i < rest; ++i) moves[i + 1] = child.moves[i];
        length = rest + 1;
    }
};

// ---------------------------------------------------------------------------
// Killer moves: two quiet moves per ply and side that cut off a sibling node,
// handed to the picker as hints. One toggle for the whole table sends new
// killers to slot 1, 0, 1, ...

struct KillerTable {
    Move slots[KILLER_PLIES][2][2];
    int toggle;

    void clear() {
        for (auto& ply : slots)
            for (auto& side : ply) side[0] = side[1] = NO_MOVE;
    }
    void store(int ply, int side, Move move);
    Move get(int ply, int side, int slot) const { return slots[ply][side][slot]; }
};

// ---------------------------------------------------------------------------
// The worker

// The main thread's worker reports to a driver: every POLL_INTERVAL_NODES
// nodes, so that it can read the clock and the input, and whenever a root
// move raises alpha. Neither happens per node.
class SearchDriver {
public:
    virtual void onPoll() = 0;
    virtual void onRootMove(int score, const PrincipalVariation& pv, Move move) = 0;

protected:
    ~SearchDriver() = default;
};

// The main thread decides when the search ends and talks with the front
// end; a helper searches beside it until told to stop.
enum class ThreadRole { Main, Helper };

// One thread's search: every thread has its own worker; they share only the
// table and the table of positions being searched.
class SearchWorker {
public:
    // The main thread's worker.
    SearchWorker(HashTable& sharedTable, SearchDriver& mainDriver);
    // A helper's worker, which stops once halt is set or the deadline (on
    // clockMs, 0 = none) has passed.
    SearchWorker(HashTable& sharedTable, const std::atomic<bool>& halt, const std::atomic<std::int64_t>& deadline);
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // Everything of one search that the last one may have left behind: the
    // root and the game's history before it, the root moves to search (none
    // = all), the node limit and how the tables are probed.
    void prepare(const Position& root, const GameHistory& gameHistory, const std::vector<Move>& rootMoveList,
                 std::int64_t nodeCap, const TablebaseSettings& tables);
    // One iteration's search from the root; the path is cleared first.
    int searchRoot(int depth, PrincipalVariation& pv);
    // The moves of other threads' current lines, by the key after the move;
    // null with one thread.
    void shareBusyMoves(std::atomic<u64>* busy) { busyMoves = busy; }
    // Root moves left out: those that begin the earlier lines of a search
    // for several lines.
    void excludeRootMoves(const Move* moves, int count);

    // A repetition of a position on the path or of the game since its last
    // irreversible move.
    bool isRepetition(u64 key) const;
    // Counters as the main thread reads them while the worker searches.
    std::int64_t publishedNodeCount() const { return publishedNodes.load(std::memory_order_relaxed); }
    void publishNodeCount() { publishedNodes.store(nodes, std::memory_order_relaxed); }
    // Positions the endgame tables answered in this search; read by the
    // main thread while the worker searches.
    std::int64_t tableHitCount() const { return tableHits.load(std::memory_order_relaxed); }

    ThreadRole role() const { return threadRole; }
    int pathHeight() const { return height; }

    // Counters and limits of the current search.
    std::int64_t nodes;
    std::int64_t nodesAtLastPoll;
    std::int64_t nodeLimit;         // stop once this many nodes are counted
    int iterationDepth;
    int selDepth;
    bool stopping;                  // a limit or a request ends the search: unwind now
    Move rootBestMove;              // searched first at the root of every iteration

    Position searchPos;
    KillerTable killers;
    PawnCache pawnCache;

private:
    template <bool Shared>
    int search(int depth, int alpha, int beta, PrincipalVariation& pv, bool allowNull);
    int searchNode(int depth, int alpha, int beta, PrincipalVariation& pv, bool allowNull);
    int quiesce(int alpha, int beta);
    // The endgame tables' answer for the node at ply, when they may be
    // asked: the score and what it bounds.
    bool probeTables(int ply, int depth, int& score, Bound& bound);
    void clearPath();
    bool isRootMove(Move move) const;
    bool isExcluded(Move move) const;
    void checkLimits();
    void reportRootMove(int score, const PrincipalVariation& pv, Move move);
    inline void poll();
    inline void makePathMove(Move move);
    inline void unmakePathMove();

    ThreadRole threadRole;
    HashTable& table;               // the one table of every thread
    SearchDriver* driver;           // the main thread's; null for a helper
    const std::atomic<bool>* halt;  // a helper's stop signal; null for the main thread
    const std::atomic<std::int64_t>* deadline;  // a helper's; null for the main thread
    std::atomic<u64>* busyMoves;
    // The node count as of the last poll, for the main thread's info lines.
    std::atomic<std::int64_t> publishedNodes;
    std::atomic<std::int64_t> tableHits;

    // The current line of play: the path holds height moves.
    int height;
    u64 pathKey[MAX_PATH];
    Move pathMove[MAX_PATH];
    UndoState pathUndo[MAX_PATH];   // what unmaking the move at that ply restores

    Move rootMoves[MAX_MOVES];
    int rootMoveCount;
    Move excludedMoves[MAX_MULTI_PV];
    int excludedCount;
    GameHistory history;
    TablebaseSettings tableSettings;  // this search's, from the engine's settings
};

inline void SearchWorker::poll() {
    ++nodes;
    if (nodes >= nodeLimit) stopping = true;
    if (nodes - nodesAtLastPoll > POLL_INTERVAL_NODES) checkLimits();
}

inline void SearchWorker::makePathMove(Move move) {
    pathUndo[height] = searchPos.makeMove(move);
    pathMove[height] = move;
}

inline void SearchWorker::unmakePathMove() { searchPos.unmakeMove(pathMove[height], pathUndo[height]); }
