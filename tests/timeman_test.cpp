// SPDX-License-Identifier: GPL-3.0-or-later
// The time for a move, from the clock of the side to move.
#include <gtest/gtest.h>

#include <cstdint>

#include "timeman.h"

namespace {

// Leaves the move time unset. A movesToGo of 0 means no count was given, and the table expects the
// same limit for it as for forty moves, 1899 ms from one minute.
MoverClock clockOf(std::int64_t time, std::int64_t increment, int movesToGo) {
    MoverClock clock;
    clock.clockGiven = true;
    clock.time = time;
    clock.increment = increment;
    clock.movesToGo = movesToGo;
    return clock;
}

// No clock is given here, so nothing but the move time can set the limit.
MoverClock moveTimeOf(std::int64_t ms) {
    MoverClock clock;
    clock.moveTimeGiven = true;
    clock.moveTime = ms;
    return clock;
}

TEST(TimeAllocation, Table) {
    struct Case {
        const char* what;
        MoverClock clock;
        std::int64_t limit;
    };
    // Both kinds of limit at once: the move time must win with 1000, where the clock alone would
    // give 1899.
    MoverClock moveTimeAndClock = clockOf(60000, 0, 0);
    moveTimeAndClock.moveTimeGiven = true;
    moveTimeAndClock.moveTime = 1000;
    // With 1000 ms left and 9000 to come, 485 is half of what remains after the 30 ms reserve. A
    // clock that is given never yields less than 1, as 0 stands for no clock.
    const Case cases[] = {
        {"one minute", clockOf(60000, 0, 0), 1899},
        {"with increment", clockOf(60000, 2000, 0), 3833},
        {"ten moves to go", clockOf(60000, 0, 10), 5699},
        {"forty moves to go count as thirty", clockOf(60000, 0, 40), 1899},
        {"one move to go", clockOf(1000, 0, 1), 949},
        {"a short clock", clockOf(1000, 0, 0), 31},
        {"negative increment counts as none", clockOf(60000, -500, 0), 1899},
        {"a reserve stays on the clock", clockOf(40, 0, 1), 10},
        {"the increment is not spent before it comes", clockOf(1000, 9000, 0), 485},
        {"low clock with increment", clockOf(55, 50, 0), 12},
        {"movetime", moveTimeOf(1000), 1000},
        {"movetime over the clock", moveTimeAndClock, 1000},
        {"nearly spent clock", clockOf(20, 0, 0), 1},
        {"spent clock", clockOf(0, 0, 0), 1},
        {"negative clock", clockOf(-300, 0, 0), 1},
        {"clamped clock and increment", clockOf(2147483647, 2147483647, 0), 1073741808},
        {"movetime 0", moveTimeOf(0), 1},
        {"no clock", MoverClock(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(allocateTime(c.clock), c.limit) << c.what;
}

// The reserve is the "Move Overhead" option; 30 ms is its default.
TEST(TimeAllocation, MoveOverheadStaysOnTheClock) {
    struct Case {
        MoverClock clock;
        int overhead;
        std::int64_t limit;
    };
    // The reserve matters only when the planned time would cut into it: 40 ms allows 10 with a
    // reserve of 30 and 37 with none, while one minute stays at 1899 even with 1000. A reserve
    // larger than the clock still leaves 1 ms.
    const Case cases[] = {
        {clockOf(40, 0, 1), 30, 10},      {clockOf(40, 0, 1), 0, 37},
        {clockOf(40, 0, 1), 100, 1},      {clockOf(60000, 0, 0), 1000, 1899},
        {clockOf(1000, 9000, 0), 0, 500}, {clockOf(1000, 9000, 0), 200, 400},
        {clockOf(600, 0, 1), 500, 100},   {clockOf(600, 0, 1), 5000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allocateTime(c.clock, c.overhead), c.limit) << c.clock.time << " " << c.overhead;
    }
}

// Threads beyond the processors leave more on the clock; up to as many as
// the processors, nothing changes.
TEST(TimeAllocation, ReserveForMoreThreadsThanProcessors) {
    struct Case {
        int threads, processors, reserve;
    };
    // The values fit 20 ms for each thread per processor beyond the first: 6 on 4 is 1.5, giving
    // 10, and 16 on 4 is 4, giving 60. 64 on 2 would come to 620 but stops at 200, and 0
    // processors counts as one.
    const Case cases[] = {
        {1, 1, 0}, {4, 4, 0}, {2, 8, 0}, {8, 4, 20}, {6, 4, 10}, {64, 2, 200}, {3, 0, 40}, {16, 4, 60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oversubscriptionReserveMs(c.threads, c.processors), c.reserve) << c.threads << " on " << c.processors;
    }
}

}  // namespace
