// SPDX-License-Identifier: GPL-3.0-or-later
// The helper threads: workers that search the main thread's root beside it,
// over the one shared table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "game.h"
#include "position.h"
#include "search.h"
#include "tt.h"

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
//
// The main thread never waits for a helper to answer: it tells them to
// stop, takes the deepest result completed so far and sends its answer,
// while the helpers unwind on their own. Whatever touches a helper's
// worker or the table's layout (the next search, a resize) waits for them
// first.
class SearchPool {
public:
    SearchPool(HashTable& table, int helperCount);
    ~SearchPool();
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;

    int helperCount() const { return static_cast<int>(helpers.size()); }
    // The table of moves being searched, shared with the main thread's worker.
    std::atomic<u64>* busyMoves() { return busy.get(); }

    // The helpers take the root, its history and the root moves and start
    // searching (after the previous search's helpers have stopped).
    // deadlineMs (on clockMs, 0 = none) is when the helpers stop on their
    // own: HELPER_EARLY_STOP_PERCENT of the move's time before the main
    // thread's limit, so that on a busy machine the main thread has the
    // processor to itself for its last iteration and its answer.
    void start(const Position& root, const GameHistory& history, const std::vector<Move>& rootMoves,
               const TablebaseSettings& tables, int depthLimit, std::int64_t deadlineMs);
    // The deadline moves ("ponderhit").
    void setDeadline(std::int64_t deadlineMs) { deadline.store(deadlineMs, std::memory_order_relaxed); }
    // Tells the helpers to stop, without waiting for them.
    void stop() { halt.store(true, std::memory_order_relaxed); }
    // Waits until no helper searches any more.
    void waitIdle();
    // The main thread begins an iteration.
    void announceMainDepth(int depth) { depths[0].store(depth, std::memory_order_relaxed); }
    // Nodes of the helpers as of their last poll.
    std::int64_t helperNodes() const;
    // Table hits of the helpers in this search.
    std::int64_t helperTableHits() const;
    // Empties the helpers' killers (with the helpers idle).
    void clearKillers();
    // A helper has completed the iteration of the depth limit.
    bool limitReached() const { return reached.load(std::memory_order_relaxed); }

    // A helper's last completed iteration.
    struct Result {
        int depth;
        int score;
        int selDepth;
        Move move;
        PrincipalVariation pv;
    };
    // The deepest result of a helper deeper than depth; false when none is.
    bool deeperResult(int depth, Result& out) const;

private:
    struct Helper {
        Helper(HashTable& table, const std::atomic<bool>& halt, const std::atomic<std::int64_t>& deadline, int index)
            : worker(table, halt, deadline), slot(index) {}
        SearchWorker worker;
        int slot;         // index in depths
        int depthLimit;
        mutable std::mutex resultLock;  // the main thread reads result while the helper may write it
        Result result;
        std::thread thread;
    };

    void serve(Helper& helper);
    // A helper's own iterative deepening, until the depth limit, the deadline or a halt.
    void deepenAsHelper(Helper& helper);
    bool crowded(int depth) const;

    std::vector<std::unique_ptr<Helper>> helpers;
    std::unique_ptr<std::atomic<u64>[]> busy;  // moves being searched, by child key
    std::atomic<bool> halt;
    std::atomic<std::int64_t> deadline;
    std::atomic<bool> reached;
    std::atomic<int> depths[MAX_THREADS];  // iteration each thread is in, 0 = none
    std::mutex mutex;
    std::condition_variable wake;  // a search starts, or the pool closes
    std::condition_variable idle;  // the last helper of a search has stopped
    std::uint64_t searchSerial;    // counts the searches started
    int running;                   // helpers not yet done with this search
    bool closing;
};
