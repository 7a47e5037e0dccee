// SPDX-License-Identifier: GPL-3.0-or-later
// Search and transposition table: the one SearchEngine with its positions,
// limits, path arrays and game history; the node search, the quiescence
// search and the iterative-deepening driver; the HashTable beside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitboard.h"
#include "position.h"

// ---------------------------------------------------------------------------
// Score scale. Scores are centipawns from the side to move's view. A side
// with no legal move at distance d from the root scores d + 1 - MATE_SCORE
// when in check, 0 otherwise; a repeated position scores 0.

constexpr int INFINITE_SCORE = 999999;
constexpr int MATE_SCORE = 30000;
// Beyond this a score means a forced mate and depends on the distance from
// the root; no static evaluation comes near it.
constexpr int MATE_RANGE = 29000;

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
constexpr int PV_TEXT_SIZE = 1024;
constexpr int KILLER_PLIES = 100;
constexpr int HISTORY_CAPACITY = 1024;
constexpr int BEST_MOVE_TEXT_SIZE = 16;
constexpr int MAX_MULTI_PV = 256;
// Plies without a capture or pawn move after which the game is drawn by the
// fifty-move rule: a reported line ends there.
constexpr int FIFTY_MOVE_PLIES = 100;

// ---------------------------------------------------------------------------
// Transposition table.
//
// An array of buckets of four 16-byte entries, one 64-byte cache line per
// bucket, indexed by the whole 64-bit key modulo a bucket count that is one
// less than a power of two (never itself a power of two). An entry holds
// the full key, a data word and the move that the picker handed out:
//
//   data: bits 28-31 generation, 20-27 depth, 17 lower bound, 16 upper
//         bound (both = exact), 0-15 score; the whole word 30000 = empty.
//
// Every search starts a new generation (1..6, wrapping). A lookup that
// finds its key under another generation empties that entry first, so
// results do not carry from one search to the next. A key that is not
// found claims the entry of another generation with the highest number;
// when all four are current, nothing is claimed and the store is dropped.
// Within one search a store keeps the deeper data but always takes the new
// move. Index 0 is the "none" answer, so the first entry of bucket 0 is
// never handed out.
//
// Scores in the mate range are stored relative to the node (the node's
// distance from the root added on store, the probing node's taken off on
// probe), so a mate found along one path is read correctly along another.

//
// All search threads share one table and read and write it without locks.
// An entry is two words, each written whole: the payload (data in the low
// half, move in the high half) and the key XOR the payload. A thread that
// reads an entry while another writes it may see one word old and the other
// new; the key it decodes then matches nothing, so a torn entry is a miss,
// never a result of another position. (A move that does get through from a
// colliding key is still checked by the picker before it is played.) The
// words are relaxed atomics: plain loads and stores on x86-64, but without
// a data race in the language's sense.

struct HashEntry {
    std::atomic<u64> check;    // key ^ payload
    std::atomic<u64> payload;  // data | move << 32

    u64 readPayload() const { return payload.load(std::memory_order_relaxed); }
    u64 readCheck() const { return check.load(std::memory_order_relaxed); }
    // The key, data and move as they read now (one entry may tear between
    // the two loads; the search reads through HashTable, which detects it).
    u64 key() const { return readCheck() ^ readPayload(); }
    std::uint32_t data() const { return static_cast<std::uint32_t>(readPayload()); }
    Move move() const { return static_cast<Move>(readPayload() >> 32); }
    void write(u64 key, u64 newPayload) {
        payload.store(newPayload, std::memory_order_relaxed);
        check.store(key ^ newPayload, std::memory_order_relaxed);
    }
};
static_assert(sizeof(HashEntry) == 16, "four entries fill one cache line");
static_assert(std::atomic<u64>::is_always_lock_free, "table words are written whole");

inline u64 hashPayload(std::uint32_t data, Move move) {
    return static_cast<u64>(data) | (static_cast<u64>(move) << 32);
}

constexpr std::uint32_t HASH_EMPTY = 30000;
constexpr std::uint32_t BOUND_UPPER = 0x10000;
constexpr std::uint32_t BOUND_LOWER = 0x20000;
constexpr std::uint32_t BOUND_EXACT = 0x30000;
constexpr std::uint32_t DATA_DEPTH_BITS = 0x0FFC0000;  // bits 18-27
constexpr int MIN_HASH_BUCKETS = 65535;
constexpr int MIN_HASH_MB = 4;
#ifdef __EMSCRIPTEN__
constexpr int MAX_HASH_MB = 256;   // what a browser tab can hold
#else
constexpr int MAX_HASH_MB = 8192;
#endif
constexpr int DEFAULT_HASH_MB = 32;

// The data word of a store: depth, bound kind and score, no generation.
inline std::uint32_t hashData(int depth, std::uint32_t bound, int score) {
    return (static_cast<std::uint32_t>(depth) << 20) | bound |
           (static_cast<std::uint32_t>(score) & 0xFFFF);
}
inline int hashDepth(std::uint32_t data) { return static_cast<int>((data >> 20) & 0xFF); }
inline std::uint32_t hashBound(std::uint32_t data) { return data & BOUND_EXACT; }
// The 16-bit score field reads back from -35535 to 30000.
inline int hashScore(std::uint32_t data) {
    int s = static_cast<int>(data & 0xFFFF);
    return s >= 30001 ? s - 65536 : s;
}

class HashTable {
public:
    int bucketCount;
    HashEntry* entries;     // first entry, 64-byte aligned inside block
    void* block;
    std::size_t blockLength;
    int generation;
    int megabytes;          // size asked for that gave bucketCount
#ifdef __SIZEOF_INT128__
    unsigned __int128 moduloMultiplier;  // 2^128 / bucketCount, rounded up
#endif

    explicit HashTable(int sizeMegabytes = 0);
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // Buckets for a size: m x 2^20 / 64 - 1, at least MIN_HASH_BUCKETS;
    // sizes above MAX_HASH_MB count as MAX_HASH_MB.
    static long long bucketsFor(int sizeMegabytes);

    // Reallocates for the size and empties everything. When the block
    // cannot be had, the largest smaller size that can is taken. Returns
    // the size in use (0 only if not even the minimum could be had).
    int resize(int sizeMegabytes);
    // Empties the entries at the present size.
    int clear();
    void newSearch() { generation = generation >= 6 ? 1 : generation + 1; }
    // Writes every page of the block, so that the first search does not pay
    // for the system's first touch of each one. The contents stay empty.
    void prefault();
    // Permille of the first 1000 entries that hold data of the running search.
    int hashfull() const;

    // key modulo bucketCount.
    inline std::uint32_t bucketOf(u64 key) const;
    // Starts loading the key's bucket, for a probe a little later.
    void prefetch(u64 key) const {
        if (entries) __builtin_prefetch(entries + 4 * bucketOf(key));
    }
    // Entry index for the key (claiming one when the key is new), 0 = none.
    std::uint32_t find(u64 key) {
        u64 payload;
        return locate(key, payload);
    }
    void probe(u64 key, std::uint32_t& data, Move& move);
    void store(u64 key, std::uint32_t data, Move move);

private:
    // find, and the entry's payload as it stands after the lookup.
    std::uint32_t locate(u64 key, u64& payload);
    bool allocate(long long buckets);
    void release();
};

inline std::uint32_t HashTable::bucketOf(u64 key) const {
#ifdef __SIZEOF_INT128__
    // The remainder by multiplication (Lemire, Kaser and Kurz): exact for
    // every 64-bit key and 32-bit bucket count, without a division.
    using u128 = unsigned __int128;
    const u128 fraction = moduloMultiplier * key;
    const u64 low = static_cast<u64>(fraction);
    const u64 high = static_cast<u64>(fraction >> 64);
    const u64 d = static_cast<u64>(bucketCount);
    const u128 carry = (static_cast<u128>(low) * d) >> 64;
    return static_cast<std::uint32_t>((static_cast<u128>(high) * d + carry) >> 64);
#else
    return static_cast<std::uint32_t>(key % static_cast<u64>(bucketCount));
#endif
}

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
// The search object.

// What the front end has asked of a running search.
enum class SearchRequest { None, Stop, Quit };

// A root line as reported: its first move, its score, the iteration and the
// selective depth it comes from and its variation (moves, each followed by a
// space). depth 0 means no line.
struct RootLine {
    Move move;
    int score;
    int depth;
    int selDepth;
    char text[PV_TEXT_SIZE];
};

class SearchEngine;
class SearchPool;

// How the search hears from the front end while it runs: called at the node
// poll with wait false (look at what has arrived, do not block) and, once
// the deepening is over under "go infinite" or "go ponder", with wait true
// (block until something arrives). It acts through requestStop,
// requestQuit and ponderHit.
using InputHook = void (*)(SearchEngine& engine, bool wait);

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
// A helper looks at the shared stop flag and publishes its node count after
// this many nodes, as the main thread reads the clock.
constexpr int POLL_INTERVAL_NODES = 300;

// One thread's node search: its position, path, killers and counters, and
// the node and quiescence search that run on them. Every thread has its own;
// they share only the table and the table of positions being searched. The
// SearchEngine is the main thread's worker; helper threads of the pool run
// workers of their own on the same root (SearchPool, search.cpp).
class SearchWorker {
public:
    // Counters and limits of the current search.
    std::int64_t nodes;
    std::int64_t nodesAtLastPoll;
    std::int64_t nodeLimit;         // stop once this many nodes are counted
    int iterationDepth;
    int selDepth;
    bool stopping;                  // a limit or a request ends the search: unwind now

    // The current line of play.
    int ply;
    u64 pathKey[MAX_PATH];
    Move pathMove[MAX_PATH];
    UndoState pathUndo[MAX_PATH];   // what unmaking the move at that ply restores

    Position searchPos;
    HashTable& table;               // the one table of every thread
    KillerTable killers;
    Move rootBestMove;              // searched first at the root of every iteration

    // Root moves to search ("go searchmoves"); none = all.
    Move rootMoves[MAX_MOVES];
    int rootMoveCount;
    // Root moves left out: those that begin the earlier lines of a search
    // for several lines.
    Move excludedMoves[MAX_MULTI_PV];
    int excludedCount;

    // Game history since the last "position": entry 0 is the set-up
    // position, entry historyCount the present one. Entries before
    // historyStart come before an irreversible move and cannot recur.
    u64 historyKey[HISTORY_CAPACITY];
    int historyCount;
    int historyStart;

    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    int searchNode(int depth, int alpha, int beta, char* pvText, bool allowNull);
    int quiesce(int alpha, int beta);
    int isRepetition(u64 key) const;
    void clearPath();

    inline void poll();
    inline void makePathMove(Move move);
    inline void unmakePathMove();

protected:
    // haltFlag: null for the main thread, which decides itself when to
    // stop; a helper stops when the flag is set.
    SearchWorker(SearchEngine& owner, HashTable& sharedTable, const std::atomic<bool>* haltFlag);
    bool isRootMove(Move move) const;
    bool isExcluded(Move move) const;

    SearchEngine& engine;           // the main thread's worker (itself, for the main thread)
    const std::atomic<bool>* halt;
    // Moves that some thread searches right now, by the key after the
    // move; null with one thread.
    std::atomic<u64>* busyMoves;
    // A helper's node count as of its last poll, for the main thread's
    // info lines.
    std::atomic<std::int64_t> publishedNodes;

private:
    template <bool Shared>
    int search(int depth, int alpha, int beta, char* pvText, bool allowNull);
    void checkLimits();
    void reportRootMove(int score, const char* pvText, Move move);

    friend class SearchPool;
};

class SearchEngine : public SearchWorker {
public:
    std::int64_t startTime;         // clockMs at the start of the search
    int depthLimit;                 // 0 = none
    int clockTime;                  // own remaining time, ms
    int increment;                  // own increment, ms, never negative
    std::int64_t timeLimit;         // ms for this move, 0 = none
    std::int64_t ponderTimeLimit;   // the limit that "ponderhit" switches on

    Position gamePos;
    // Plies of the game position since its last capture or pawn move, as
    // far as the set-up text and the moves tell.
    int gameHalfmoves;

    // What the front end's options ask of every search.
    int multiPv;                    // lines to search at the root; 1 = the plain search
    bool sendPonderMove;            // "bestmove M ponder R" when the line has a reply

    // Reporting. With one line, reported is the line that the bestmove comes
    // from (the last one sent); with several, lines are those of the last
    // completed iteration, best first, and pendingLines those of the running one.
    int searchLines;                // lines this search reports: multiPv, at most the legal moves
    RootLine reported;
    RootLine lines[MAX_MULTI_PV];
    int lineCount;
    RootLine pendingLines[MAX_MULTI_PV];

    char bestMoveText[BEST_MOVE_TEXT_SIZE];
    int rootScore;                  // score of the last completed iteration
    int completedDepth;             // that iteration, 0 before the first
    // False until the first "position" or "ucinewgame": a "go" before either
    // has nothing to search and is not answered.
    bool readyToSearch;

    // Talking with the front end during a search.
    InputHook inputHook;
    bool waitForStop;               // "go infinite" / "go ponder": no bestmove before stop
    bool ponderPending;
    SearchRequest request;          // "stop" or "quit" heard during this search
    bool outputEnabled;             // info and bestmove lines; off for bench

    SearchEngine();
    ~SearchEngine();

    // Table ---------------------------------------------------------------
    // Both also empty the killers of every thread; they answer the size in
    // use.
    int resizeTable(int sizeMegabytes);
    int clearTable();

    // Threads -------------------------------------------------------------
    // Threads searching together, the main one included (1 to MAX_THREADS;
    // values outside are brought into range). Helper threads are started
    // here and wait between searches; never called during a search.
    // Answers the count in use.
    int setThreadCount(int count);
    int threadCount() const;
    // Nodes of all threads in this search; exact once the search is over,
    // a little behind for the helpers while it runs.
    std::int64_t totalNodes() const;

    // Game set-up ---------------------------------------------------------
    void newGame();
    // Sets the game position from FEN text; refuses text the board refuses
    // and positions whose side not to move is in check, keeping the
    // present position and history. reason (may be null) says why.
    bool setPosition(const char* fen, const char** reason = nullptr);
    int sideToMove() const { return gamePos.side; }
    // The legal move of the game position that the text names (castling
    // words included), or 0.
    Move findGameMove(const char* text);
    // Plays one move text: 0 played, -1 names no move, -2 the move would
    // leave the mover's king attacked. The key of the position after it
    // (unchanged when not played) is appended to the history.
    int playGameMove(const char* text);

    // Search ------------------------------------------------------------------
    void stop() { stopping = true; }
    void requestStop() {
        stopping = true;
        if (request == SearchRequest::None) request = SearchRequest::Stop;
    }
    void requestQuit() {
        stopping = true;
        request = SearchRequest::Quit;
    }
    bool stopRequested() const { return request != SearchRequest::None; }
    bool quitRequested() const { return request == SearchRequest::Quit; }
    void ponderHit();
    // Runs one search and sends "bestmove".
    void startSearch();
    void iterate();
    // A root line's info line: the line becomes the reported one, and is sent
    // at once unless several lines are searched (those go out together).
    void printInfo(int score, const char* pvText);
    // The info line of a root line, with the counters as they stand now.
    void sendLine(const RootLine& line, int multipvIndex);
    // The last word before "bestmove": the lines again (or the counters
    // alone), with the nodes and the time at the end of the search.
    void sendFinalInfo();
    // The variation of a line as sent: single spaces, no trailing one, and no
    // move after the game would be drawn by the fifty-move rule.
    void variationText(const char* text, char* out) const;

    static std::int64_t clockMs();

private:
    void deepen(bool parallel);
    void adoptHelperResult();
    void checkClockAndInput();
    void resetHistory();
    void appendHistory(u64 key, bool irreversible);
    // Lines 2 to searchLines of the iteration whose first line has just
    // been searched; false when the search was stopped meanwhile.
    bool searchFurtherLines(int firstScore, const char* firstText);

    HashTable ownTable;             // what table refers to
    std::unique_ptr<SearchPool> pool;  // the helper threads; none with one thread

    friend class SearchWorker;
};

inline void SearchWorker::poll() {
    ++nodes;
    if (nodes >= nodeLimit) stopping = true;
    if (nodes - nodesAtLastPoll > POLL_INTERVAL_NODES) checkLimits();
}

inline void SearchWorker::makePathMove(Move move) {
    pathUndo[ply] = searchPos.makeMove(move);
    pathMove[ply] = move;
}

inline void SearchWorker::unmakePathMove() { searchPos.unmakeMove(pathMove[ply], pathUndo[ply]); }
