// SPDX-License-Identifier: GPL-3.0-or-later
// The helper threads.
#include "threads.h"

#include <functional>
#include <system_error>

// Runs a fixed set of threads that sleep between searches and deepen the same root on their own. A
// search passes from start, which prepares every worker and raises searchSerial, to serve, which
// wakes and calls deepenAsHelper, and ends when running falls back to 0. The mutex guards
// searchSerial, running and closing; halt, deadline and the depths are atomics read without it.
// Worker state may be changed only while the helpers are idle, hence the waitIdle at the head of
// start.
SearchPool::SearchPool(HashTable& table, int helperCount)
    : busy(new std::atomic<u64>[BUSY_SLOTS]), halt(false), deadline(0), reached(false), searchSerial(0), running(0),
      closing(false) {
    for (int i = 0; i < BUSY_SLOTS; ++i) busy[i].store(0, std::memory_order_relaxed);
    for (std::atomic<int>& d : depths) d.store(0, std::memory_order_relaxed);
    helpers.reserve(static_cast<std::size_t>(helperCount));
    for (int i = 0; i < helperCount; ++i) {
        // Slots begin at 1 because depths[0] belongs to the main thread.
        helpers.emplace_back(new Helper(table, halt, deadline, i + 1));
        Helper& helper = *helpers.back();
        helper.worker.shareBusyMoves(busy.get());
        try {
            helper.thread = std::thread(&SearchPool::serve, this, std::ref(helper));
        } catch (const std::system_error&) {
            // The system gives no more threads: search with those it gave.
            helpers.pop_back();
            // Dropping the threadless helper keeps helperCount() equal to the threads that serve;
            // otherwise running would never reach 0 and waitIdle would hang.
            break;
        }
    }
}

SearchPool::~SearchPool() {
    stop();
    waitIdle();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex so that a helper between testing its condition and falling asleep
        // can't miss the wake-up.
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
            // Comparing serials rather than relying on the notification means a search started
            // before this helper waits is still seen, and a spurious wake-up starts nothing.
            wake.wait(lock, [&] { return closing || searchSerial != served; });
            if (closing) return;
            served = searchSerial;
        }
        deepenAsHelper(helper);
        helper.worker.publishNodeCount();
        depths[helper.slot].store(0, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) idle.notify_all();
    }
}

void SearchPool::start(const Position& root, const GameHistory& history, const std::vector<Move>& rootMoves,
                       const TablebaseSettings& tables, int depthLimit, std::int64_t deadlineMs) {
    waitIdle();
    deadline.store(deadlineMs, std::memory_order_relaxed);
    for (std::atomic<int>& d : depths) d.store(0, std::memory_order_relaxed);
    for (auto& pointer : helpers) {
        Helper& h = *pointer;
        h.worker.prepare(root, history, rootMoves, INT64_MAX, tables);
        h.depthLimit = depthLimit;
        h.result.depth = 0;
    }
    // Cleared only after waitIdle: a helper still unwinding from the last search would otherwise
    // miss its stop.
    halt.store(false, std::memory_order_relaxed);
    reached.store(false, std::memory_order_relaxed);
    {
        // Taking the mutex after the preparation also makes the workers' new state visible to the
        // helpers that wake on the new serial.
        std::lock_guard<std::mutex> lock(mutex);
        running = helperCount();
        ++searchSerial;
    }
    wake.notify_all();
}

void SearchPool::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [&] { return running == 0; });
}

std::int64_t SearchPool::helperNodes() const {
    std::int64_t sum = 0;
    for (const auto& helper : helpers) sum += helper->worker.publishedNodeCount();
    return sum;
}

std::int64_t SearchPool::helperTableHits() const {
    std::int64_t sum = 0;
    for (const auto& helper : helpers) sum += helper->worker.tableHitCount();
    return sum;
}

bool SearchPool::deeperResult(int depth, Result& out) const {
    bool found = false;
    for (const auto& helper : helpers) {
        std::lock_guard<std::mutex> lock(helper->resultLock);
        // Strictly deeper, with depth raised at each find, so among equally deep helpers the first
        // one wins.
        if (helper->result.depth > depth) {
            out = helper->result;
            depth = out.depth;
            found = true;
        }
    }
    return found;
}

void SearchPool::clearKillers() {
    for (auto& helper : helpers) helper->worker.killers.clear();
}

bool SearchPool::crowded(int depth) const {
    const int threads = helperCount() + 1;
    int there = 0;
    for (int i = 0; i < threads; ++i) {
        if (depths[i].load(std::memory_order_relaxed) >= depth) ++there;
    }
    // With 4 threads, two at this depth or beyond make it crowded (4 >= 4), one does not (2 < 4).
    return 2 * there >= threads;
}

void SearchPool::deepenAsHelper(Helper& h) {
    SearchWorker& w = h.worker;
    PrincipalVariation rootPv;
    const int last = h.depthLimit != 0 ? h.depthLimit : MAX_ITERATIONS;
    for (int depth = 1; depth <= last; ++depth) {
        // The last iteration is never skipped, or a depth limit might go unreached. The caller's
        // own slot still holds a shallower depth here, so it doesn't count itself.
        if (depth < last && crowded(depth)) continue;
        depths[h.slot].store(depth, std::memory_order_relaxed);
        w.iterationDepth = depth;
        w.selDepth = 0;
        rootPv.clear();
        const int score = w.searchRoot(depth, rootPv);
        // A stopped iteration is incomplete, so the previous result stays in place.
        if (w.stopping) return;
        {
            std::lock_guard<std::mutex> lock(h.resultLock);
            h.result.depth = depth;
            h.result.score = score;
            h.result.selDepth = w.selDepth;
            h.result.move = w.rootBestMove;
            h.result.pv = rootPv;
        }
        if (depth == h.depthLimit) reached.store(true, std::memory_order_relaxed);
    }
}
