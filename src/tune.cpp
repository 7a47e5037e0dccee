// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning build's parameters: names, ranges and SPSA step sizes of the
// evaluation weights and the search's margins and reductions, and the
// options and the "spsa" command built on them.
#include "tune.h"

#include <cstdio>
#include <cstdlib>

#include "io.h"
#include "psqt.h"
#include "search.h"
#include "weights.h"

namespace {

// ---------------------------------------------------------------------------
// The weights, in groups that tile the block: the group's name and shape give
// the option names, its span the range around the default.

enum class Shape {
    Pair,       // two values: name + "Mg", name + "Eg"
    Single,     // one value: name
    PstLines,   // eight values: name + "Mg"/"Eg" + "Base"/"File"/"Rank"/"Advance"
    Table8,     // eight values: name + "0" .. name + "7"
};

struct WeightGroup {
    int first;
    const char* name;
    Shape shape;
    // Distance of min and max from the default; 0: the larger of 10 and the
    // default's size. Weights that the terms multiply by large counts (ranks
    // squared, mobility, the piece-square lines' profiles) get less room.
    int span;
};

constexpr WeightGroup WEIGHT_GROUPS[] = {
    {BISHOP_PAIR, "bishopPair", Shape::Pair, 0},
    {KNIGHT_PAIR, "knightPair", Shape::Pair, 0},
    {ROOK_PAIR, "rookPair", Shape::Pair, 0},
    {PASSED_BLOCKED, "passedBlocked", Shape::Pair, 0},
    {PASSED_RANK_SQUARED, "passedRankSquared", Shape::Pair, 3},
    {PASSED_BASE, "passedBase", Shape::Pair, 0},
    {PASSED_RANK_LINEAR, "passedRankLinear", Shape::Pair, 0},
    {PASSED_ENEMY_KING_DISTANCE, "passedEnemyKingDistance", Shape::Single, 0},
    {PASSED_OWN_KING_DISTANCE, "passedOwnKingDistance", Shape::Single, 0},
    {PASSED_UNSTOPPABLE, "passedUnstoppable", Shape::Single, 2},
    {BACKWARD_PAWN, "backwardPawn", Shape::Pair, 0},
    {DOUBLED_PAWN, "doubledPawn", Shape::Pair, 0},
    {UNDOUBLED_WITH_BISHOP_PAIR, "undoubledWithBishopPair", Shape::Pair, 0},
    {UNDOUBLED_WITHOUT_BISHOP_PAIR, "undoubledWithoutBishopPair", Shape::Pair, 0},
    {ISOLATED_PAWN, "isolatedPawn", Shape::Pair, 0},
    {PAWN_FILE_FRONT, "pawnFileFront", Shape::Pair, 0},
    {KNIGHT_MOBILITY, "knightMobility", Shape::Pair, 4},
    {KNIGHT_OUTPOST, "knightOutpost", Shape::Pair, 0},
    {BISHOP_MOBILITY, "bishopMobility", Shape::Pair, 4},
    {QUEEN_MOBILITY, "queenMobility", Shape::Pair, 4},
    {QUEEN_SEVENTH_REACH, "queenSeventhReach", Shape::Pair, 0},
    {QUEEN_SEVENTH, "queenSeventh", Shape::Pair, 0},
    {ROOK_MOBILITY, "rookMobility", Shape::Pair, 4},
    {ROOK_OPEN_FILE, "rookOpenFile", Shape::Pair, 0},
    {ROOK_OPEN_FILE_KING, "rookOpenFileKing", Shape::Pair, 0},
    {ROOK_HALF_OPEN_FILE, "rookHalfOpenFile", Shape::Pair, 0},
    {ROOK_HALF_OPEN_FILE_KING, "rookHalfOpenFileKing", Shape::Pair, 0},
    {ROOK_TRAPPED, "rookTrapped", Shape::Pair, 0},
    {ROOK_SEVENTH, "rookSeventh", Shape::Pair, 0},
    {KING_OPEN_FILE, "kingOpenFile", Shape::Pair, 0},
    {KING_SHELTER, "kingShelter", Shape::Pair, 4},
    {PST_LINES + 0, "pawnPst", Shape::PstLines, 0},
    {PST_LINES + 8, "knightPst", Shape::PstLines, 0},
    {PST_LINES + 16, "bishopPst", Shape::PstLines, 0},
    {PST_LINES + 24, "rookPst", Shape::PstLines, 0},
    {PST_LINES + 32, "queenPst", Shape::PstLines, 0},
    {PST_LINES + 40, "kingPst", Shape::PstLines, 0},
    {BISHOP_LONG_DIAGONAL, "bishopLongDiagonal", Shape::Pair, 0},
    {KNIGHT_CORNER, "knightCorner", Shape::Pair, 0},
    {PAWN_CENTRE_D4E4, "pawnCentreD4E4", Shape::Pair, 0},
    {PAWN_CENTRE_D3E3, "pawnCentreD3E3", Shape::Pair, 0},
    {PAWN_CENTRE_C4F4, "pawnCentreC4F4", Shape::Pair, 0},
    {PAWN_CENTRE_D5E5, "pawnCentreD5E5", Shape::Pair, 0},
    {PAWN_CENTRE_C5F5, "pawnCentreC5F5", Shape::Pair, 0},
    // Four entries of these tables add up on every square.
    {BISHOP_DIAGONAL_A, "bishopDiagonalA", Shape::Table8, 4},
    {BISHOP_DIAGONAL_B, "bishopDiagonalB", Shape::Table8, 4},
    {QUEEN_DIAGONAL_A, "queenDiagonalA", Shape::Table8, 4},
    {QUEEN_DIAGONAL_B, "queenDiagonalB", Shape::Table8, 4},
};

// A piece-square line's file, rank and advance weights are multiplied by up
// to 3, 3 and 7 on their way into the table.
constexpr int PST_SLOPE_SPAN = 4;

// SPSA's final learning rate for every parameter: the usual value for
// integer parameters of an engine's evaluation and search.
constexpr double R_END = 0.002;

// The final perturbation: a twentieth of the range, at least half a unit
// (a tuning session never perturbs an integer by less).
double cEndFor(int minimum, int maximum) {
    const double c = (maximum - minimum) / 20.0;
    return c < 0.5 ? 0.5 : c;
}

constexpr int groupSize(Shape shape) {
    switch (shape) {
        case Shape::Pair: return 2;
        case Shape::Single: return 1;
        case Shape::PstLines: return 8;
        case Shape::Table8: return 8;
    }
    return 0;
}

// The name and span of the value at offset i of a group.
std::string memberName(const WeightGroup& g, int i, int& span) {
    std::string name = g.name;
    span = g.span;
    switch (g.shape) {
        case Shape::Pair: name += i == 0 ? "Mg" : "Eg"; break;
        case Shape::Single: break;
        case Shape::PstLines: {
            static const char* const parts[4] = {"Base", "File", "Rank", "Advance"};
            name += i < 4 ? "Mg" : "Eg";
            name += parts[i % 4];
            if (i % 4 != 0) span = PST_SLOPE_SPAN;
            break;
        }
        case Shape::Table8: name += static_cast<char>('0' + i); break;
    }
    return name;
}

// ---------------------------------------------------------------------------
// The search's margins and reductions.

struct SearchSlot {
    const char* name;
    int SearchParameters::*member;   // null for a futility margin
    int futilityDepth;
    int minimum, maximum;
};

constexpr SearchSlot SEARCH_SLOTS[] = {
    {"futilityMargin1", nullptr, 1, 0, 120},
    {"futilityMargin2", nullptr, 2, 0, 160},
    {"futilityMargin3", nullptr, 3, 0, 400},
    {"futilityMargin4", nullptr, 4, 0, 400},
    {"nullMoveMinDepth", &SearchParameters::nullMoveMinDepth, 0, 1, 6},
    {"nullMoveReduction", &SearchParameters::nullMoveReduction, 0, 1, 6},
    {"lateMoveMinDepth", &SearchParameters::lateMoveMinDepth, 0, 2, 6},
    {"lateMoveCount", &SearchParameters::lateMoveCount, 0, 1, 16},
    {"lateMoveReduction", &SearchParameters::lateMoveReduction, 0, 1, 3},
};

template <typename Parameters>
auto& searchField(Parameters& p, const SearchSlot& slot) {
    return slot.member ? p.*slot.member : p.futilityMargin[slot.futilityDepth];
}

std::vector<TuneParameter> makeParameters() {
    std::vector<TuneParameter> list;
    for (const WeightGroup& g : WEIGHT_GROUPS) {
        for (int i = 0; i < groupSize(g.shape); ++i) {
            int span = 0;
            TuneParameter p;
            p.name = memberName(g, i, span);
            p.weight = g.first + i;
            p.defaultValue = defaultEvalParameters[p.weight];
            if (span == 0) {
                const int size = p.defaultValue < 0 ? -p.defaultValue : p.defaultValue;
                span = size > 10 ? size : 10;
            }
            p.minimum = p.defaultValue - span;
            p.maximum = p.defaultValue + span;
            p.cEnd = cEndFor(p.minimum, p.maximum);
            p.rEnd = R_END;
            list.push_back(p);
        }
    }
    for (const SearchSlot& slot : SEARCH_SLOTS) {
        TuneParameter p;
        p.name = slot.name;
        p.weight = -1;
        p.defaultValue = searchField(DEFAULT_SEARCH_PARAMETERS, slot);
        p.minimum = slot.minimum;
        p.maximum = slot.maximum;
        p.cEnd = cEndFor(p.minimum, p.maximum);
        p.rEnd = R_END;
        list.push_back(p);
    }
    return list;
}

// The groups follow each other without a gap and end with the block, so the
// weight options are the weights in block order and the search's follow.
constexpr bool groupsTileTheBlock() {
    int next = 0;
    for (const WeightGroup& g : WEIGHT_GROUPS) {
        if (g.first != next) return false;
        next += groupSize(g.shape);
    }
    return next == EVAL_PARAMETER_COUNT;
}
static_assert(groupsTileTheBlock(), "the weight groups must cover the weight block in order");

constexpr std::size_t WEIGHT_COUNT = EVAL_PARAMETER_COUNT;

}  // namespace

#ifdef VALCOR_TUNE
SearchParameters searchParameters = DEFAULT_SEARCH_PARAMETERS;
#endif

const std::vector<TuneParameter>& tuneParameters() {
    static const std::vector<TuneParameter> list = makeParameters();
    return list;
}

int tuneValue(std::size_t index) {
    const int weight = tuneParameters()[index].weight;
    if (weight >= 0) return evalParameters[weight];
    return searchField(searchParameters, SEARCH_SLOTS[index - WEIGHT_COUNT]);
}

#ifdef VALCOR_TUNE

namespace {

void setValue(std::size_t index, int value) {
    const int weight = tuneParameters()[index].weight;
    if (weight >= 0) {
        evalParameters[weight] = static_cast<std::int16_t>(value);
        // Every weight from the piece-square lines on shapes the table.
        if (weight >= PST_LINES) pieceSquareTable = buildPieceSquareTable(evalParameters);
    } else {
        searchField(searchParameters, SEARCH_SLOTS[index - WEIGHT_COUNT]) = value;
    }
}

}  // namespace

void setTuneValue(std::size_t index, int value) {
    const TuneParameter& p = tuneParameters()[index];
    setValue(index, value < p.minimum ? p.minimum : value > p.maximum ? p.maximum : value);
}

void resetTuneParameters() {
    evalParameters = defaultEvalParameters;
    pieceSquareTable = buildPieceSquareTable(evalParameters);
    searchParameters = DEFAULT_SEARCH_PARAMETERS;
}

int runSpsaCommand(int argc, char**) {
    if (argc > 0) {
        std::fprintf(stderr, "usage: valcor spsa\n");
        return 2;
    }
    for (const TuneParameter& p : tuneParameters()) {
        std::printf("%s, int, %d, %d, %d, %g, %g\n", p.name.c_str(), p.defaultValue, p.minimum,
                    p.maximum, p.cEnd, p.rEnd);
    }
    return 0;
}

#else

void setTuneValue(std::size_t, int) {}

void resetTuneParameters() {}

int runSpsaCommand(int, char**) {
    std::fprintf(stderr,
                 "valcor spsa: this build has no tuning parameters; build with make TUNE=1 "
                 "(or cmake -DVALCOR_TUNE=ON)\n");
    return 2;
}

#endif
