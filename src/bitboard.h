// SPDX-License-Identifier: GPL-3.0-or-later
// Bit primitives on square sets and the attack tables.
//
// A u64 is a set of squares, bit n for square n (a1 = 0, h1 = 7, h8 = 63).
// Every primitive works on the two 32-bit halves with 32-bit multiplies
// only, so the i386 build is as quick as the x86-64 one and both compute
// exactly the same.
#pragma once

#include <array>
#include <cstdint>

using u64 = std::uint64_t;
using u32 = std::uint32_t;
using u8 = std::uint8_t;

// ---------------------------------------------------------------------------
// Codes. Squares 0..63 (a1 = 0, b1 = 1, ..., h8 = 63); colours 0 white,
// 1 black; kinds 0 none, 1 pawn .. 6 king. The board holds kind + 8 x colour.

constexpr int WHITE = 0;
constexpr int BLACK = 1;

constexpr int NO_PIECE = 0;
constexpr int PAWN = 1;
constexpr int KNIGHT = 2;
constexpr int BISHOP = 3;
constexpr int ROOK = 4;
constexpr int QUEEN = 5;
constexpr int KING = 6;

constexpr int fileOf(int square) { return square & 7; }
constexpr int rankOf(int square) { return square >> 3; }
constexpr int pieceCode(int kind, int colour) { return kind + 8 * colour; }
constexpr int codeKind(int code) { return code & 7; }
constexpr int codeColour(int code) { return code >> 3; }

// ---------------------------------------------------------------------------
// Single-square masks and bit operations

template <typename T, std::size_t N, std::size_t M>
using Table2 = std::array<std::array<T, M>, N>;

extern const std::array<u64, 64> squareBit;
extern const std::array<u64, 64> squareClear;
extern const std::array<int, 32> debruijnIndex;

constexpr u32 DEBRUIJN_MULTIPLIER = 0x0E89B2BEu;

inline u32 lowHalf(u64 set) { return static_cast<u32>(set); }
inline u32 highHalf(u64 set) { return static_cast<u32>(set >> 32); }
inline u64 joinHalves(u32 low, u32 high) { return (static_cast<u64>(high) << 32) | low; }

// Removes the lowest square from the set and returns it. An empty set
// yields 63 and stays empty; callers only pop non-empty sets.
inline int popLowestBit(u64& set) {
#if defined(__x86_64__) || defined(__aarch64__)
    // One bit-scan instruction on 64-bit processors; the same answers,
    // the empty set included.
    int sq = __builtin_ctzll(set | 0x8000000000000000ull);
    set &= set - 1;
    return sq;
#else
    u32 low = lowHalf(set);
    if (low != 0) {
        u32 b = low & (0u - low);
        set ^= b;
        return debruijnIndex[(b * DEBRUIJN_MULTIPLIER) >> 27];
    }
    u32 high = highHalf(set);
    u32 b = high & (0u - high);
    set ^= static_cast<u64>(b) << 32;
    return debruijnIndex[(b * DEBRUIJN_MULTIPLIER) >> 27] + 32;
#endif
}

// The lowest square of a non-empty set, leaving the set alone.
inline int lowestBit(u64 set) { return popLowestBit(set); }

inline int popCount(u64 x) {
#if defined(__POPCNT__) || defined(__aarch64__)
    // Builds for processors with the instruction (-mpopcnt, -march=...) use
    // it, as does every 64-bit ARM (its vector count); the default x86 build
    // cannot assume it and counts with the bit sums.
    return __builtin_popcountll(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
#if defined(__x86_64__)
    // One 64-bit multiply adds up the eight byte counts.
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#else
    u32 y = highHalf(x) + lowHalf(x);
    y = (y & 0x0F0F0F0Fu) + ((y >> 4) & 0x0F0F0F0Fu);
    y = (y & 0xFFFFu) + (y >> 16);
    return static_cast<int>((y & 0xFFu) + (y >> 8));
#endif
#endif
}

constexpr u64 FILE_A = 0x0101010101010101ull;
constexpr u64 FILE_H = 0x8080808080808080ull;
constexpr u64 RANK_1 = 0x00000000000000FFull;
constexpr u64 RANK_8 = 0xFF00000000000000ull;

// ---------------------------------------------------------------------------
// Sliding attacks: the six inner occupancy bits of a line index a table of
// the attacked squares of one line of eight.

extern const Table2<u8, 64, 8> firstRankAttacks;  // [occupancy of b..g][file]
extern const std::array<u64, 64> diagonalMask;     // a1-h8 direction, square included
extern const std::array<u64, 64> antidiagMask;     // h1-a8 direction, square included
extern const Table2<u64, 64, 8> fillUpAttacks;     // firstRankAttacks on every rank
extern const Table2<u64, 64, 8> aFileAttacks;      // [occ][rank], the line read downwards

// Attack counts: popCount of the line's attack set, read from the same
// occupancy index without building the set. [occupancy][place on the line]
// for ranks and files (a file is read downwards, so its place is 7 - rank);
// [square][occupancy] for the diagonals, whose length depends on the square.
extern const Table2<u8, 64, 8> lineAttackCount;
extern const Table2<u8, 64, 64> diagonalAttackCount;
extern const Table2<u8, 64, 64> antidiagAttackCount;

// The occupancy index of a line: its six inner squares as a number 0..63.
#if defined(__x86_64__) || defined(__aarch64__)
// On 64-bit processors each index takes one 64-bit multiply at most; the
// indices, the tables and the answers are the same as on the 32-bit path.

inline u32 rankIndex(u64 occ, int square) {
    return static_cast<u32>(occ >> ((square & 56) + 1)) & 63;
}

inline u32 fileIndex(u64 occ, int square) {
    u64 column = (occ >> (square & 7)) & FILE_A;
    return static_cast<u32>((column * 0x0080402010080400ull) >> 58);
}

inline u32 lineIndex(u64 occ, u64 mask) {
    return static_cast<u32>(((occ & mask) * 0x0202020202020202ull) >> 58);
}

inline u64 rankAttacks(u64 occ, int square) {
    return static_cast<u64>(firstRankAttacks[rankIndex(occ, square)][square & 7]) << (square & 56);
}

inline u64 fileAttacks(u64 occ, int square) {
    return aFileAttacks[fileIndex(occ, square)][square >> 3] << (square & 7);
}

inline u64 lineAttacks(u64 occ, int square, u64 mask) {
    return mask & fillUpAttacks[lineIndex(occ, mask)][square & 7];
}

#else

inline u32 rankIndex(u64 occ, int square) {
    // The rank lives entirely in one half: shift within that half only.
    u32 half = (square < 32) ? lowHalf(occ) : highHalf(occ);
    return (half >> ((square & 24) + 1)) & 63;
}

inline u32 fileIndex(u64 occ, int square) {
    int file = square & 7;
    u32 lo = (lowHalf(occ) >> file) & 0x01010101u;
    u32 hi = (highHalf(occ) >> file) & 0x01010101u;
    u32 x = hi + (lo << 4);
    return (x * 0x10080402u) >> 26;
}

inline u32 lineIndex(u64 occ, u64 mask) {
    u64 x = occ & mask;
    u32 y = highHalf(x) + lowHalf(x);
    return (y * 0x02020202u) >> 26;
}

inline u64 rankAttacks(u64 occ, int square) {
    int rank = square >> 3;
    u32 line = static_cast<u32>(firstRankAttacks[rankIndex(occ, square)][square & 7]) << (8 * (rank & 3));
    return (rank < 4) ? static_cast<u64>(line) : (static_cast<u64>(line) << 32);
}

inline u64 fileAttacks(u64 occ, int square) {
    int file = square & 7;
    int rank = square >> 3;
    u32 a = firstRankAttacks[fileIndex(occ, square)][7 - rank];
    u32 y = a * 0x08040201u;
    u32 resultLow = (y & 0x80808080u) >> (7 - file);
    u32 resultHigh = ((y << 4) & 0x80808080u) >> (7 - file);
    return joinHalves(resultLow, resultHigh);
}

inline u64 lineAttacks(u64 occ, int square, u64 mask) {
    u32 f = static_cast<u32>(firstRankAttacks[lineIndex(occ, mask)][square & 7]) * 0x01010101u;
    return mask & joinHalves(f, f);
}

#endif

inline u64 diagonalAttacks(u64 occ, int square) {
    return lineAttacks(occ, square, diagonalMask[square]);
}

inline u64 antiDiagonalAttacks(u64 occ, int square) {
    return lineAttacks(occ, square, antidiagMask[square]);
}

inline u64 rookAttacks(u64 occ, int square) {
    return rankAttacks(occ, square) | fileAttacks(occ, square);
}

inline u64 bishopAttacks(u64 occ, int square) {
    return diagonalAttacks(occ, square) | antiDiagonalAttacks(occ, square);
}

// popCount(rookAttacks(occ, square)) and popCount(bishopAttacks(occ,
// square)), for mobility counts that need no set.
inline int rookAttackCount(u64 occ, int square) {
    return lineAttackCount[rankIndex(occ, square)][square & 7] +
           lineAttackCount[fileIndex(occ, square)][7 - (square >> 3)];
}

inline int bishopAttackCount(u64 occ, int square) {
    return diagonalAttackCount[square][lineIndex(occ, diagonalMask[square])] +
           antidiagAttackCount[square][lineIndex(occ, antidiagMask[square])];
}

// ---------------------------------------------------------------------------
// Empty-board attacks by kind: [1] black pawn captures, [2] knight, [3]
// bishop rays, [4] rook rays, [5] queen rays, [6] king, [7] white pawn
// captures. The two pawn entries sit at 1 and 7 so that one lookup by kind
// answers "could a piece of this kind on s reach t".
extern const Table2<u64, 8, 64> emptyBoardAttacks;

// Squares strictly between two squares on a common line, else empty.
extern const Table2<u64, 64, 64> betweenSquares;
