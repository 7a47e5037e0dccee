// SPDX-License-Identifier: GPL-3.0-or-later
// The level table and the seeded choice among root lines.
#include "strength.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// Measured settings, weakest first, each at the Elo it scored
// (docs/strength.md: against Stockfish's levels from 1290 up, below that in
// a chain of matches against the settings beside it). A level between two takes
// the node budget on the geometric mean's scale and the rest on a straight
// line. The top anchor is the full-strength engine, whose budget (about
// what it searches for a move at 10+0.1) only shapes the way up to it: at
// STRENGTH_MAX_ELO the search has no limit at all.
constexpr StrengthLevel ANCHORS[] = {
    {540, 40, 1, 10, 400},    {670, 169, 2, 7, 251},    {730, 256, 2, 7, 217},
    {940, 400, 3, 6, 180},    {1080, 652, 3, 6, 149},   {1290, 1200, 0, 5, 110},
    {1450, 2110, 0, 5, 87},   {1570, 4000, 0, 4, 60},   {1770, 12000, 0, 3, 30},
    {1870, 146171, 0, 2, 13}, {2000, 1000000, 0, 1, 0},
};
constexpr int ANCHOR_COUNT = sizeof(ANCHORS) / sizeof(ANCHORS[0]);
static_assert(ANCHORS[0].elo == STRENGTH_MIN_ELO && ANCHORS[ANCHOR_COUNT - 1].elo == STRENGTH_MAX_ELO,
              "the anchors span the UCI_Elo range");

// Scores beyond a few queens all mean "won" or "lost": a mate's score must
// not drown the chance in the weighing, nor chance take a mate away.
constexpr int WEIGHED_SCORE_BOUND = 3000;

// The budget's iteration may run to this many times the budget.
constexpr std::int64_t HARD_CAP_FACTOR = 4;
// The first iteration of ten lines fits in this many nodes in every
// position we have seen, so no level answers from a partial first one.
constexpr std::int64_t HARD_CAP_FLOOR = 20000;

int roundedBetween(int a, int b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); }

u64 splitMix(u64& state) {
    u64 z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

StrengthLevel strengthLevel(int elo) {
    if (elo >= STRENGTH_MAX_ELO) return {STRENGTH_MAX_ELO, 0, 0, 1, 0};
    if (elo <= STRENGTH_MIN_ELO) return ANCHORS[0];
    int i = 0;
    while (ANCHORS[i + 1].elo < elo) ++i;
    const StrengthLevel& low = ANCHORS[i];
    const StrengthLevel& high = ANCHORS[i + 1];
    const double t = static_cast<double>(elo - low.elo) / (high.elo - low.elo);
    StrengthLevel level;
    level.elo = elo;
    level.nodes = static_cast<std::int64_t>(
        std::llround(std::exp(std::log(static_cast<double>(low.nodes)) * (1 - t) +
                              std::log(static_cast<double>(high.nodes)) * t)));
    if (low.depth > 0 && high.depth > 0) level.depth = roundedBetween(low.depth, high.depth, t);
    else level.depth = t < 0.5 ? low.depth : high.depth;
    level.lines = roundedBetween(low.lines, high.lines, t);
    level.spread = roundedBetween(low.spread, high.spread, t);
    return level;
}

std::int64_t strengthHardNodeCap(const StrengthLevel& level) {
    if (level.nodes == 0) return 0;
    const std::int64_t cap = level.nodes * HARD_CAP_FACTOR;
    return cap > HARD_CAP_FLOOR ? cap : HARD_CAP_FLOOR;
}

int chooseStrengthLine(const int* scores, int count, int spread, u64 seed, u64 positionKey) {
    u64 state = seed ^ (positionKey * 0xD6E8FEB86659FD93ULL);
    int best = 0;
    long long bestWeighed = 0;
    for (int i = 0; i < count; ++i) {
        int s = scores[i];
        if (s > WEIGHED_SCORE_BOUND) s = WEIGHED_SCORE_BOUND;
        if (s < -WEIGHED_SCORE_BOUND) s = -WEIGHED_SCORE_BOUND;
        const u64 draw = splitMix(state);
        const long long weighed = s + (spread > 0 ? static_cast<long long>(draw % (spread + 1)) : 0);
        if (i == 0 || weighed > bestWeighed) {
            best = i;
            bestWeighed = weighed;
        }
    }
    return best;
}

u64 newStrengthSeed() {
    if (const char* fixed = std::getenv("VALCOR_STRENGTH_SEED")) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(fixed, &end, 10);
        if (end != fixed && *end == '\0') return value;
    }
    std::random_device device;
    u64 seed = (static_cast<u64>(device()) << 32) ^ device();
    seed ^= static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
    return seed;
}

void LevelPlay::begin(bool isLimited, int elo, int& depth, std::int64_t& nodes, int& lines) {
    limited = isLimited;
    if (!limited) return;
    current = strengthLevel(elo);
    shown = lines;
    const std::int64_t cap = strengthHardNodeCap(current);
    if (cap != 0 && (nodes == 0 || nodes > cap)) nodes = cap;
    if (current.depth != 0 && (depth == 0 || depth > current.depth)) depth = current.depth;
    if (lines < current.lines) lines = current.lines;
}

void LevelPlay::describe(char* out, int size) const {
    if (current.nodes == 0) {
        std::snprintf(out, static_cast<std::size_t>(size), "UCI_Elo %d: full strength", current.elo);
    } else {
        std::snprintf(out, static_cast<std::size_t>(size), "UCI_Elo %d: %lld nodes, depth %d, %d lines, %d cp of chance",
                      current.elo, static_cast<long long>(current.nodes), current.depth, current.lines,
                      current.spread);
    }
}

