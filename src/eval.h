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

// The pawn-only part of the pawn term: it depends on nothing but the two
// pawn sets, so it is kept in a small cache keyed by both sets in full and
// is never mistaken for another structure's. The entry holds counts, not
// weighted scores, so that it stays right when the weights change (the
// tuning build sets them from options). Each search thread has its own cache (a
// PawnCache of its worker), so no thread-local storage is needed: some
// systems emulate it slowly.
struct alignas(64) PawnStructure {
    u64 white, black;              // the key; both empty marks an unused entry
    u64 passed[2];
    u64 rear[2];                   // the squares behind each side's own pawns
    // Backward, doubled, isolated and foremost non-passed pawns, White's
    // count minus Black's.
    std::int8_t backward, doubled, isolated, front;
    std::int8_t undoubled[2];      // no file with two own pawns
    // Each king's shelter depends only on its square and the pawns, so the
    // entry keeps it for the square it was last worked out for (-1: none).
    std::int8_t shelterKing[2];
    std::int8_t shelter[2];
    std::int8_t kingFileOpen[2];   // no pawn of either colour on the king's file
};

constexpr int PAWN_CACHE_BITS = 12;
struct PawnCache {
    PawnStructure entries[1 << PAWN_CACHE_BITS];
};

// Full evaluation in centipawns from the side to move's point of view; the
// record receives the terms.
int evaluate(const Position& pos, EvalState& record);
int evaluate(const Position& pos);
// The search's evaluation, with the pawn cache of its thread.
int evaluate(const Position& pos, PawnCache& cache);

// Material and pair bonuses only, blended by phase; side to move's view.
int evaluateMaterial(const Position& pos);
