// SPDX-License-Identifier: GPL-3.0-or-later
// Time allocation.
#include "timeman.h"

#include <chrono>

std::int64_t clockMs() {
    using namespace std::chrono;
    return static_cast<std::int64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int oversubscriptionReserveMs(int threads, int processors) {
    if (processors < 1) processors = 1;
    if (threads <= processors) return 0;
    const long long reserve = static_cast<long long>(OVERSUBSCRIBED_RESERVE_MS) * (threads - processors) / processors;
    return reserve > MAX_OVERSUBSCRIBED_RESERVE_MS ? MAX_OVERSUBSCRIBED_RESERVE_MS : static_cast<int>(reserve);
}

std::int64_t allocateTime(const MoverClock& clock, int overheadMs) {
    if (clock.moveTimeGiven && clock.moveTime > 0) return clock.moveTime;
    if (!clock.clockGiven) return clock.moveTimeGiven ? 1 : 0;
    const std::int64_t remaining = clock.time;
    const std::int64_t increment = clock.increment < 0 ? 0 : clock.increment;
    const std::int64_t movesToGo = (clock.movesToGo >= 1 && clock.movesToGo <= 30) ? clock.movesToGo : 30;
    // T = 0.95 x clock - 1 and A = (T + increment x (movesToGo - 1)) / movesToGo,
    // kept in hundredths of a millisecond so that no rounding enters.
    std::int64_t reserve = remaining * 95 - 100;
    if (reserve < 0) reserve = 0;
    const std::int64_t whole = reserve / 100;
    const std::int64_t share = (reserve + 100 * increment * (movesToGo - 1)) / (100 * movesToGo);
    std::int64_t limit = share < whole ? share : whole;
    // Whatever the formula says, leave a reserve on the clock for the answer
    // to travel and for a busy machine (the time the program needs besides
    // the search); when an increment pays for the moves, stake at most half
    // of what lies above that reserve.
    std::int64_t room = remaining - (overheadMs < 0 ? 0 : overheadMs);
    if (increment > 0) room /= 2;
    if (limit > room) limit = room;
    // A nearly spent clock still limits the search.
    return limit < 1 ? 1 : limit;
}
