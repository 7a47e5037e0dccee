// SPDX-License-Identifier: GPL-3.0-or-later
#include "bitboard.h"

// The constant tables are computed by the compiler from their definitions,
// so they sit in read-only data and cost nothing at start-up.

namespace {

// With complement set, each entry keeps all squares but one, so an AND with it removes that
// square. The shift must start from a 64-bit 1, as sq runs up to 63.
constexpr std::array<u64, 64> makeSquareBits(bool complement) {
    std::array<u64, 64> t{};
    for (int sq = 0; sq < 64; ++sq) t[sq] = complement ? ~(1ull << sq) : (1ull << sq);
    return t;
}

constexpr Table2<u8, 64, 8> makeFirstRankAttacks() {
    Table2<u8, 64, 8> t{};
    for (int occ = 0; occ < 64; ++occ) {
        int line = occ << 1;  // bit j of occ stands for file j + 1
        for (int file = 0; file < 8; ++file) {
            int set = 0;
            for (int f = file + 1; f < 8; ++f) {
                // Added before the blocker test, so the blocker's own square belongs to the set;
                // the table cannot tell whose piece stands there.
                set |= 1 << f;
                if (line & (1 << f)) break;
            }
            for (int f = file - 1; f >= 0; --f) {
                set |= 1 << f;
                if (line & (1 << f)) break;
            }
            t[occ][file] = static_cast<u8>(set);
        }
    }
    return t;
}

// Sign 1 keeps squares whose rank and file differences are equal, sign -1 those where they are
// opposite. The square itself passes as 0 == 0.
constexpr std::array<u64, 64> makeDiagonalMasks(int sign) {
    std::array<u64, 64> t{};
    for (int sq = 0; sq < 64; ++sq) {
        for (int to = 0; to < 64; ++to) {
            int dr = (to >> 3) - (sq >> 3);
            int df = (to & 7) - (sq & 7);
            if (dr == sign * df) t[sq] |= 1ull << to;
        }
    }
    return t;
}

// The multiplication copies the row's byte to all eight ranks without carries. A diagonal meets a
// file at most once, so masking the result with it leaves one square for each attacked file on it.
constexpr Table2<u64, 64, 8> makeFillUp(const Table2<u8, 64, 8>& rank) {
    Table2<u64, 64, 8> t{};
    for (int occ = 0; occ < 64; ++occ)
        for (int f = 0; f < 8; ++f) t[occ][f] = rank[occ][f] * 0x0101010101010101ull;
    return t;
}

// Place i on this line is rank 7 - i, matching the bit order of fileIndex, so rank r looks up
// place 7 - r. Example: occ 0 and r 0 read 0x7F, whose bits 0 to 6 become squares 56 down to 8.
constexpr Table2<u64, 64, 8> makeAFile(const Table2<u8, 64, 8>& rank) {
    Table2<u64, 64, 8> t{};
    for (int occ = 0; occ < 64; ++occ) {
        for (int r = 0; r < 8; ++r) {
            int a = rank[occ][7 - r];
            for (int i = 0; i < 8; ++i)
                if (a & (1 << i)) t[occ][r] |= 1ull << (8 * (7 - i));
        }
    }
    return t;
}

// The builders below need a constexpr table: an array that is merely const cannot be read in a
// constant expression.
constexpr Table2<u8, 64, 8> firstRankTable = makeFirstRankAttacks();

// Each round clears the lowest set bit, so 0x0E takes three rounds. The header's popCount is not
// constexpr and cannot serve here.
constexpr int bitCount(u64 set) {
    int n = 0;
    for (; set; set &= set - 1) ++n;
    return n;
}

constexpr Table2<u8, 64, 8> makeLineCounts(const Table2<u8, 64, 8>& rank) {
    Table2<u8, 64, 8> t{};
    for (int occ = 0; occ < 64; ++occ)
        for (int i = 0; i < 8; ++i) t[occ][i] = static_cast<u8>(bitCount(rank[occ][i]));
    return t;
}

// A diagonal holds each of its files once, so its count is the number of
// attacked files of the first-rank row that the diagonal crosses.
constexpr Table2<u8, 64, 64> makeDiagonalCounts(const Table2<u8, 64, 8>& rank, int sign) {
    Table2<u8, 64, 64> t{};
    for (int sq = 0; sq < 64; ++sq) {
        // For a2 (square 8) and sign 1 the diagonal ends on g8, so files becomes 0x7F. With occ 0
        // the row 0xFE is cut to 0x7E, a count of 6.
        int files = 0;
        for (int to = 0; to < 64; ++to)
            if ((to >> 3) - (sq >> 3) == sign * ((to & 7) - (sq & 7))) files |= 1 << (to & 7);
        for (int occ = 0; occ < 64; ++occ)
            t[sq][occ] = static_cast<u8>(bitCount(static_cast<u64>(rank[occ][sq & 7] & files)));
    }
    return t;
}

// File and rank are tested apart because a bare square number would wrap: one step right of h4
// (31) is 32, which is a5.
constexpr bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

struct Step {
    int df, dr;
};

constexpr u64 stepTargets(int sq, const Step* steps, int count) {
    u64 set = 0;
    for (int i = 0; i < count; ++i) {
        int f = (sq & 7) + steps[i].df;
        int r = (sq >> 3) + steps[i].dr;
        if (onBoard(f, r)) set |= 1ull << (r * 8 + f);
    }
    return set;
}

// Rays run to the board's edge regardless of pieces. A direction of {0, 0} would never leave the
// board and the loop would not end.
constexpr u64 rayTargets(int sq, const Step* dirs, int count) {
    u64 set = 0;
    for (int i = 0; i < count; ++i) {
        int f = (sq & 7) + dirs[i].df;
        int r = (sq >> 3) + dirs[i].dr;
        while (onBoard(f, r)) {
            set |= 1ull << (r * 8 + f);
            f += dirs[i].df;
            r += dirs[i].dr;
        }
    }
    return set;
}

constexpr Step KNIGHT_STEPS[8] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr Step KING_STEPS[8] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr Step ROOK_DIRS[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr Step BISHOP_DIRS[4] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Row 0 is never written, so NO_PIECE reaches nothing.
constexpr Table2<u64, 8, 64> makeEmptyBoardAttacks() {
    Table2<u64, 8, 64> t{};
    for (int sq = 0; sq < 64; ++sq) {
        int file = sq & 7, rank = sq >> 3;
        u64 black = 0, white = 0;
        // The rank test keeps the shift from going negative, and the file tests stop wrapping:
        // from a3 (16), sq - 9 would be h1.
        if (rank > 0) {
            if (file > 0) black |= 1ull << (sq - 9);
            if (file < 7) black |= 1ull << (sq - 7);
        }
        if (rank < 7) {
            if (file > 0) white |= 1ull << (sq + 7);
            if (file < 7) white |= 1ull << (sq + 9);
        }
        t[1][sq] = black;
        t[7][sq] = white;
        t[2][sq] = stepTargets(sq, KNIGHT_STEPS, 8);
        t[3][sq] = rayTargets(sq, BISHOP_DIRS, 4);
        t[4][sq] = rayTargets(sq, ROOK_DIRS, 4);
        t[5][sq] = t[3][sq] | t[4][sq];
        t[6][sq] = stepTargets(sq, KING_STEPS, 8);
    }
    return t;
}

// Walks each of the eight directions from every square.
constexpr Table2<u64, 64, 64> makeBetweenSquares() {
    // Squares on no common line, neighbours and a square paired with itself all read as zero, so
    // an empty entry does not prove that two squares are aligned.
    Table2<u64, 64, 64> t{};
    for (int a = 0; a < 64; ++a) {
        for (int set = 0; set < 2; ++set) {
            const Step* dirs = set == 0 ? ROOK_DIRS : BISHOP_DIRS;
            for (int i = 0; i < 4; ++i) {
                u64 path = 0;
                int f = (a & 7) + dirs[i].df, r = (a >> 3) + dirs[i].dr;
                while (onBoard(f, r)) {
                    // Stored before this square joins the path, which keeps the far end out. From
                    // a1 along the diagonal, b2 gets 0, c3 gets b2, and d4 gets b2 and c3.
                    t[a][r * 8 + f] = path;
                    path |= 1ull << (r * 8 + f);
                    f += dirs[i].df;
                    r += dirs[i].dr;
                }
            }
        }
    }
    return t;
}

}  // namespace

extern const std::array<u64, 64> squareBit = makeSquareBits(false);
extern const std::array<u64, 64> squareClear = makeSquareBits(true);
// Indexed by the top five bits of an isolated bit times DEBRUIJN_MULTIPLIER, so the two must
// change together. Bit 0 gives index 1, which holds 0; bit 1 gives index 3, which holds 1. Index 0
// serves bit 31 and also a zero input, which is why popping an empty set yields 63.
extern const std::array<int, 32> debruijnIndex = {31, 0,  9,  1,  10, 20, 13, 2,  7,  11, 21,
                                                  23, 17, 14, 3,  25, 30, 8,  19, 12, 6,  22,
                                                  16, 24, 29, 18, 5,  15, 28, 4,  27, 26};
extern const Table2<u8, 64, 8> firstRankAttacks = firstRankTable;
extern const std::array<u64, 64> diagonalMask = makeDiagonalMasks(1);
extern const std::array<u64, 64> antidiagMask = makeDiagonalMasks(-1);
extern const Table2<u64, 64, 8> fillUpAttacks = makeFillUp(firstRankTable);
extern const Table2<u64, 64, 8> aFileAttacks = makeAFile(firstRankTable);
extern const Table2<u8, 64, 8> lineAttackCount = makeLineCounts(firstRankTable);
extern const Table2<u8, 64, 64> diagonalAttackCount = makeDiagonalCounts(firstRankTable, 1);
extern const Table2<u8, 64, 64> antidiagAttackCount = makeDiagonalCounts(firstRankTable, -1);

extern const Table2<u64, 8, 64> emptyBoardAttacks = makeEmptyBoardAttacks();
extern const Table2<u64, 64, 64> betweenSquares = makeBetweenSquares();
