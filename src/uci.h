// SPDX-License-Identifier: GPL-3.0-or-later
// UCI front end: the command loop and its handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "input.h"
#include "options.h"
#include "timeman.h"

// The name "uci" answers with (id name Valcor 0.9.7 rev 180 QZ): GUIs and
// rating lists know the engine by it, so it stays as it is across releases.
constexpr char ENGINE_VERSION[] = "0.9.7";
constexpr int ENGINE_REVISION = 180;
// The release: "--version" prints it with the commit, and the release's
// file names carry it (tools/describe.sh reads it from here; the release
// tag of a commit is "v" and this).
constexpr char RELEASE_VERSION[] = "1.0.0";

// ---------------------------------------------------------------------------
// "go"

// What one "go" asks for. Every "go" starts from this empty state.
struct GoParameters {
    int wtime = 0, btime = 0, winc = 0, binc = 0;
    int movesToGo = 0;
    int depth = 0;
    int mate = 0;
    int moveTime = 0;
    std::int64_t nodes = 0;
    bool wtimeGiven = false, btimeGiven = false;
    bool moveTimeGiven = false, depthGiven = false, mateGiven = false, nodesGiven = false;
    bool infinite = false, ponder = false;
    std::vector<std::string> searchMoves;
};

// Megabytes a table may take: half the memory the system has available (0
// when that cannot be read), the rest being the system's and the GUI's. The
// table held now counts as available, since it goes before the new one is
// made.
long long tableCapMegabytes(long long availableKb, int heldMegabytes);

// The clock of the side to move (0 white, 1 black) as the time allocation
// reads it.
MoverClock moverClock(const GoParameters& go, int side);
// The iteration limit: "depth" when it is 0 or more, else 2 x mate - 1 for a
// "mate" search; 0 = none.
int depthLimitFor(const GoParameters& go);

// ---------------------------------------------------------------------------
// The command loop

class UciEngine {
public:
    explicit UciEngine(SearchEngine& searchEngine);
    virtual ~UciEngine();

    // Reads and runs commands from standard input until its end or "quit".
    int run();
    // Runs the commands of one line; false once "quit" has been met.
    bool execute(const std::string& line);
    // The next word of the current line, or null when it has none left.
    const char* nextToken();
    // What the Hash cap asks for the bytes of memory the system could hand
    // out now (availableMemoryBytes unless a test stands in for it).
    void setMemoryQuery(std::function<long long()> query) { memoryQuery = std::move(query); }

private:
    void onUci();
    void onDebug();
    void onIsReady();
    void onSetOption();
    // Declares every option with the action that applies it.
    void declareOptions();
    // The table after a resize or clear: every page written before the next
    // command (so before "readyok"), within the memory the system has. Each
    // one aims at the size the Hash option asked for, however much the last
    // one could have.
    void prepareTable(int requestedMegabytes);
    void onNewGame();
    void onPosition();
    void onGo();
    void onStop();
    // What the input got wrong, said once for a run: the complaints of one
    // kind in a row, within one line, become one "info string" with the
    // first in full and the others counted. The run is sent before any
    // other command of the line runs and at the line's end.
    enum class Complaint { None, UnknownWord, RefusedMove };
    void complain(Complaint kind, const std::string& text);
    void sendComplaints();
    GoParameters readGo();
    // What "go" asks of the search, with the time for this move.
    SearchLimits limitsFor(const GoParameters& go);

    SearchEngine& engine;
    InputReader input;
    std::string lineBuffer;
    std::size_t readPos;
    std::string tokenBuffer;
    bool quitSeen;
    std::function<long long()> memoryQuery;
    Complaint pendingKind;
    std::string pendingText;     // the run's first complaint, after "info string "
    long long pendingRepeats;    // the complaints after it
    OptionRegistry options;
};
