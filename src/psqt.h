// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation's weights and the piece-square table built from them.
//
// 153 signed 16-bit weights, pairs stored middle game first, end game second;
// the definition in psqt.cpp names what every index means. The table is
// computed by the compiler, so the board can keep its running sums from the
// first piece it puts down.
#pragma once

#include <array>
#include <cstdint>

#include "bitboard.h"

constexpr int EVAL_PARAMETER_COUNT = 153;
// The weight block as written in psqt.cpp.
extern const std::array<std::int16_t, EVAL_PARAMETER_COUNT> defaultEvalParameters;
// The weights the evaluation reads: the weight block itself, except in the
// tuning build (VALCOR_TUNE), where UCI options change them (tune.h).
#ifdef VALCOR_TUNE
extern std::array<std::int16_t, EVAL_PARAMETER_COUNT> evalParameters;
#else
extern const std::array<std::int16_t, EVAL_PARAMETER_COUNT> evalParameters;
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

// Piece-square table: [phase 0 middle game / 1 end game][kind + 7 x colour][square].
// White-positive: black entries are already negated, so a sum over the whole
// board is White's total minus Black's.
using PieceSquareTable = std::array<std::array<std::array<std::int8_t, 64>, 14>, 2>;
#ifdef VALCOR_TUNE
extern PieceSquareTable pieceSquareTable;   // rebuilt whenever a weight changes
#else
extern const PieceSquareTable pieceSquareTable;
#endif

// The table for a weight block; pieceSquareTable is this for evalParameters.
// An entry that a tuned weight pushes out of the 8-bit range stops at its
// end rather than wrapping round to the other sign.
PieceSquareTable buildPieceSquareTable(const std::array<std::int16_t, EVAL_PARAMETER_COUNT>& weights);
