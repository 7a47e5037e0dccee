// SPDX-License-Identifier: GPL-3.0-or-later
// Search and transposition table.
#include "search.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "eval.h"
#include "io.h"
#include "movegen.h"
#include "platform.h"
#include "position.h"

// ===========================================================================
// Transposition table

HashTable::HashTable(int sizeMegabytes)
    : bucketCount(0), entries(nullptr), block(nullptr), blockLength(0), generation(0), megabytes(0)
#ifdef __SIZEOF_INT128__
      , moduloMultiplier(0)
#endif
{
    resize(sizeMegabytes);
}

HashTable::~HashTable() { release(); }

long long HashTable::bucketsFor(int sizeMegabytes) {
    long long m = sizeMegabytes;
    if (m > MAX_HASH_MB) m = MAX_HASH_MB;
    long long buckets = m * 1048576LL / 64 - 1;
    return buckets < MIN_HASH_BUCKETS ? MIN_HASH_BUCKETS : buckets;
}

void HashTable::release() {
    releaseLargeBlock(block, blockLength);
    block = nullptr;
    blockLength = 0;
    entries = nullptr;
    bucketCount = 0;
}

bool HashTable::allocate(long long buckets) {
    release();
    // Zeroed and untouched until used, on a boundary that allows large pages
    // (which spare the probes most address translation misses).
    unsigned long long bytes = (4ULL * static_cast<unsigned long long>(buckets) + 8) * sizeof(HashEntry);
    if (bytes > SIZE_MAX) return false;  // beyond a 32-bit address space
    void* memory = allocateLargeBlock(static_cast<std::size_t>(bytes), block, blockLength);
    if (!memory) return false;
    entries = static_cast<HashEntry*>(memory);
    bucketCount = static_cast<int>(buckets);
#ifdef __SIZEOF_INT128__
    moduloMultiplier = ~static_cast<unsigned __int128>(0) / static_cast<u64>(buckets) + 1;
#endif
    return true;
}

int HashTable::resize(int sizeMegabytes) {
    int wanted = sizeMegabytes < 0 ? 0 : (sizeMegabytes > MAX_HASH_MB ? MAX_HASH_MB : sizeMegabytes);
    // The old block goes first: it may be what stands in the way.
    if (allocate(bucketsFor(wanted))) {
        megabytes = wanted;
    } else {
        // Halve until a size fits, then close in on the largest one that
        // does, never holding two blocks at once.
        int failed = wanted;
        int fits = 0;
        for (int m = wanted / 2; m >= MIN_HASH_MB; m /= 2) {
            if (allocate(bucketsFor(m))) {
                fits = m;
                break;
            }
            failed = m;
        }
        if (fits == 0 && allocate(MIN_HASH_BUCKETS)) fits = MIN_HASH_MB;
        while (fits > 0 && failed - fits > 1) {
            int middle = fits + (failed - fits) / 2;
            if (allocate(bucketsFor(middle))) {
                fits = middle;
            } else {
                failed = middle;
                // Take back the size that fitted; should even that fail now,
                // keep halving.
                while (fits > 0 && !allocate(bucketsFor(fits))) {
                    failed = fits;
                    fits /= 2;
                }
            }
        }
        megabytes = fits;
    }
    generation = 0;
    return megabytes;
}

int HashTable::clear() { return resize(megabytes); }

void HashTable::prefault() {
    if (!entries) return;
    // Zero is what the fresh block holds already: this only makes the
    // system back every page now, before any search thread runs.
    std::memset(static_cast<void*>(entries), 0, (4 * static_cast<std::size_t>(bucketCount) + 8) * sizeof(HashEntry));
}

int HashTable::hashfull() const {
    if (!entries || generation == 0) return 0;
    constexpr int SAMPLE = 1000;
    const std::uint32_t current = static_cast<std::uint32_t>(generation);
    int used = 0;
    for (int i = 0; i < SAMPLE; ++i) {
        const std::uint32_t data = entries[i].data();
        if (data != HASH_EMPTY && (data >> 28) == current) ++used;
    }
    return used;
}

std::uint32_t HashTable::locate(u64 key, u64& payload) {
    if (!entries) return 0;
    std::uint32_t first = 4 * bucketOf(key);
    HashEntry* bucket = entries + first;
    const std::uint32_t current = static_cast<std::uint32_t>(generation);
    // One look at the whole bucket: another thread may change it meanwhile,
    // and what follows works on this picture of it.
    u64 words[4];
    for (std::uint32_t i = 0; i < 4; ++i) {
        const u64 p = bucket[i].readPayload();
        if ((bucket[i].readCheck() ^ p) == key) {
            if ((static_cast<std::uint32_t>(p) >> 28) != current) {
                payload = HASH_EMPTY;
                bucket[i].write(key, payload);
            } else {
                payload = p;
            }
            return first + i;
        }
        words[i] = p;
    }
    // A new key takes over the entry of another search with the highest
    // generation number; entries of this search are never pushed out.
    int victim = -1;
    int victimGeneration = -1;
    for (int i = 0; i < 4; ++i) {
        int g = static_cast<int>(static_cast<std::uint32_t>(words[i]) >> 28);
        if (g != generation && g > victimGeneration) {
            victim = i;
            victimGeneration = g;
        }
    }
    if (victim < 0) return 0;
    payload = 0;
    bucket[victim].write(key, payload);
    return first + static_cast<std::uint32_t>(victim);
}

void HashTable::probe(u64 key, std::uint32_t& data, Move& move) {
    u64 payload;
    if (locate(key, payload) == 0) {
        data = HASH_EMPTY;
        move = NO_MOVE;
        return;
    }
    const std::uint32_t stored = static_cast<std::uint32_t>(payload);
    move = static_cast<Move>(payload >> 32);
    data = stored == HASH_EMPTY ? HASH_EMPTY : (stored & 0x0FFFFFFF);
}

void HashTable::store(u64 key, std::uint32_t data, Move move) {
    u64 payload;
    const std::uint32_t index = locate(key, payload);
    if (index == 0) return;
    std::uint32_t kept = static_cast<std::uint32_t>(payload);
    if ((data & DATA_DEPTH_BITS) >= (kept & DATA_DEPTH_BITS) || kept == HASH_EMPTY) {
        kept = (static_cast<std::uint32_t>(generation) << 28) | data;
    }
    entries[index].write(key, hashPayload(kept, move));
}

// ===========================================================================
// Killers

void KillerTable::store(int ply, int side, Move move) {
    const Move m = move & MOVE_IDENTITY_MASK;
    Move* pair = slots[ply][side];
    if (pair[0] == m || pair[1] == m) return;
    toggle += 1;
    if (toggle >= 2 || toggle < 0) {
        toggle = 0;
        pair[0] = m;
    } else {
        pair[toggle] = m;
    }
}

// ===========================================================================
// Search object

namespace {

// Mate scores go into the table counted from the node, not from the root.
inline int scoreToTable(int score, int distance) {
    if (score > MATE_RANGE) return score + distance;
    if (score < -MATE_RANGE) return score - distance;
    return score;
}

inline int scoreFromTable(int score, int distance) {
    if (score > MATE_RANGE) return score - distance;
    if (score < -MATE_RANGE) return score + distance;
    return score;
}

// pvText = move text, a space, then the child's line (bounded copy).
void writeLine(char* pvText, Move move, const char* childText, bool chess960) {
    const char* text = moveToText(move, chess960);
    std::size_t n = std::strlen(text);
    std::memcpy(pvText, text, n);
    pvText[n++] = ' ';
    std::size_t rest = std::strlen(childText);
    if (n + rest > PV_TEXT_SIZE - 1) rest = PV_TEXT_SIZE - 1 - n;
    std::memcpy(pvText + n, childText, rest);
    pvText[n + rest] = '\0';
}

void copyMoveText(char* destination, Move move, bool chess960) {
    std::strncpy(destination, moveToText(move, chess960), BEST_MOVE_TEXT_SIZE - 1);
    destination[BEST_MOVE_TEXT_SIZE - 1] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------
// Helper threads
//
// The helpers search the main thread's root with iterative deepening of
// their own, from the start of a search until the main thread has finished
// it; what they find reaches the main thread through the shared table
// and, at the end, by a completed iteration deeper than the main thread's
// own, which then gives the answer. A helper passes over an iteration that
// half the threads or more already search, so that the threads spread over
// two or three depths and do not all walk the same tree: the deeper ones
// leave results that spare the main thread work when it gets there. Under
// a depth limit the first thread to complete the last iteration ends the
// search. The helpers wait between searches; they are started and stopped
// only with the thread count.

class SearchPool {
public:
    SearchPool(SearchEngine& engine, int helperCount);
    ~SearchPool();
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;

    int helperCount() const { return static_cast<int>(helpers.size()); }
    // The helpers take the main thread's root, history and root moves and
    // start searching (called by the main thread, with the helpers idle).
    void start(const SearchEngine& main);
    // Tells the helpers to stop and waits until all of them have.
    void finish();
    // The main thread begins an iteration.
    void announceMainDepth(int depth) { depths[0].store(depth, std::memory_order_relaxed); }
    std::int64_t helperNodes() const;
    void clearKillers();
    // A helper has completed the iteration of the depth limit.
    bool limitReached() const { return reached.load(std::memory_order_relaxed); }

    // A helper's last completed iteration, read by the main thread once the
    // helpers have stopped.
    struct Result {
        int depth;
        int score;
        int selDepth;
        Move move;
        char line[PV_TEXT_SIZE];
    };
    // The deepest result of a helper deeper than depth, or null.
    const Result* deeperResult(int depth) const;

private:
    struct Helper : SearchWorker {
        Helper(SearchEngine& owner, HashTable& sharedTable, const std::atomic<bool>* haltFlag, int index)
            : SearchWorker(owner, sharedTable, haltFlag), slot(index) {}
        int slot;  // index in depths
        int depthLimit;
        Result result;
        std::thread thread;
    };

    void serve(Helper& helper);
    void deepen(Helper& helper);
    bool crowded(int depth) const;

    std::vector<std::unique_ptr<Helper>> helpers;
public:
    std::unique_ptr<std::atomic<u64>[]> busy;  // moves being searched, by child key

private:
    std::atomic<bool> halt;
    std::atomic<bool> reached;
    std::atomic<int> depths[MAX_THREADS];  // iteration each thread is in, 0 = none
    std::mutex mutex;
    std::condition_variable wake;  // a search starts, or the pool closes
    std::condition_variable idle;  // the last helper of a search has stopped
    std::uint64_t searchSerial;    // counts the searches started
    int running;                   // helpers not yet done with this search
    bool closing;
};

SearchPool::SearchPool(SearchEngine& engine, int helperCount)
    : busy(new std::atomic<u64>[BUSY_SLOTS]), halt(false), reached(false), searchSerial(0), running(0),
      closing(false) {
    for (int i = 0; i < BUSY_SLOTS; ++i) busy[i].store(0, std::memory_order_relaxed);
    for (std::atomic<int>& d : depths) d.store(0, std::memory_order_relaxed);
    helpers.reserve(static_cast<std::size_t>(helperCount));
    for (int i = 0; i < helperCount; ++i) {
        helpers.emplace_back(new Helper(engine, engine.table, &halt, i + 1));
        Helper& helper = *helpers.back();
        helper.busyMoves = busy.get();
        try {
            helper.thread = std::thread(&SearchPool::serve, this, std::ref(helper));
        } catch (const std::system_error&) {
            // The system gives no more threads: search with those it gave.
            helpers.pop_back();
            break;
        }
    }
}

SearchPool::~SearchPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    wake.notify_all();
    for (auto& helper : helpers) helper->thread.join();
}

void SearchPool::serve(Helper& helper) {
    std::uint64_t served = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return closing || searchSerial != served; });
            if (closing) return;
            served = searchSerial;
        }
        deepen(helper);
        helper.publishedNodes.store(helper.nodes, std::memory_order_relaxed);
        depths[helper.slot].store(0, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) idle.notify_all();
    }
}

void SearchPool::start(const SearchEngine& main) {
    for (std::atomic<int>& d : depths) d.store(0, std::memory_order_relaxed);
    for (auto& pointer : helpers) {
        Helper& h = *pointer;
        h.searchPos = main.searchPos;
        h.historyCount = main.historyCount;
        h.historyStart = main.historyStart;
        std::memcpy(h.historyKey, main.historyKey,
                    static_cast<std::size_t>(main.historyCount + 1) * sizeof(u64));
        h.rootMoveCount = main.rootMoveCount;
        std::memcpy(h.rootMoves, main.rootMoves, static_cast<std::size_t>(main.rootMoveCount) * sizeof(Move));
        h.nodes = 0;
        h.nodesAtLastPoll = 0;
        h.nodeLimit = INT64_MAX;
        h.stopping = false;
        h.selDepth = 0;
        h.iterationDepth = 0;
        h.rootBestMove = NO_MOVE;
        h.depthLimit = main.depthLimit;
        h.result.depth = 0;
        h.publishedNodes.store(0, std::memory_order_relaxed);
        h.clearPath();
    }
    halt.store(false, std::memory_order_relaxed);
    reached.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = helperCount();
        ++searchSerial;
    }
    wake.notify_all();
}

void SearchPool::finish() {
    halt.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [&] { return running == 0; });
}

std::int64_t SearchPool::helperNodes() const {
    std::int64_t sum = 0;
    for (const auto& helper : helpers) sum += helper->publishedNodes.load(std::memory_order_relaxed);
    return sum;
}

const SearchPool::Result* SearchPool::deeperResult(int depth) const {
    const Result* best = nullptr;
    for (const auto& helper : helpers) {
        if (helper->result.depth > depth) {
            best = &helper->result;
            depth = best->depth;
        }
    }
    return best;
}

void SearchPool::clearKillers() {
    for (auto& helper : helpers) helper->killers.clear();
}

bool SearchPool::crowded(int depth) const {
    const int threads = helperCount() + 1;
    int there = 0;
    for (int i = 0; i < threads; ++i) {
        if (depths[i].load(std::memory_order_relaxed) >= depth) ++there;
    }
    return 2 * there >= threads;
}

void SearchPool::deepen(Helper& h) {
    char rootText[PV_TEXT_SIZE];
    const int last = h.depthLimit != 0 ? h.depthLimit : MAX_ITERATIONS;
    for (int depth = 1; depth <= last; ++depth) {
        if (depth < last && crowded(depth)) continue;
        depths[h.slot].store(depth, std::memory_order_relaxed);
        h.iterationDepth = depth;
        h.selDepth = 0;
        h.clearPath();
        rootText[0] = '\0';
        const int score = h.searchNode(depth, -INFINITE_SCORE, INFINITE_SCORE, rootText, false);
        if (h.stopping) return;
        h.result.depth = depth;
        h.result.score = score;
        h.result.selDepth = h.selDepth;
        h.result.move = h.rootBestMove;
        std::memcpy(h.result.line, rootText, sizeof rootText);
        if (depth == h.depthLimit) reached.store(true, std::memory_order_relaxed);
    }
}

// ---------------------------------------------------------------------------
// Search object

SearchWorker::SearchWorker(SearchEngine& owner, HashTable& sharedTable, const std::atomic<bool>* haltFlag)
    : nodes(0), nodesAtLastPoll(0), nodeLimit(INT64_MAX), iterationDepth(0), selDepth(0),
      stopping(false), ply(0), pathKey{}, pathMove{}, pathUndo{}, searchPos(), table(sharedTable),
      killers{}, rootBestMove(NO_MOVE), rootMoves{}, rootMoveCount(0), excludedMoves{}, excludedCount(0),
      historyKey{}, historyCount(0), historyStart(0), engine(owner), halt(haltFlag), busyMoves(nullptr), publishedNodes(0) {}

SearchEngine::SearchEngine()
    : SearchWorker(*this, ownTable, nullptr), startTime(0), depthLimit(0), clockTime(0),
      increment(0), timeLimit(500000), ponderTimeLimit(0), gamePos(), gameHalfmoves(0), multiPv(1),
      sendPonderMove(false), searchLines(0), reported{}, lines{}, lineCount(0), pendingLines{},
      bestMoveText{}, rootScore(0),
      completedDepth(0), readyToSearch(false), inputHook(nullptr), waitForStop(false),
      ponderPending(false), request(SearchRequest::None), outputEnabled(true),
      ownTable(DEFAULT_HASH_MB) {}

// The helpers stop before the table they use goes.
SearchEngine::~SearchEngine() { pool.reset(); }

int SearchEngine::resizeTable(int sizeMegabytes) {
    killers.clear();
    if (pool) pool->clearKillers();
    return table.resize(sizeMegabytes);
}

int SearchEngine::clearTable() {
    killers.clear();
    if (pool) pool->clearKillers();
    return table.clear();
}

int SearchEngine::setThreadCount(int count) {
    if (count < 1) count = 1;
    if (count > MAX_THREADS) count = MAX_THREADS;
    if (count == threadCount()) return count;
    busyMoves = nullptr;
    pool.reset();
    if (count > 1) {
        pool.reset(new SearchPool(*this, count - 1));
        if (pool->helperCount() == 0) pool.reset();
    }
    if (pool) busyMoves = pool->busy.get();
    return threadCount();
}

int SearchEngine::threadCount() const { return pool ? pool->helperCount() + 1 : 1; }

std::int64_t SearchEngine::totalNodes() const { return pool ? nodes + pool->helperNodes() : nodes; }

std::int64_t SearchEngine::clockMs() {
    using namespace std::chrono;
    return static_cast<std::int64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SearchWorker::clearPath() {
    for (u64& k : pathKey) k = 0;
    ply = 0;
}

void SearchWorker::checkLimits() {
    if (!halt) {
        engine.checkClockAndInput();
        return;
    }
    nodesAtLastPoll = nodes;
    publishedNodes.store(nodes, std::memory_order_relaxed);
    if (halt->load(std::memory_order_relaxed)) stopping = true;
}

void SearchEngine::checkClockAndInput() {
    if (timeLimit != 0 && clockMs() - startTime > timeLimit) {
        stopping = true;
        return;
    }
    nodesAtLastPoll = nodes;
    if (pool) {
        // A node limit counts the nodes of every thread; a helper that has
        // completed the last iteration has the answer.
        if ((nodeLimit != INT64_MAX && totalNodes() >= nodeLimit) || pool->limitReached()) {
            stopping = true;
            return;
        }
    }
    if (inputHook) inputHook(*this, false);
}

// A root move raised alpha: the main thread reports it and takes it as its
// answer; every thread searches it first in its next iteration.
void SearchWorker::reportRootMove(int score, const char* pvText, Move move) {
    if (!halt) {
        engine.printInfo(score, pvText);
        copyMoveText(engine.bestMoveText, move, searchPos.chess960);
    }
    rootBestMove = move;
}

void SearchEngine::ponderHit() {
    if (!ponderPending) return;
    ponderPending = false;
    waitForStop = false;
    // The clock for this move runs from now on.
    if (ponderTimeLimit > 0) timeLimit = clockMs() - startTime + ponderTimeLimit;
}

// ---------------------------------------------------------------------------
// Game set-up and history

void SearchEngine::resetHistory() {
    historyCount = 0;
    historyStart = 0;
    historyKey[0] = gamePos.key();
}

void SearchEngine::appendHistory(u64 key, bool irreversible) {
    if (historyCount + 1 >= HISTORY_CAPACITY) {
        // Positions before an irreversible move can never come back; drop
        // them, and if that is not enough, the older half of the rest.
        int drop = historyStart;
        if (historyCount - drop + 1 >= HISTORY_CAPACITY) drop = historyCount / 2;
        std::memmove(historyKey, historyKey + drop,
                     static_cast<std::size_t>(historyCount - drop + 1) * sizeof(u64));
        historyCount -= drop;
        historyStart = historyStart > drop ? historyStart - drop : 0;
    }
    historyCount += 1;
    historyKey[historyCount] = key;
    if (irreversible) historyStart = historyCount;
}

void SearchEngine::newGame() {
    gamePos.setFromFen(START_FEN);
    resetHistory();
    gameHalfmoves = 0;
    readyToSearch = true;
}

bool SearchEngine::setPosition(const char* fen, const char** reason) {
    Position trial(gamePos);
    if (!trial.setFromFen(fen)) {
        if (reason) *reason = Position::lastFenError();
        return false;
    }
    // Both searches would score the capture of a king in check, with
    // opposite signs, and the fallback answer could be that capture.
    if (trial.isAttacked(trial.kingSquare[trial.side ^ 1], trial.side ^ 1)) {
        if (reason) *reason = "the side not to move is in check";
        return false;
    }
    gamePos = trial;
    gamePos.zobrist = 0;
    resetHistory();
    // The halfmove clock is the fifth field; the board does not keep it.
    gameHalfmoves = 0;
    const char* p = fen;
    for (int field = 0; field < 4 && *p; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    for (; *p >= '0' && *p <= '9' && gameHalfmoves < 10000; ++p) gameHalfmoves = gameHalfmoves * 10 + (*p - '0');
    return true;
}

Move SearchEngine::findGameMove(const char* text) {
    // Castling words name the side's castling in the text of the mode:
    // e1g1 in standard chess, king takes rook in Chess960.
    int wing = -1;
    if (std::strcmp(text, "0-0") == 0 || std::strcmp(text, "O-O") == 0 ||
        std::strcmp(text, "00") == 0 || std::strcmp(text, "OO") == 0) {
        wing = WING_SHORT;
    } else if (std::strcmp(text, "0-0-0") == 0 || std::strcmp(text, "O-O-O") == 0 ||
               std::strcmp(text, "000") == 0 || std::strcmp(text, "OOO") == 0) {
        wing = WING_LONG;
    }
    char castlingText[BEST_MOVE_TEXT_SIZE];
    if (wing >= 0) {
        std::strncpy(castlingText, moveToText(gamePos.castling.move[gamePos.side][wing], gamePos.chess960),
                     sizeof castlingText - 1);
        castlingText[sizeof castlingText - 1] = '\0';
        text = castlingText;
    }
    if (std::strlen(text) < 4) return NO_MOVE;
    return findMove(gamePos, text);
}

int SearchEngine::playGameMove(const char* text) {
    Move move = findGameMove(text);
    if (move == NO_MOVE) {
        appendHistory(gamePos.key(), false);
        return -1;
    }
    const UndoState undo = gamePos.makeMove(move);
    if (gamePos.moverInCheck()) {
        gamePos.unmakeMove(move, undo);
        appendHistory(gamePos.key(), false);
        return -2;
    }
    gamePos.zobrist = 0;
    const bool resetsClock = moveCaptured(move) != 0 || movePiece(move) == PAWN;
    gameHalfmoves = resetsClock ? 0 : gameHalfmoves + 1;
    const bool irreversible = resetsClock || gamePos.castleFlags != undo.castleFlags;
    appendHistory(gamePos.key(), irreversible);
    return 0;
}

// ---------------------------------------------------------------------------
// Driver

void SearchEngine::startSearch() {
    if (!readyToSearch) return;
    request = SearchRequest::None;
    iterate();
    // "go infinite" and "go ponder" answer only once told to.
    while (waitForStop && !stopRequested() && inputHook) inputHook(*this, true);
    if (!outputEnabled) return;
    // A root without moves has said all in its one line.
    if (searchLines > 0) sendFinalInfo();
    // The reply that the line expects, for the GUI to ponder on.
    char ponder[BEST_MOVE_TEXT_SIZE] = "";
    if (sendPonderMove && searchLines > 0) {
        const RootLine& source = searchLines > 1 && lineCount > 0 ? lines[0] : reported;
        char variation[PV_TEXT_SIZE];
        variationText(source.text, variation);
        const char* second = std::strchr(variation, ' ');
        const std::size_t firstLength = second ? static_cast<std::size_t>(second - variation) : 0;
        if (second && std::strncmp(variation, bestMoveText, firstLength) == 0 &&
            bestMoveText[firstLength] == '\0') {
            ++second;
            std::size_t n = std::strcspn(second, " ");
            if (n > 0 && n < BEST_MOVE_TEXT_SIZE) {
                std::memcpy(ponder, second, n);
                ponder[n] = '\0';
            }
        }
    }
    if (ponder[0]) sendText("bestmove %s ponder %s\n", bestMoveText, ponder);
    else sendText("bestmove %s\n", bestMoveText);
}

bool SearchWorker::isRootMove(Move move) const {
    for (int i = 0; i < rootMoveCount; ++i) {
        if (sameMove(rootMoves[i], move)) return true;
    }
    return false;
}

bool SearchWorker::isExcluded(Move move) const {
    for (int i = 0; i < excludedCount; ++i) {
        if (sameMove(excludedMoves[i], move)) return true;
    }
    return false;
}

void SearchEngine::iterate() {
    nodes = 0;
    stopping = false;
    nodesAtLastPoll = 0;
    selDepth = 0;
    startTime = clockMs();
    rootBestMove = NO_MOVE;
    rootScore = 0;
    completedDepth = 0;
    reported.depth = 0;
    reported.text[0] = '\0';
    lineCount = 0;
    excludedCount = 0;
    searchLines = 0;

    searchPos = gamePos;
    searchPos.key();
    clearPath();

    // The fallback answer is the first legal root move; the number of legal
    // moves bounds the lines to search.
    MoveList rootList;
    generateMoves(searchPos, rootList);
    Position probe = searchPos;
    Move firstLegal = NO_MOVE;
    int legalRootMoves = 0;
    for (int i = 0; i < rootList.count; ++i) {
        Move m = rootList.moves[i];
        if (rootMoveCount > 0 && !isRootMove(m)) continue;
        if (!probe.isLegal(m)) continue;
        if (firstLegal == NO_MOVE) firstLegal = m;
        ++legalRootMoves;
    }
    if (firstLegal == NO_MOVE) {
        if (outputEnabled) {
            sendText(searchPos.inCheck() ? "info depth 0 score mate 0\n" : "info depth 0 score cp 0\n");
        }
        std::strcpy(bestMoveText, "0000");
        rootScore = searchPos.inCheck() ? matedAt(0) : 0;
        return;
    }
    copyMoveText(bestMoveText, firstLegal, searchPos.chess960);
    searchLines = multiPv < legalRootMoves ? multiPv : legalRootMoves;
    if (searchLines < 1) searchLines = 1;

    table.newSearch();
    // Several lines are searched by the main thread alone: the helpers know
    // nothing of the lines already taken.
    const bool parallel = pool && searchLines == 1;
    if (parallel) pool->start(*this);
    deepen(parallel);
    // The answer is sent only once no helper writes to the table any more.
    if (parallel) {
        pool->finish();
        adoptHelperResult();
    }
}

// A helper that completed a deeper iteration than the main thread gives the
// answer, and its line is reported as the last one.
void SearchEngine::adoptHelperResult() {
    const SearchPool::Result* result = pool->deeperResult(completedDepth);
    if (!result || result->move == NO_MOVE) return;
    iterationDepth = result->depth;
    selDepth = result->selDepth;
    completedDepth = result->depth;
    rootScore = result->score;
    rootBestMove = result->move;
    copyMoveText(bestMoveText, result->move, searchPos.chess960);
    printInfo(result->score, result->line);
}

void SearchEngine::deepen(bool parallel) {
    char rootText[PV_TEXT_SIZE];
    rootText[0] = '\0';
    int nearMate = 0;
    iterationDepth = 1;
    for (;;) {
        // The first iteration always runs; the path was cleared above.
        if (iterationDepth > 1) {
            if (timeLimit != 0 && clockMs() - startTime > timeLimit) break;
            if (depthLimit != 0 && iterationDepth > depthLimit) break;
            if (iterationDepth > MAX_ITERATIONS) break;
            selDepth = 0;
            if (iterationDepth > 5 && outputEnabled) sendText("info depth %d\n", iterationDepth);
            clearPath();
        }
        if (parallel) pool->announceMainDepth(iterationDepth);
        const int score = searchNode(iterationDepth, -INFINITE_SCORE, INFINITE_SCORE, rootText, false);
        if (stopping) break;
        if (searchLines > 1) {
            if (!searchFurtherLines(score, rootText)) break;
        } else {
            printInfo(score, rootText);
        }
        rootScore = score;
        completedDepth = iterationDepth;
        rootText[0] = '\0';
        // The first iteration does not count towards the mate counter.
        if (iterationDepth > 1) {
            const int distance = MATE_SCORE - (score < 0 ? -score : score);
            if (distance >= 1 && distance <= NEAR_MATE_PLIES) nearMate += 1;
            if (timeLimit != 0 && nearMate > 4) break;
        }
        iterationDepth += 1;
        if (stopping) break;
    }

    // Several lines answer with the best of the last completed iteration:
    // the part of an interrupted one is not comparable line by line.
    excludedCount = 0;
    if (searchLines > 1 && lineCount > 0) {
        rootBestMove = lines[0].move;
        copyMoveText(bestMoveText, lines[0].move, searchPos.chess960);
        rootScore = lines[0].score;
    }
}

bool SearchEngine::searchFurtherLines(int firstScore, const char* firstText) {
    RootLine& first = pendingLines[0];
    first.move = rootBestMove;
    first.score = firstScore;
    first.depth = iterationDepth;
    first.selDepth = selDepth;
    std::strcpy(first.text, firstText);
    int found = 1;
    for (int k = 1; k < searchLines; ++k) {
        excludedMoves[k - 1] = pendingLines[k - 1].move;
        excludedCount = k;
        // The move that began this line in the last iteration goes first,
        // if no earlier line has taken it.
        Move hint = lineCount > k ? lines[k].move : NO_MOVE;
        if (hint != NO_MOVE && isExcluded(hint)) hint = NO_MOVE;
        rootBestMove = hint;
        clearPath();
        char text[PV_TEXT_SIZE];
        text[0] = '\0';
        const int s = searchNode(iterationDepth, -INFINITE_SCORE, INFINITE_SCORE, text, false);
        if (stopping) return false;
        if (text[0] == '\0') break;  // no move left for this line
        RootLine& line = pendingLines[k];
        line.move = rootBestMove;
        line.score = s;
        line.depth = iterationDepth;
        line.selDepth = selDepth;
        std::strcpy(line.text, text);
        found = k + 1;
    }
    excludedCount = 0;

    // Best first; equal scores keep the order in which they were found.
    int order[MAX_MULTI_PV];
    for (int i = 0; i < found; ++i) {
        int j = i;
        while (j > 0 && pendingLines[order[j - 1]].score < pendingLines[i].score) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    for (int i = 0; i < found; ++i) lines[i] = pendingLines[order[i]];
    lineCount = found;
    rootBestMove = lines[0].move;
    copyMoveText(bestMoveText, lines[0].move, searchPos.chess960);
    if (outputEnabled) {
        for (int i = 0; i < lineCount; ++i) sendLine(lines[i], i + 1);
    }
    return true;
}

void SearchEngine::printInfo(int score, const char* pvText) {
    if (!outputEnabled) return;
    reported.move = NO_MOVE;
    reported.score = score;
    reported.depth = iterationDepth;
    reported.selDepth = selDepth;
    if (reported.text != pvText) std::strcpy(reported.text, pvText);
    if (searchLines > 1) return;
    sendLine(reported, 1);
}

void SearchEngine::variationText(const char* text, char* out) const {
    // Single spaces, none at either end.
    std::size_t n = 0;
    int moves = 0;
    for (const char* p = text; *p;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        if (n > 0) out[n++] = ' ';
        while (*p && *p != ' ') out[n++] = *p++;
        ++moves;
    }
    out[n] = '\0';
    // The clock grows by one ply at most per move: only a line this long
    // can reach the fifty-move rule.
    if (gameHalfmoves + moves - 1 < FIFTY_MOVE_PLIES) return;
    Position walk = gamePos;
    int clock = gameHalfmoves;
    char* word = out;
    for (int i = 0; i < moves; ++i) {
        char* end = std::strchr(word, ' ');
        if (i > 0 && clock >= FIFTY_MOVE_PLIES) {
            word[-1] = '\0';  // the game ends before this move
            return;
        }
        if (end) *end = '\0';
        const Move m = findMove(walk, word);
        if (end) *end = ' ';
        if (m == NO_MOVE) return;
        clock = moveCaptured(m) != 0 || movePiece(m) == PAWN ? 0 : clock + 1;
        walk.makeMove(m);
        if (!end) return;
        word = end + 1;
    }
}

void SearchEngine::sendLine(const RootLine& line, int multipvIndex) {
    std::int64_t elapsed = clockMs() - startTime;
    if (elapsed < 1) elapsed = 1;
    const std::int64_t searched = totalNodes();
    const std::int64_t nps = searched * 1000 / elapsed;
    const char* kind = "cp";
    int value = line.score;
    if (line.score > MATE_REPORT_BOUND && line.score != MATE_SCORE) {
        kind = "mate";
        value = (MATE_SCORE - line.score) / 2;
    } else if (line.score < -MATE_REPORT_BOUND && line.score != -MATE_SCORE) {
        kind = "mate";
        value = -(line.score + MATE_SCORE) / 2;
    }
    char variation[PV_TEXT_SIZE];
    variationText(line.text, variation);
    sendText("info depth %d seldepth %d multipv %d score %s %d nodes %lld nps %lld hashfull %d time %lld pv %s\n",
             line.depth, line.selDepth, multipvIndex, kind, value, static_cast<long long>(searched),
             static_cast<long long>(nps), table.hashfull(), static_cast<long long>(elapsed), variation);
}

void SearchEngine::sendFinalInfo() {
    if (searchLines > 1 && lineCount > 0) {
        for (int i = 0; i < lineCount; ++i) sendLine(lines[i], i + 1);
        return;
    }
    if (reported.depth > 0 && reported.text[0] != '\0') {
        sendLine(reported, 1);
        return;
    }
    std::int64_t elapsed = clockMs() - startTime;
    if (elapsed < 1) elapsed = 1;
    const std::int64_t searched = totalNodes();
    sendText("info nodes %lld nps %lld hashfull %d time %lld\n", static_cast<long long>(searched),
             static_cast<long long>(searched * 1000 / elapsed), table.hashfull(), static_cast<long long>(elapsed));
}


// ---------------------------------------------------------------------------
// Node search

int SearchWorker::isRepetition(u64 key) const {
    int count = 0;
    for (int i = 0; i < ply; ++i) {
        if (pathKey[i] == key) ++count;
    }
    if (count) return count;
    for (int i = historyStart; i < historyCount; ++i) {
        if (historyKey[i] == key) return 1;
    }
    return 0;
}

int SearchWorker::searchNode(int depth, int alpha, int beta, char* pvText, bool allowNull) {
    return busyMoves ? search<true>(depth, alpha, beta, pvText, allowNull)
                     : search<false>(depth, alpha, beta, pvText, allowNull);
}

// Shared: other threads search beside this one (busyMoves is set). One
// thread runs the other instance, which knows nothing of them.
template <bool Shared>
int SearchWorker::search(int depth, int alpha, int beta, char* pvText, bool allowNull) {
    const int d = ply;

    // Step 1. Count the node; the clock, the node limit or a "stop" may end
    // the search here.
    poll();
    if (stopping) return alpha;

    // Step 2. Mate-distance window: nothing below can mate sooner than the
    // next ply, nor be mated sooner than here.
    int a = alpha;
    int b = beta;
    if (a < matedAt(d + 1)) {
        a = matedAt(d + 1);
        if (beta <= a) return a;
    }
    if (beta > mateAt(d)) {
        b = mateAt(d);
        if (a >= b) return b;
    }

    // Step 3. Repetition: one earlier occurrence on the path or in the game
    // is a draw.
    const u64 key = searchPos.key();
    if (d > 0 && isRepetition(key)) return 0;

    // Step 4. Check extension.
    const bool inCheck = searchPos.inCheck();
    if (inCheck) ++depth;

    // Step 5. Horizon: the quiescence search counts this node itself.
    if (depth <= 0 || d > MAX_SEARCH_PLY) {
        --nodes;
        return quiesce(a, b);
    }

    const bool nullWindow = (alpha + 1 == beta);

    // Step 6. Table probe. At the root the previous iteration's answer goes
    // first whatever the table holds, so a cut-off iteration never answers
    // with a move searched less deeply.
    std::uint32_t data;
    Move hashMove;
    table.probe(key, data, hashMove);
    if (d == 0 && rootBestMove != NO_MOVE) hashMove = rootBestMove;

    // Step 7. Table cut-off, only in null-window nodes out of check, from a
    // result at least as deep as this node.
    if (nullWindow && !inCheck && data != HASH_EMPTY && data != 0 && hashDepth(data) >= depth) {
        const int s = scoreFromTable(hashScore(data), d);
        switch (hashBound(data)) {
        case BOUND_UPPER:
            if (s <= a) return a;
            if (s < b) b = s;
            break;
        case BOUND_EXACT:
            if (s >= b) return b;
            return s > a ? s : a;
        case BOUND_LOWER:
            if (s >= b) return b;
            if (s > a) a = s;
            break;
        default:
            break;
        }
    }

    char childText[PV_TEXT_SIZE];

    // Step 8. Null move: if passing still holds beta, a real move will too.
    // Not in check, not twice in a row, not with pawns and king alone
    // (zugzwang), reduced by three plies beyond the normal one.
    if (allowNull && depth >= searchParameters.nullMoveMinDepth && !inCheck && nullWindow &&
        searchPos.nonPawnPieces() > 0) {
        searchPos.flipSide();
        const int nullCut = 1 + searchParameters.nullMoveReduction;
        const int nullDepth = depth > nullCut ? depth - nullCut : 0;
        const int s = -search<Shared>(nullDepth, -b, -b + 1, childText, false);
        searchPos.flipSide();
        if (stopping) return a;
        if (s >= b) {
            table.store(key, hashData(depth, BOUND_LOWER, scoreToTable(b, d)), hashMove);
            return b;
        }
    }

    // Step 9. Push the node and hand the picker its hints.
    pathKey[d] = key;
    ply = d + 1;
    if (selDepth < d + 1) selDepth = d + 1;
    const int mover = searchPos.side;
    if (stopping) {
        ply = d;
        return a;
    }

    MovePicker picker;
    picker.init(searchPos, PICK_ALL, hashMove, killers.get(d + 1, mover, 0), killers.get(d + 1, mover, 1));

    // Step 10. Late moves of null-window nodes may be searched a ply less
    // when there is enough material for the reduction to be safe.
    const bool reductionsAllowed =
        nullWindow && !inCheck && depth >= searchParameters.lateMoveMinDepth &&
        searchPos.nonPawnPieces() >= 2;

    // Step 11. Futility: near the horizon, quiet moves cannot lift a
    // material deficit this large back above alpha.
    const bool futile = !inCheck && depth <= 4 &&
                        a > evaluateMaterial(searchPos) + searchParameters.futilityMargin[depth];

    // Step 12. The move loop.
    int legalCount = 0;
    bool pvFound = false;
    Move bestMove = NO_MOVE;
    // Moves put off because another thread was searching them (several
    // threads only); they come after the picker's last move.
    Move deferred[Shared ? MAX_DEFERRED : 1];
    int deferredCount = 0;
    int deferredTaken = 0;
    const bool sharing = Shared && depth >= DEFER_DEPTH;
    for (;;) {
        Move move = picker.next();
        bool putOff = false;
        if (move == NO_MOVE) {
            if (!Shared || deferredTaken == deferredCount) break;
            move = deferred[deferredTaken++];
            putOff = true;
        }
        if (stopping) break;
        if (moveCaptured(move) == KING) {
            // Only an illegal position offers the king; the capture wins.
            ply = d;
            return mateAt(d);
        }
        if (d == 0 && (rootMoveCount > 0 || excludedCount > 0) &&
            ((rootMoveCount > 0 && !isRootMove(move)) || isExcluded(move)))
            continue;

        int ext = 0;
        bool reduced = false;
        if (inCheck) {
            // Every evasion is searched in full.
        } else if (searchPos.pawnReachesSeventh(move)) {
            // A pawn one step from promotion is worth a closer look.
            ext = 1;
        } else if (reductionsAllowed && legalCount > searchParameters.lateMoveCount &&
                   (move & MOVE_CAPTURE_OR_CHECK) == 0 &&
                   isPlainQuietKey(moveOrderKey(move))) {
            // Plain quiet moves late in the order rarely refute anything.
            ext = -searchParameters.lateMoveReduction;
            reduced = true;
        } else if (futile && legalCount > 1 && (move & MOVE_TACTICAL) == 0 &&
                   isBelowKillersKey(moveOrderKey(move))) {
            continue;
        }

        makePathMove(move);
        if (searchPos.moverInCheck()) {
            unmakePathMove();
            continue;
        }
        // Several threads: a move that another thread searches from here
        // right now waits until the other moves are done, so that the
        // threads split the node between them; the first move never waits.
        u64 childKey = 0;
        if constexpr (Shared) {
            if (sharing) {
                childKey = searchPos.key();
                std::atomic<u64>& busy = busyMoves[childKey & BUSY_MASK];
                if (!putOff && legalCount > 0 && deferredCount < MAX_DEFERRED &&
                    busy.load(std::memory_order_relaxed) == childKey) {
                    unmakePathMove();
                    deferred[deferredCount++] = move;
                    continue;
                }
                busy.store(childKey, std::memory_order_relaxed);
            }
        }
        ++legalCount;
        childText[0] = '\0';
        // The child probes the table first thing; start the load now.
        if (depth - 1 + ext > 0) table.prefetch(searchPos.key());

        int s;
        if (!pvFound) {
            s = -search<Shared>(depth - 1 + ext, -b, -a, childText, true);
            if (reduced && s > a && !stopping) {
                s = -search<Shared>(depth - 1, -b, -a, childText, false);
            }
        } else {
            // Principal-variation search: prove the move no better with a
            // null window, and search it in full only when that fails.
            s = -search<Shared>(depth - 1 + ext, -a - 1, -a, childText, true);
            if (s > a && !stopping) {
                childText[0] = '\0';
                s = -search<Shared>(depth - 1 + ext, -b, -a, childText, false);
            }
        }
        if (legalCount == 1) bestMove = move;
        if constexpr (Shared) {
            if (sharing) {
                std::atomic<u64>& busy = busyMoves[childKey & BUSY_MASK];
                if (busy.load(std::memory_order_relaxed) == childKey) busy.store(0, std::memory_order_relaxed);
            }
        }
        unmakePathMove();

        if (stopping) break;
        if (s == -INFINITE_SCORE) continue;
        if (s >= b) {
            if ((move & MOVE_CAPTURE_MASK) == 0) killers.store(d + 1, mover, move);
            table.store(key, hashData(depth, BOUND_LOWER, scoreToTable(b, d)), move);
            ply = d;
            return s;
        }
        if (s > a) {
            writeLine(pvText, move, childText, searchPos.chess960);
            if (d == 0 && !stopping) reportRootMove(s, pvText, move);
            bestMove = move;
            a = s;
            pvFound = true;
        }
    }

    // Step 13. Node end: mate or stalemate when nothing was legal. Draws are
    // not stored; all moves failing low give only an upper bound.
    if (legalCount == 0 && !stopping) a = inCheck ? matedAt(d) : 0;
    ply = d;
    if (a == 0 || stopping) return a;
    table.store(key, hashData(depth, pvFound ? BOUND_EXACT : BOUND_UPPER, scoreToTable(a, d)),
                bestMove);
    return a;
}

// ---------------------------------------------------------------------------
// Quiescence search

int SearchWorker::quiesce(int alpha, int beta) {
    const int d = ply;

    // Step 1. Too deep, or stopping: the plain evaluation, not counted.
    if (d >= MAX_QUIESCE_PLY || stopping) return evaluate(searchPos);

    // Step 2. Count the node.
    poll();

    // Step 3. Stand pat: the side to move need not capture at all.
    const int standPat = evaluate(searchPos);
    if (standPat >= beta) return standPat;
    if (standPat >= alpha) alpha = standPat;

    // Step 4. Push. Nothing below a quiescence node asks for repetitions,
    // so its key is not needed on the path.
    ply = d + 1;
    if (selDepth < d + 1) selDepth = d + 1;

    // Step 5. Good captures and promotions only.
    MovePicker picker;
    picker.init(searchPos, PICK_CAPTURES);
    while (Move move = picker.nextCapture()) {
        if (stopping) break;
        if (moveCaptured(move) == KING) {
            ply = d;
            return mateAt(d);
        }
        // Only captures that the exchange tests prove good are worth it here.
        if (isUnprovenCaptureKey(moveOrderKey(move))) continue;
        makePathMove(move);
        if (searchPos.moverInCheck()) {
            unmakePathMove();
            continue;
        }
        const int s = -quiesce(-beta, -alpha);
        unmakePathMove();
        if (s > alpha) {
            if (s >= beta) {
                ply = d;
                return s;
            }
            alpha = s;
        }
    }
    ply = d;
    return alpha;
}
