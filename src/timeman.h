// SPDX-License-Identifier: GPL-3.0-or-later
// Time allocation: how long the search may think about one move, from the
// clock of the side to move.
#pragma once

#include <cstdint>

// The "Move Overhead" option: what the answer's way to the GUI costs, kept
// off the clock.
constexpr int DEFAULT_MOVE_OVERHEAD_MS = 30;
constexpr int MAX_MOVE_OVERHEAD_MS = 5000;

// The clock of the side to move, as "go" gives it.
struct MoverClock {
    bool clockGiven = false;       // wtime or btime of the side to move
    std::int64_t time = 0;         // its remaining time, ms
    std::int64_t increment = 0;    // its increment, ms
    int movesToGo = 0;             // 0 = the rest of the game
    bool moveTimeGiven = false;
    std::int64_t moveTime = 0;     // "movetime", ms
};

// Milliseconds of a steady clock: what every time limit is measured on.
std::int64_t clockMs();

// More search threads than processors make the answer late: a thread that
// has decided waits for the processor like any other. This much more stays
// on the clock then (nothing with as many threads as processors or fewer).
constexpr int OVERSUBSCRIBED_RESERVE_MS = 20;   // per processor's worth of extra threads
constexpr int MAX_OVERSUBSCRIBED_RESERVE_MS = 200;
int oversubscriptionReserveMs(int threads, int processors);

// Milliseconds for this move; 0 means no limit. A clock that was given never
// yields 0. overheadMs is the reserve that stays on the clock.
std::int64_t allocateTime(const MoverClock& clock, int overheadMs = DEFAULT_MOVE_OVERHEAD_MS);
