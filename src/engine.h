// SPDX-License-Identifier: GPL-3.0-or-later
// The engine as the front ends see it: the game, the table, the threads and
// one go(limits) that deepens the search iteration by iteration, reports
// its lines and answers "bestmove".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "book.h"
#include "game.h"
#include "platform.h"
#include "report.h"
#include "position.h"
#include "search.h"
#include "tablebase.h"
#include "strength.h"
#include "threads.h"
#include "timeman.h"
#include "tt.h"

// The search that gives a book move its score: this deep and this many
// nodes at most, a few milliseconds.
constexpr int BOOK_SEARCH_DEPTH = 8;
constexpr std::int64_t BOOK_SEARCH_NODES = 10000;

// The last part of a timed search, in percent of its time, that the main
// thread searches without the helpers.
constexpr int HELPER_EARLY_STOP_PERCENT = 15;

// What the front end has asked of a running search.
enum class SearchRequest { None, Stop, Quit };

class SearchEngine;

// How the search hears from the front end while it runs: asked at the node
// poll with wait false (look at what has arrived, do not block) and, once
// the deepening is over under "go infinite" or "go ponder", with wait true
// (block until something arrives). It answers through requestStop,
// requestQuit and ponderHit. The front end's reader of standard input is
// one (input.h); without one a search hears nothing until it ends.
class SearchInput {
public:
    virtual void listen(SearchEngine& engine, bool wait) = 0;

protected:
    ~SearchInput() = default;
};

// The values of the options, one home for all of them. Those that shape a
// search are read when it starts; the table's size and the tables' path
// act when set (SearchEngine::resizeTable, setTablebasePath).
struct EngineSettings {
    int hashMb = DEFAULT_HASH_MB;   // Hash as asked; the table may hold less when memory is short
    bool ponder = false;            // "bestmove M ponder R" when the line has a reply
    int moveOverheadMs = DEFAULT_MOVE_OVERHEAD_MS;
    int multiPv = 1;
    // Reuse Hash and UCI_AnalyseMode: a search goes on from what earlier
    // ones left in the table instead of ignoring it. A limited search keeps
    // the table's usual behaviour, the one its level was calibrated with.
    bool reuseHash = false;
    bool analyseMode = false;
    // OwnBook: a position of the book is answered with the book's move,
    // after a search of that move alone for the score its answer shows (not
    // under "go infinite", "go ponder", "searchmoves" or Chess960).
    bool ownBook = false;
    // Book Variety: a weighted random book move instead of the heaviest.
    bool bookVariety = false;
    // Playing weaker: with limited set, every search plays at that UCI_Elo
    // (strength.h), its chance drawn from the game's seed.
    struct StrengthSetting {
        bool limited = false;
        int elo = STRENGTH_DEFAULT_ELO;
        u64 seed = 0;
    } strength;
    TablebaseSettings tables;       // SyzygyProbeLimit, SyzygyProbeDepth, Syzygy50MoveRule
};

class SearchEngine : private SearchDriver {
public:
    SearchEngine();
    ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    // Table -----------------------------------------------------------------
    // Both also empty the killers of every thread; they answer the size in
    // use.
    int resizeTable(int sizeMegabytes);
    int clearTable();
    HashTable& table() { return sharedTable; }

    // Threads ---------------------------------------------------------------
    // Threads searching together, the main one included (1 to MAX_THREADS;
    // values outside are brought into range). Helper threads are started
    // here and wait between searches; never called during a search.
    // Answers the count in use.
    int setThreadCount(int count);
    int threadCount() const;
    // Nodes of all threads in this search (a little behind for the helpers
    // while they run).
    std::int64_t totalNodes() const;
    // Returns once no helper searches any more: they unwind on their own
    // after the answer of a search has gone out.
    void waitForHelpers() {
        if (pool) pool->waitIdle();
    }

    // The game ----------------------------------------------------------------
    Game game;
    // False until the first "position" or "ucinewgame": a "go" before either
    // has nothing to search and is not answered.
    bool readyToSearch;
    void newGame() {
        game.newGame();
        readyToSearch = true;
    }

    // Every option's value: the front end's option registry writes here,
    // the engine reads here and nowhere else.
    EngineSettings settings;
    bool outputEnabled;             // info and bestmove lines; off for bench
    // Where "stop", "ponderhit" and "quit" come from during a search; null: nowhere.
    SearchInput* input;

    // Opening book and endgame tables -------------------------------------------
    // Reads the book; a fault gets one "info string" and leaves no book.
    void setBookFile(const std::string& path);
    const OpeningBook& openingBook() const { return books.book(); }
    // Loads the tables of the path (empty: none), with the helpers waiting;
    // a file passed over gets one "info string" now, the count of tables
    // found one at the start of the next search.
    void setTablebasePath(const std::string& path);
    // SyzygyProbeLimit: the most pieces a position may have to be probed.
    void setTableProbeLimit(int pieces);
    // The book move "go" would play now, NO_MOVE for none; says why a book
    // entry was refused.
    Move bookMoveFor(const SearchLimits& searchLimits);
    // Table hits of all threads in this search.
    std::int64_t totalTableHits() const;


    // Search ------------------------------------------------------------------
    // Runs one search within the limits and sends "bestmove".
    void go(const SearchLimits& searchLimits);
    // "stop" read by the command loop, outside a search's own listening:
    // whatever search runs ends at its next poll, no request recorded.
    void haltSearch() { main.stopping = true; }
    void requestStop() {
        main.stopping = true;
        if (request == SearchRequest::None) request = SearchRequest::Stop;
    }
    void requestQuit() {
        main.stopping = true;
        request = SearchRequest::Quit;
    }
    bool stopRequested() const { return request != SearchRequest::None; }
    bool quitRequested() const { return request == SearchRequest::Quit; }
    // "go infinite" / "go ponder": no bestmove before stop.
    bool waitsForStop() const { return waitForStop; }
    void ponderHit();

    // What the last search found and did.
    const SearchLimits& limits() const { return currentLimits; }
    Move bestMove() const { return answer; }
    // The answer as "bestmove" sends it ("0000" for none).
    const char* bestMoveText() const;
    int rootScore() const { return score; }
    int completedDepth() const { return depthCompleted; }
    std::int64_t mainNodes() const { return main.nodes; }
    // The main thread's worker, for tests.
    SearchWorker& mainWorker() { return main; }

    static std::int64_t clockMs() { return ::clockMs(); }

private:
    // The processors this process may run on: more threads than these keep
    // time in hand (timeman).
    const int processors = usableProcessors();
    void onPoll() override;
    void onRootMove(int rootScoreNow, const PrincipalVariation& pv, Move move) override;

    void iterate();
    void deepen(bool parallel);
    void adoptHelperResult();
    // Lines 2 to searchLines of the iteration whose first line has just
    // been searched; false when the search was stopped meanwhile.
    bool searchFurtherLines(int firstScore, const PrincipalVariation& firstPv);
    // A root line's info line: the line becomes the reported one, and is sent
    // at once unless several lines are searched (those go out together).
    void printInfo(int lineScore, const PrincipalVariation& pv);
    // The info line of a root line, with the counters as they stand now.
    void sendLine(const RootLine& line, int multipvIndex);
    InfoCounters counters() const;
    // The last word before "bestmove": the lines again (or the counters
    // alone), with the nodes and the time at the end of the search.
    void sendFinalInfo();
    // When the helpers stop on their own: a little before the main thread,
    // which then has the processor for its last iteration and its answer.
    std::int64_t helperDeadline() const;

    // The tables decide the root: the moves kept and the score reported.
    void probeRootTables();
    // The depth this search goes to, for the main thread and the helpers
    // alike: a root the tables decide needs no deep search.
    int searchDepthLimit() const;

    BookPlayer books;
    RootTables rootTables;

    // Searches the book's move alone for its score, then answers with it.
    void answerFromBook(Move move);
    // The line of the last completed iteration that a limited search plays.
    int chooseWeakenedLine();

    HashTable sharedTable;
    SearchWorker main;
    std::unique_ptr<SearchPool> pool;  // the helper threads; none with one thread

    // The running search's limits and its conversation with the front end.
    SearchLimits currentLimits;
    std::int64_t startTime;         // clockMs at the start of the search
    std::int64_t timeLimit;         // ms for this move, 0 = none
    std::int64_t ponderTimeLimit;   // the limit that "ponderhit" switches on
    bool waitForStop;
    bool ponderPending;
    SearchRequest request;

    // The root lines reported (report.h).
    RootLines rootLines;

    // A search at a level (strength.h), and the line chosen to play (0 but
    // at a level).
    LevelPlay levelPlay;
    // The helpers search beside the main thread in this search, and their
    // counts are part of its own.
    bool helpersInSearch;
    int chosenLine;

    Move answer;
    int score;                      // score of the last completed iteration
    int depthCompleted;             // that iteration, 0 before the first
    mutable char answerText[MOVE_TEXT_SIZE];
};
