// SPDX-License-Identifier: GPL-3.0-or-later
#include "psqt.h"

// ---------------------------------------------------------------------------
// Piece-square table

namespace {

// Indexed by file or by rank. The entries sum to zero, so a weight moves value between edge and
// centre without changing a line's average.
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
    // Squares count from a1 = 0 by ranks, so XOR 56 flips the rank and keeps the file. Each
    // addition clamps again, so order matters at the limit: 120 + 20 - 10 ends at 117, not 127.
    t[phase][kind + 7][square ^ 56] = toEntry(t[phase][kind + 7][square ^ 56] - x);
}

// Each table is indexed by the distance, 0 to 7, from a long diagonal. On d4 (r = 3, f = 3) the
// distances are 0 and 1, so entries 0 and 1 of both tables are added.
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
            // Each kind owns eight consecutive weights, four per phase: kind 2 in the end game
            // starts at PST_LINES + 12.
            const int line = PST_LINES + 8 * (kind - 1) + 4 * phase;
            const int base = w[line], fileWeight = w[line + 1];
            const int rankWeight = w[line + 2], advanceWeight = w[line + 3];
            for (int square = 0; square < 64; ++square) {
                const int r = square >> 3, f = square & 7;
                // With weights 10, 2, 1 and 3, d4 gets 10 + 6 + 3 + 9 = 28, and Black's entry for
                // d5 becomes -28.
                const int v = base + fileWeight * centreProfile[f] + rankWeight * centreProfile[r] +
                              advanceWeight * r;
                t[phase][kind][square] = toEntry(v);
                t[phase][kind + 7][square ^ 56] = toEntry(-v);
            }
        }
    }

    // The extras must follow the loop above, which assigns entries and would overwrite them.
    for (int phase = 0; phase < 2; ++phase) {
        const int corners[4] = {sq('a', '1'), sq('h', '1'), sq('a', '8'), sq('h', '8')};
        for (int corner : corners) addExtra(t, phase, KNIGHT, corner, w[KNIGHT_CORNER + phase]);
        for (int i = 0; i < 8; ++i) {
            // Steps of 9 from a1 and of 7 from h1 walk the two long diagonals, which share no
            // square.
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
PieceSquareTable pieceSquareTable = makePieceSquareTable(defaultEvalParameters);
#else
// Being constexpr, the table is filled before any constructor of a global object runs.
extern constexpr PieceSquareTable pieceSquareTable = makePieceSquareTable(evalParameters);
#endif

PieceSquareTable buildPieceSquareTable(const std::array<std::int16_t, EVAL_PARAMETER_COUNT>& weights) {
    return makePieceSquareTable(weights);
}
