// SPDX-License-Identifier: GPL-3.0-or-later
#include "psqt.h"

// ---------------------------------------------------------------------------
// Weights. Where a term "subtracts" a weight, White's occurrences subtract
// it and Black's add it.

extern constexpr std::array<std::int16_t, EVAL_PARAMETER_COUNT> defaultEvalParameters = {{
    // Material pairs, for a side with exactly two of the kind.
    20, 29,     // 0-1   bishopPair
    5, -8,      // 2-3   knightPair
    -27, -22,   // 4-5   rookPair
    // Passed pawns; r is the pawn's rank counted from its own side (1..6).
    -4, -16,    // 6-7   passedBlocked: something stands on the front square
    4, 1,       // 8-9   passedRankSquared: times r^2
    -8, 2,      // 10-11 passedBase
    -6, 8,      // 12-13 passedRankLinear: times r
    4,          // 14    passedEnemyKingDistance (end game), few pieces only
    -8,         // 15    passedOwnKingDistance (end game), few pieces only
    1,          // 16    passedUnstoppable (end game): times r^3 or the escort amounts
    // Pawn structure.
    11, 8,      // 17-18 backwardPawn, subtracted
    -13, -16,   // 19-20 doubledPawn, per pawn with an own pawn ahead on its file
    9, 16,      // 21-22 undoubledWithBishopPair
    0, -3,      // 23-24 undoubledWithoutBishopPair, subtracted
    -1, 8,      // 25-26 isolatedPawn, subtracted, per isolated file
    5, 11,      // 27-28 pawnFileFront, per foremost pawn of a file that is not passed
    // Pieces.
    4, 1,       // 29-30 knightMobility
    0, 6,       // 31-32 knightOutpost
    3, 3,       // 33-34 bishopMobility
    0, 2,       // 35-36 queenMobility
    3, 1,       // 37-38 queenSeventhReach, per free line to a seventh-rank target
    3, -1,      // 39-40 queenSeventh
    1, 2,       // 41-42 rookMobility
    22, 14,     // 43-44 rookOpenFile
    18, -4,     // 45-46 rookOpenFileKing: open file beside or on the enemy king's
    10, 17,     // 47-48 rookHalfOpenFile
    5, -3,      // 49-50 rookHalfOpenFileKing
    28, 19,     // 51-52 rookTrapped, subtracted
    12, 16,     // 53-54 rookSeventh
    13, 4,      // 55-56 kingOpenFile, subtracted
    6, -2,      // 57-58 kingShelter, times the (non-positive) shelter value
    // Piece-square lines: per kind, middle game then end game, each as
    // base, file weight, rank weight, advance weight.
    -9, 3, 1, -1,     -5, -1, -1, 2,     // 59-66  pawn
    -2, 4, 4, 4,      -10, 3, 2, 5,      // 67-74  knight
    0, 0, 0, 2,       -25, 1, 1, 0,      // 75-82  bishop
    -21, 2, -4, 5,    18, 0, 1, 1,       // 83-90  rook
    -3, 1, 2, 1,      -5, 3, -1, 4,      // 91-98  queen
    0, -3, -5, -8,    0, 2, 3, 3,        // 99-106 king
    // Piece-square extras (middle game, end game).
    4, -2,      // 107-108 bishopLongDiagonal: a1-h8 and h1-a8
    -4, -2,     // 109-110 knightCorner
    1, -2,      // 111-112 pawnCentreD4E4
    -4, 2,      // 113-114 pawnCentreD3E3
    0, 0,       // 115-116 pawnCentreC4F4
    2, -4,      // 117-118 pawnCentreD5E5
    1, -1,      // 119-120 pawnCentreC5F5
    // Middle-game tables by file distance from the long diagonals, 0..7.
    1, -1, -4, 0, 3, 2, -5, 4,      // 121-128 bishopDiagonalA
    3, 3, -1, 0, 0, -1, 0, 1,       // 129-136 bishopDiagonalB
    4, 3, -1, 0, 0, -1, -7, -6,     // 137-144 queenDiagonalA
    0, 2, -1, 0, 0, -3, -2, -4,     // 145-152 queenDiagonalB
}};

// ---------------------------------------------------------------------------
// Piece-square table

namespace {

constexpr int centreProfile[8] = {-3, -1, 1, 3, 3, 1, -1, -3};

constexpr int absolute(int x) { return x < 0 ? -x : x; }

constexpr int sq(char file, char rank) { return (file - 'a') + 8 * (rank - '1'); }

// Symmetric bounds, so that a black entry is always the white one negated.
constexpr std::int8_t toEntry(int v) {
    return static_cast<std::int8_t>(v < -127 ? -127 : v > 127 ? 127 : v);
}

// Adds x to a white entry and takes it from the black entry of the mirrored
// square, so that the table stays white-positive and colour-symmetric.
constexpr void addExtra(PieceSquareTable& t, int phase, int kind, int square, int x) {
    t[phase][kind][square] = toEntry(t[phase][kind][square] + x);
    t[phase][kind + 7][square ^ 56] = toEntry(t[phase][kind + 7][square ^ 56] - x);
}

constexpr int diagonalSum(const std::array<std::int16_t, EVAL_PARAMETER_COUNT>& w, int tableA,
                          int tableB, int square) {
    const int r = square >> 3, f = square & 7;
    const int a1h8 = absolute(r - f);
    const int h1a8 = absolute(r + f - 7);
    return w[tableA + a1h8] + w[tableA + h1a8] + w[tableB + a1h8] + w[tableB + h1a8];
}

constexpr PieceSquareTable makePieceSquareTable(
    const std::array<std::int16_t, EVAL_PARAMETER_COUNT>& w) {
    PieceSquareTable t{};
    for (int phase = 0; phase < 2; ++phase) {
        for (int kind = PAWN; kind <= KING; ++kind) {
            const int line = PST_LINES + 8 * (kind - 1) + 4 * phase;
            const int base = w[line], fileWeight = w[line + 1];
            const int rankWeight = w[line + 2], advanceWeight = w[line + 3];
            for (int square = 0; square < 64; ++square) {
                const int r = square >> 3, f = square & 7;
                const int v = base + fileWeight * centreProfile[f] + rankWeight * centreProfile[r] +
                              advanceWeight * r;
                t[phase][kind][square] = toEntry(v);
                t[phase][kind + 7][square ^ 56] = toEntry(-v);
            }
        }
    }

    for (int phase = 0; phase < 2; ++phase) {
        const int corners[4] = {sq('a', '1'), sq('h', '1'), sq('a', '8'), sq('h', '8')};
        for (int corner : corners) addExtra(t, phase, KNIGHT, corner, w[KNIGHT_CORNER + phase]);
        for (int i = 0; i < 8; ++i) {
            addExtra(t, phase, BISHOP, 9 * i, w[BISHOP_LONG_DIAGONAL + phase]);
            addExtra(t, phase, BISHOP, 7 * (i + 1), w[BISHOP_LONG_DIAGONAL + phase]);
        }
        const int centre[5][3] = {
            {PAWN_CENTRE_D4E4, sq('d', '4'), sq('e', '4')},
            {PAWN_CENTRE_D3E3, sq('d', '3'), sq('e', '3')},
            {PAWN_CENTRE_C4F4, sq('c', '4'), sq('f', '4')},
            {PAWN_CENTRE_D5E5, sq('d', '5'), sq('e', '5')},
            {PAWN_CENTRE_C5F5, sq('c', '5'), sq('f', '5')},
        };
        for (const auto& c : centre) {
            addExtra(t, phase, PAWN, c[1], w[c[0] + phase]);
            addExtra(t, phase, PAWN, c[2], w[c[0] + phase]);
        }
    }

    // The diagonal-distance tables shape only the middle game.
    for (int square = 0; square < 64; ++square) {
        addExtra(t, 0, BISHOP, square, diagonalSum(w, BISHOP_DIAGONAL_A, BISHOP_DIAGONAL_B, square));
        addExtra(t, 0, QUEEN, square, diagonalSum(w, QUEEN_DIAGONAL_A, QUEEN_DIAGONAL_B, square));
    }
    return t;
}

}  // namespace

#ifdef VALCOR_TUNE
std::array<std::int16_t, EVAL_PARAMETER_COUNT> evalParameters = defaultEvalParameters;
PieceSquareTable pieceSquareTable = makePieceSquareTable(defaultEvalParameters);
#else
extern constexpr std::array<std::int16_t, EVAL_PARAMETER_COUNT> evalParameters =
    defaultEvalParameters;
extern constexpr PieceSquareTable pieceSquareTable = makePieceSquareTable(evalParameters);
#endif

PieceSquareTable buildPieceSquareTable(const std::array<std::int16_t, EVAL_PARAMETER_COUNT>& weights) {
    return makePieceSquareTable(weights);
}
