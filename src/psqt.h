// SPDX-License-Identifier: GPL-3.0-or-later
// The piece-square table, built from the weights' piece-square lines and
// extras (weights.h). The compiler computes it, so the board can keep its
// running sums from the first piece it puts down.
#pragma once

#include <array>
#include <cstdint>

#include "bitboard.h"
#include "weights.h"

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
