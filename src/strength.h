// SPDX-License-Identifier: GPL-3.0-or-later
// Playing at a chosen strength: what a UCI_Elo level asks of the search (a
// node budget, an iteration cap, how many root lines are weighed and how
// much chance goes into the weighing) and the seeded choice among the lines.
#pragma once

#include <cstdint>

#include "bitboard.h"

// The UCI_Elo range. The top is the full-strength engine as measured at
// 10+0.1 against Stockfish 15.1's own levels (docs/strength.md); the bottom
// is a level a beginner can beat.
constexpr int STRENGTH_MIN_ELO = 540;
constexpr int STRENGTH_MAX_ELO = 2000;
constexpr int STRENGTH_DEFAULT_ELO = STRENGTH_MAX_ELO;

// What a level asks of one search. Zero in nodes or depth means no limit.
struct StrengthLevel {
    int elo;
    // No iteration begins once the search has spent this many nodes...
    std::int64_t nodes;
    // ...and none is searched beyond this one.
    int depth;
    // Root lines searched and weighed; 1 plays the best line.
    int lines;
    // Centipawns of chance: each line's score gets a random weight of up to
    // this much before the best weighted line is played.
    int spread;
};

// The level in force at this UCI_Elo (brought into range), between the
// measured anchors in steps the eye cannot tell from a straight line.
StrengthLevel strengthLevel(int elo);

// A node cap for the running iteration: the budget's iteration may overrun
// the budget, but not by more than this (the first iteration of every line
// always fits).
std::int64_t strengthHardNodeCap(const StrengthLevel& level);

// The line to play among count lines, best first, with these scores: the
// one whose score plus its random weight is highest. The weights follow from
// the game's seed and the position's key, so a seed replays its games.
int chooseStrengthLine(const int* scores, int count, int spread, u64 seed, u64 positionKey);

// The seed of a new game: VALCOR_STRENGTH_SEED from the environment when it
// holds a number (for tests that replay games), otherwise a new draw.
u64 newStrengthSeed();

// One search at a level: the level's limits laid over the search's own, the
// lines the front end asked to see, and the chance that picks the line played.
class LevelPlay {
public:
    // A new search. With limited, the level of elo: the depth and the node
    // limit (0 = none) only ever shrink, the lines searched only grow, so a
    // level never thinks longer than the full-strength search would.
    // Without, nothing is laid over.
    void begin(bool limited, int elo, int& depth, std::int64_t& nodes, int& lines);
    bool active() const { return limited; }
    // A level that searches with a node budget (all but full strength).
    bool budgeted() const { return limited && current.nodes != 0; }
    const StrengthLevel& level() const { return current; }
    // No iteration begins once this many nodes are spent; 0 = no budget.
    std::int64_t nodeBudget() const { return limited ? current.nodes : 0; }
    // The lines the front end asked to see.
    int shownLines() const { return shown; }
    // The line to play, of the last completed iteration's, best first.
    int chooseLine(const int* scores, int count, u64 seed, u64 positionKey) const {
        return chooseStrengthLine(scores, count, current.spread, seed, positionKey);
    }
    // What the level does, for its "info string" (without the prefix).
    void describe(char* out, int size) const;

private:
    bool limited = false;
    StrengthLevel current{};
    int shown = 0;
};

