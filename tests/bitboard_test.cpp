// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "bitboard.h"
#include "position.h"

namespace {

// Deterministic occupancies for the lookup checks.
u64 nextRandom(u64& state) {
    // Each step xors the state with a shifted copy of itself, so a zero state would stay zero;
    // both tests that draw from it seed it with a non-zero constant. The reference carries the
    // state to the next call.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Slow reference for the table lookups. The walk starts one step away from sq, so sq itself is
// never in the set, and file and rank are bounded separately, so it cannot wrap round a board
// edge. At least one of df and dr must be non-zero, or the walk would not move.
u64 rayWalk(int sq, u64 occ, int df, int dr) {
    u64 set = 0;
    int f = (sq & 7) + df, r = (sq >> 3) + dr;
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
        set |= 1ull << (r * 8 + f);
        // The break follows the insertion, so the first occupied square counts as attacked
        // whatever stands there. From e4 (28) going right with f4 (29) occupied, the set is just
        // f4.
        if (occ & (1ull << (r * 8 + f))) break;
        f += df;
        r += dr;
    }
    return set;
}

u64 bits(std::initializer_list<int> squares) {
    u64 set = 0;
    for (int s : squares) set |= 1ull << s;
    return set;
}

// gtest runs SetUpTestSuite once before the first test of this suite, so a Position has been
// constructed before these tests read the tables. The object itself is not used.
struct Tables : ::testing::Test {
    static void SetUpTestSuite() { Position built; (void)built; }
};

}  // namespace

TEST(BitPrimitives, PopLowestBitWorksAcrossBothHalves) {
    u64 set = 0x8000000000000000ull;
    EXPECT_EQ(popLowestBit(set), 63);
    EXPECT_EQ(set, 0u);
    set = 0x0000000100000001ull;
    EXPECT_EQ(popLowestBit(set), 0);
    EXPECT_EQ(popLowestBit(set), 32);
    EXPECT_EQ(set, 0u);

    u64 state = 0x9E3779B97F4A7C15ull;
    for (int round = 0; round < 200; ++round) {
        // Anding two draws leaves about a quarter of the bits set. The order in which the two
        // calls run does not matter, because the result is symmetric.
        u64 x = nextRandom(state) & nextRandom(state);
        u64 copy = x;
        // Starting at -1 lets square 0 pass the strict comparison. Strictly rising squares rule
        // out repeats, so a count equal to the population shows that every set bit was popped
        // once.
        int last = -1, count = 0;
        while (copy) {
            int sq = popLowestBit(copy);
            ASSERT_GT(sq, last);
            ASSERT_TRUE(x & (1ull << sq));
            last = sq;
            ++count;
        }
        EXPECT_EQ(count, popCount(x));
        EXPECT_EQ(count, __builtin_popcountll(x));
    }
    EXPECT_EQ(popCount(0xFFFFFFFFFFFFFFFFull), 64);
    EXPECT_EQ(popCount(0), 0);
}

// Multiplying by 1 << i shifts the multiplier left by i, and the top five bits of the 32-bit
// product pick one of 32 table slots. That slot must hold i again.
TEST(BitPrimitives, DeBruijnTableInvertsTheMultiplier) {
    for (int i = 0; i < 32; ++i) {
        u32 b = 1u << i;
        EXPECT_EQ(debruijnIndex[(b * DEBRUIJN_MULTIPLIER) >> 27], i);
    }
}

TEST_F(Tables, SlidingLookupsMatchARayWalk) {
    u64 state = 0x1234567887654321ull;
    for (int sq = 0; sq < 64; ++sq) {
        for (int round = 0; round < 300; ++round) {
            u64 occ = nextRandom(state);
            // The rounds cycle through occupancies with about a half, a quarter and an eighth of
            // the squares filled, so both short and long rays get compared.
            if (round % 3 == 1) occ &= nextRandom(state);
            if (round % 3 == 2) occ &= nextRandom(state) & nextRandom(state);
            ASSERT_EQ(rankAttacks(occ, sq), rayWalk(sq, occ, 1, 0) | rayWalk(sq, occ, -1, 0)) << sq;
            ASSERT_EQ(fileAttacks(occ, sq), rayWalk(sq, occ, 0, 1) | rayWalk(sq, occ, 0, -1)) << sq;
            ASSERT_EQ(diagonalAttacks(occ, sq), rayWalk(sq, occ, 1, 1) | rayWalk(sq, occ, -1, -1)) << sq;
            ASSERT_EQ(antiDiagonalAttacks(occ, sq), rayWalk(sq, occ, 1, -1) | rayWalk(sq, occ, -1, 1)) << sq;
            // The counts read without a set are the sizes of the walked sets.
            const u64 rook = rayWalk(sq, occ, 1, 0) | rayWalk(sq, occ, -1, 0) |
                             rayWalk(sq, occ, 0, 1) | rayWalk(sq, occ, 0, -1);
            const u64 bishop = rayWalk(sq, occ, 1, 1) | rayWalk(sq, occ, -1, -1) |
                               rayWalk(sq, occ, 1, -1) | rayWalk(sq, occ, -1, 1);
            ASSERT_EQ(rookAttackCount(occ, sq), __builtin_popcountll(rook)) << sq;
            ASSERT_EQ(bishopAttackCount(occ, sq), __builtin_popcountll(bishop)) << sq;
        }
    }
}

TEST_F(Tables, NamedLookupCases) {
    // A square is file + 8 * rank, both counted from 0: e4 is 4 + 8 * 3 = 28.
    const int a1 = 0, h1 = 7, e4 = 28, d4 = 27, f4 = 29, a5 = 32, a8 = 56, a4 = 24;
    EXPECT_EQ(rankAttacks(0, e4), 0xFFull << 24 & ~(1ull << e4));
    EXPECT_EQ(rankAttacks(bits({d4, f4}), e4), bits({d4, f4}));
    EXPECT_EQ(fileAttacks(bits({a5}), a1), bits({8, 16, 24, 32}));
    EXPECT_EQ(fileAttacks(bits({a4}), a8), bits({48, 40, 32, 24}));
    // h1 is the only square of its diagonal in the a1-h8 direction, so nothing is left to attack.
    EXPECT_EQ(diagonalAttacks(0, h1), 0u);
    EXPECT_EQ(antiDiagonalAttacks(0, h1), bits({14, 21, 28, 35, 42, 49, 56}));
    // Whether the slider's own square is in the occupancy does not matter.
    EXPECT_EQ(rankAttacks(bits({e4}), e4), rankAttacks(0, e4));
}

TEST_F(Tables, FirstRankRowsAndLineTables) {
    // The first index holds the six inner squares of the rank, b to h's neighbour g. Index 1 means
    // only b is occupied: from a the row gives 0x02 (b alone), from c 0xfa (b and d to h, with a
    // hidden behind b). The edge squares need no index bit, since a ray ends there anyway.
    const u8 occ0[8] = {0xfe, 0xfd, 0xfb, 0xf7, 0xef, 0xdf, 0xbf, 0x7f};
    const u8 occ1[8] = {0x02, 0xfd, 0xfa, 0xf6, 0xee, 0xde, 0xbe, 0x7e};
    const u8 occ63[8] = {0x02, 0x05, 0x0a, 0x14, 0x28, 0x50, 0xa0, 0x40};
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(firstRankAttacks[0][f], occ0[f]);
        EXPECT_EQ(firstRankAttacks[1][f], occ1[f]);
        EXPECT_EQ(firstRankAttacks[63][f], occ63[f]);
        // The multiplication copies the row's byte into all eight ranks.
        EXPECT_EQ(fillUpAttacks[1][f], occ1[f] * 0x0101010101010101ull);
    }
    // From a1 the set ends on a7 (48), so the lowest index bit stands for a7 here.
    EXPECT_EQ(aFileAttacks[1][0], bits({8, 16, 24, 32, 40, 48}));
    EXPECT_EQ(diagonalMask[0], 0x8040201008040201ull);
    EXPECT_EQ(antidiagMask[7], 0x0102040810204080ull);
}

TEST_F(Tables, EmptyBoardAttacks) {
    for (int f = 0; f < 8; ++f) {
        // Row 1 takes down the board and row 7 up it, so each has no target on the last rank it
        // can reach.
        EXPECT_EQ(emptyBoardAttacks[1][f], 0u);
        EXPECT_EQ(emptyBoardAttacks[7][56 + f], 0u);
    }
    EXPECT_EQ(emptyBoardAttacks[2][0], bits({17, 10}));
    EXPECT_EQ(emptyBoardAttacks[6][0], bits({1, 8, 9}));
    EXPECT_EQ(emptyBoardAttacks[3][8], bits({1, 17, 26, 35, 44, 53, 62}));
    EXPECT_EQ(emptyBoardAttacks[7][8], bits({17}));   // a2 pawn takes only towards b3
    EXPECT_EQ(emptyBoardAttacks[1][15], bits({6}));   // h2 black pawn takes only g1
    for (int sq = 0; sq < 64; ++sq) {
        EXPECT_EQ(emptyBoardAttacks[5][sq], emptyBoardAttacks[3][sq] | emptyBoardAttacks[4][sq]);
        // A rook on an empty board sees seven squares on its file and seven on its rank, wherever
        // it stands.
        EXPECT_EQ(popCount(emptyBoardAttacks[4][sq]), 14);
    }
    // Both end squares are left out, so neighbours and a square paired with itself give the empty
    // set.
    EXPECT_EQ(betweenSquares[0][7], bits({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(betweenSquares[0][63], bits({9, 18, 27, 36, 45, 54}));
    EXPECT_EQ(betweenSquares[0][17], 0u);   // a knight's step shares no line
    EXPECT_EQ(betweenSquares[0][1], 0u);
    EXPECT_EQ(betweenSquares[5][5], 0u);
}

TEST_F(Tables, PrinterWritesTheTablesAsSource) {
    std::FILE* tool = popen(VALCOR_TABLE_PRINTER, "r");
    ASSERT_NE(tool, nullptr);
    std::string s;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, tool)) s.append(chunk, n);
    // The output has been read to its end by now, so the tool is not cut off while writing, and a
    // status of 0 means that it exited normally.
    EXPECT_EQ(pclose(tool), 0);
    // rfind with position 0 can match only at the start, so this checks how the output begins.
    EXPECT_EQ(s.rfind("const u64 diagonalMask[64] = { \n\t 0x8040201008040201ull,\n", 0), 0u);
    EXPECT_NE(s.find("const u8 firstRankAttacks[64][8] = { // [occ64][file] \n\t{  // occ == 0 \n"
                     "0xfe,0xfd,0xfb,0xf7,0xef,0xdf,0xbf,0x7f,\t},\n"),
              std::string::npos);
    EXPECT_NE(s.find("const u64 aFileAttacks[64][8]"), std::string::npos);
}
