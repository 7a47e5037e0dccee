// SPDX-License-Identifier: GPL-3.0-or-later
// The piece-square table built from the weight block.
#include <gtest/gtest.h>

#include "position.h"
#include "psqt.h"
#include "weights.h"

namespace {

// Checks the piece-square table, indexed by phase, piece code and square, in three ways: against
// fixed values, by the symmetry between the colours, and against a fresh build from the weights.
// The tests share the global table and only read it, so their order does not matter. Squares count
// from a1 = 0 along the ranks, so "d4" becomes 3 + 8 * 3 = 27; names are not validated.
int sq(const char* name) { return (name[0] - 'a') + 8 * (name[1] - '1'); }

// ---------------------------------------------------------------------------
// Piece-square table

struct TableValue {
    int phase;
    int code;   // kind + 7 x colour
    const char* square;
    int value;
};

TEST(PieceSquareTable, MatchesHandComputedEntries) {
    // The last two rows are black pieces and mirror white rows: the knight on d5 negates the 34 on
    // d4.
    const TableValue cases[] = {
        {0, KNIGHT, "d4", 34}, {0, KNIGHT, "a1", -30}, {0, BISHOP, "a1", 13},
        {0, BISHOP, "b2", 11}, {0, BISHOP, "h8", 27},  {0, ROOK, "a7", 7},
        {0, QUEEN, "d4", 18},  {0, KING, "a1", 24},    {0, KING, "g1", 18},
        {0, KING, "d4", -48},  {0, PAWN, "a2", -20},   {0, PAWN, "d2", -2},
        {0, PAWN, "e4", 1},    {1, KNIGHT, "d4", 20},  {1, BISHOP, "a1", -33},
        {1, ROOK, "a1", 15},   {1, QUEEN, "h8", 17},   {1, KING, "d4", 24},
        {1, PAWN, "e4", -7},   {1, PAWN, "a7", 11},    {0, KNIGHT + 7, "d5", -34},
        {0, KING + 7, "g8", -18},
    };
    for (const TableValue& c : cases)
        EXPECT_EQ(pieceSquareTable[c.phase][c.code][sq(c.square)], c.value)
            << "phase " << c.phase << " code " << c.code << " on " << c.square;
}

TEST(PieceSquareTable, BlackIsTheNegatedMirrorAndUnusedCodesStayZero) {
    for (int phase = 0; phase < 2; ++phase) {
        for (int s = 0; s < 64; ++s) {
            EXPECT_EQ(pieceSquareTable[phase][0][s], 0);
            EXPECT_EQ(pieceSquareTable[phase][7][s], 0);
            // XOR with 56 flips the rank and keeps the file, so d4 (27) pairs with d5 (35).
            for (int kind = PAWN; kind <= KING; ++kind)
                ASSERT_EQ(pieceSquareTable[phase][kind + 7][s ^ 56], -pieceSquareTable[phase][kind][s])
                    << "phase " << phase << " kind " << kind << " square " << s;
        }
    }
}

TEST(PieceSquareTable, RebuildingGivesTheSameTableAndTheStartSumsAreZero) {
    // The board's running sums use the table from the first piece put down.
    Position pos;
    EXPECT_TRUE(buildPieceSquareTable(evalParameters) == pieceSquareTable);
    // White and black start on mirrored squares, so their negated entries cancel in pairs.
    EXPECT_EQ(pos.pstMg, 0);
    EXPECT_EQ(pos.pstEg, 0);
}

}  // namespace
