// SPDX-License-Identifier: GPL-3.0-or-later
// Static evaluation: the terms over the weights of weights.h.
//
// Every term yields a (middle game, end game) pair from White's point of
// view; the driver sums the pairs, blends them by a phase of 0 (opening) to
// 15 (end game), scales opposite-coloured-bishop endings down and turns the
// result to the side to move's point of view.
#pragma once

#include <cstdint>

#include "bitboard.h"
#include "position.h"

// ---------------------------------------------------------------------------
// The evaluation's working record. It means nothing between evaluations; the
// term fields are what the "eval" command prints, so the breakdown comes from
// the very arithmetic the search uses. Piece counts are not copied here: the
// terms read the Position's own pieceCount, which make and unmake keep current.

// What decided the score before the terms ran (EvalState::ending).
constexpr int ENDING_NONE = 0;
constexpr int ENDING_BARE_KINGS = 1;       // draw
constexpr int ENDING_LONE_MINOR = 2;       // one knight or bishop, no pawns: draw
constexpr int ENDING_KING_PAWN_KING = 3;   // rule-based score, final as it stands

struct EvalState {
    std::int32_t materialMg, materialEg;
    std::int32_t kingSquares[2];
    std::int8_t phaseCounter;     // 32 - minors - 3 rooks - 6 queens, at least 0
    std::int8_t phase;            // 0 .. 15
    std::int8_t fewPieces;        // a side has at most two pieces besides pawns and king
    std::int8_t ending;           // ENDING_*, set by evaluate
    // Pawn sets, written by the pawn term and read by the piece terms.
    u64 pawnSpanFree[2];
    u64 pawnAttacks[2];
    u64 passedPawns[2];
    u64 pawnRearSpan[2];
    u64 occupied;
    std::int32_t accumMg, accumEg;
    std::int32_t pawnMg, pawnEg;
    std::int32_t rookMg, rookEg;
    std::int32_t knightMg, knightEg;
    std::int32_t bishopMg, bishopEg;
    std::int32_t queenMg, queenEg;
    std::int32_t shelterMg, shelterEg;
    std::int32_t blended;         // after the phase blend, White's view
    std::int32_t divisor;         // 16, or 31/32 for opposite-coloured bishops
};

// Full evaluation in centipawns from the side to move's point of view; the
// record receives the terms.
int evaluate(const Position& pos, EvalState& record);
int evaluate(const Position& pos);

// Material and pair bonuses only, blended by phase; side to move's view.
int evaluateMaterial(const Position& pos);
