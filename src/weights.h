// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation's weights: 153 signed 16-bit values, pairs stored middle
// game first, end game second; the block below names what every index
// means. The evaluation terms read them (eval.h), the piece-square table is
// built from them (psqt.h), the tuning build sets them (tune.h).
#pragma once

#include <array>
#include <cstdint>

constexpr int EVAL_PARAMETER_COUNT = 153;

// ---------------------------------------------------------------------------
// Weights. Where a term "subtracts" a weight, White's occurrences subtract
// it and Black's add it.

inline constexpr std::array<std::int16_t, EVAL_PARAMETER_COUNT> defaultEvalParameters = {{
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

// The weights the evaluation reads: the block above, except in the tuning
// build (VALCOR_TUNE), where UCI options change them (tune.h). Elsewhere
// they are constants, so the compiler folds each weight into its term.
#ifdef VALCOR_TUNE
extern std::array<std::int16_t, EVAL_PARAMETER_COUNT> evalParameters;
#else
inline constexpr const std::array<std::int16_t, EVAL_PARAMETER_COUNT>& evalParameters = defaultEvalParameters;
#endif

// Index of the middle-game value of each pair; the end-game value follows.
constexpr int BISHOP_PAIR = 0;
constexpr int KNIGHT_PAIR = 2;
constexpr int ROOK_PAIR = 4;
constexpr int PASSED_BLOCKED = 6;
constexpr int PASSED_RANK_SQUARED = 8;
constexpr int PASSED_BASE = 10;
constexpr int PASSED_RANK_LINEAR = 12;
constexpr int PASSED_ENEMY_KING_DISTANCE = 14;   // single end-game value
constexpr int PASSED_OWN_KING_DISTANCE = 15;     // single end-game value
constexpr int PASSED_UNSTOPPABLE = 16;           // single end-game value
constexpr int BACKWARD_PAWN = 17;
constexpr int DOUBLED_PAWN = 19;
constexpr int UNDOUBLED_WITH_BISHOP_PAIR = 21;
constexpr int UNDOUBLED_WITHOUT_BISHOP_PAIR = 23;
constexpr int ISOLATED_PAWN = 25;
constexpr int PAWN_FILE_FRONT = 27;
constexpr int KNIGHT_MOBILITY = 29;
constexpr int KNIGHT_OUTPOST = 31;
constexpr int BISHOP_MOBILITY = 33;
constexpr int QUEEN_MOBILITY = 35;
constexpr int QUEEN_SEVENTH_REACH = 37;
constexpr int QUEEN_SEVENTH = 39;
constexpr int ROOK_MOBILITY = 41;
constexpr int ROOK_OPEN_FILE = 43;
constexpr int ROOK_OPEN_FILE_KING = 45;
constexpr int ROOK_HALF_OPEN_FILE = 47;
constexpr int ROOK_HALF_OPEN_FILE_KING = 49;
constexpr int ROOK_TRAPPED = 51;
constexpr int ROOK_SEVENTH = 53;
constexpr int KING_OPEN_FILE = 55;
constexpr int KING_SHELTER = 57;
constexpr int PST_LINES = 59;                    // 8 values per kind, pawn first
constexpr int BISHOP_LONG_DIAGONAL = 107;
constexpr int KNIGHT_CORNER = 109;
constexpr int PAWN_CENTRE_D4E4 = 111;
constexpr int PAWN_CENTRE_D3E3 = 113;
constexpr int PAWN_CENTRE_C4F4 = 115;
constexpr int PAWN_CENTRE_D5E5 = 117;
constexpr int PAWN_CENTRE_C5F5 = 119;
constexpr int BISHOP_DIAGONAL_A = 121;
constexpr int BISHOP_DIAGONAL_B = 129;
constexpr int QUEEN_DIAGONAL_A = 137;
constexpr int QUEEN_DIAGONAL_B = 145;
