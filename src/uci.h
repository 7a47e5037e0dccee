// SPDX-License-Identifier: GPL-3.0-or-later
// UCI front end: the command loop and its handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search.h"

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

// A decimal number from the leading characters of a word (optional sign),
// clamped to the 32-bit range; a word that does not begin with one reads 0.
int readClampedInt(const char* word);
std::int64_t readClampedInt64(const char* word);

// The "Move Overhead" option: what the answer's way to the GUI costs, kept
// off the clock.
constexpr int DEFAULT_MOVE_OVERHEAD_MS = 30;
constexpr int MAX_MOVE_OVERHEAD_MS = 5000;

// Milliseconds for this move for the side to move (0 white, 1 black); 0 means
// no limit. A clock that was given never yields 0. overheadMs is the reserve
// that stays on the clock.
std::int64_t timeLimitFor(const GoParameters& go, int side, int overheadMs = DEFAULT_MOVE_OVERHEAD_MS);
// The iteration limit: "depth" when it is 0 or more, else 2 x mate - 1 for a
// "mate" search; 0 = none.
int depthLimitFor(const GoParameters& go);

// ---------------------------------------------------------------------------
// Standard input, read without stdio so that a search can look at it
// without blocking. Lines may be of any length.

class InputReader {
public:
    explicit InputReader(int fileDescriptor = 0);
    // The next line for the command loop, without its newline; false at
    // end of input once everything read has been handed out.
    bool readLine(std::string& line);
    // A search begins: lines already read but not handed out are looked at
    // by the search too.
    void beginSearch() {
        scanned = consumed;
        queuedAhead = false;
    }
    // At the node poll: "stop", "isready", "quit" and "ponderhit" act at
    // once, everything else waits for the command loop; a "quit" behind
    // waiting commands waits too, unless only "stop" can end the search. With wait, blocks
    // until the search no longer waits for "stop" (or input ends).
    void serviceSearch(SearchEngine& engine, bool wait);

private:
    bool fill(int timeoutMs);
    // Makes room at the end of the buffer for a read and answers its size;
    // the buffer's size then includes that room.
    std::size_t openRoom();
    void scanForCommands(SearchEngine& engine);

    int fd;
    std::string buffer;
    std::size_t consumed;    // bytes handed to the command loop
    std::size_t scanned;     // bytes the search has looked at
    std::size_t lineSearch;  // where the search for the next newline resumes
    bool endOfInput;
    bool queuedAhead;        // a command waits in the buffer ahead of the scan
};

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

private:
    void onUci();
    void onDebug();
    void onIsReady();
    void onSetOption();
    // Applies one option named in the option table (index into it).
    void setOption(int option, const std::string& value, bool valueGiven);
    // The table after a resize or clear: every page written before the next
    // command (so before "readyok"), within the memory the system has.
    void prepareTable(int wantedMegabytes);
    void onNewGame();
    void onPosition();
    void onGo();
    void onStop();
    GoParameters readGo();

    SearchEngine& engine;
    InputReader input;
    std::string lineBuffer;
    std::size_t readPos;
    std::string tokenBuffer;
    bool quitSeen;
    int moveOverheadMs;
};
