// SPDX-License-Identifier: GPL-3.0-or-later
// Static evaluation: the terms in the order the driver runs them, then the
// "eval" command's breakdown.
#include "eval.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "position.h"
#include "weights.h"

namespace {

inline int mg(int index) { return evalParameters[index]; }
inline int eg(int index) { return evalParameters[index + 1]; }

}  // namespace

// ---------------------------------------------------------------------------
// Evaluation terms
//
// The evaluation runs at every quiescence node, so the terms work on whole
// square sets wherever they can, read the counts the Position keeps, and
// return at once when their piece kind is absent on both sides. Each term
// works in locals and stores its part of the EvalState once.

namespace {

constexpr u64 RANK_2 = 0x000000000000FF00ull;
constexpr u64 RANK_7 = 0x00FF000000000000ull;
constexpr u64 RANKS_2_TO_4 = 0x00000000FFFFFF00ull;
constexpr u64 RANKS_5_TO_7 = 0x00FFFFFF00000000ull;

// Seventh-rank targets of a queen, by its colour: the enemy's second rank
// and the two corners of the rank in front of it.
constexpr u64 queenTargets[2] = {
    RANK_7 | (1ull << 40) | (1ull << 47),
    RANK_2 | (1ull << 16) | (1ull << 23),
};

// Looked up rather than shifted: a 64-bit shift by a variable costs the
// i386 build a branch or a conditional move.
constexpr u64 fileMasks[8] = {
    FILE_A,      FILE_A << 1, FILE_A << 2, FILE_A << 3,
    FILE_A << 4, FILE_A << 5, FILE_A << 6, FILE_A << 7,
};

// The set and everything above (north) or below (south) it.
inline u64 northFill(u64 x) {
    x |= x << 8;
    x |= x << 16;
    x |= x << 32;
    return x;
}
inline u64 southFill(u64 x) {
    x |= x >> 8;
    x |= x >> 16;
    x |= x >> 32;
    return x;
}

inline int absolute(int x) { return x < 0 ? -x : x; }

inline int kingDistance(int a, int b) {
    int df = absolute((a & 7) - (b & 7));
    int dr = absolute((a >> 3) - (b >> 3));
    return df > dr ? df : dr;
}

// Size of a set that seldom holds more than one square.
inline int sparseCount(u64 set) {
    if (set == 0) return 0;
    if ((set & (set - 1)) == 0) return 1;
    return popCount(set);
}

inline bool hasBit(u64 set, int square) { return ((set >> square) & 1) != 0; }

// The files holding at least one square of the set, as eight bits (a-file
// lowest).
inline u32 filesOf(u64 set) {
    u32 x = lowHalf(set) | highHalf(set);
    x |= x >> 16;
    x |= x >> 8;
    return x & 0xFF;
}

// Number of files in an eight-bit file set.
constexpr std::array<std::int8_t, 256> buildFileCountTable() {
    std::array<std::int8_t, 256> table{};
    for (int files = 1; files < 256; ++files)
        table[files] = static_cast<std::int8_t>(table[files >> 1] + (files & 1));
    return table;
}

constexpr std::array<std::int8_t, 256> fileCount = buildFileCountTable();

inline bool noPiecesBesidesPawns(const Position& pos, int colour) {
    const int* c = pos.pieceCount[colour];
    return c[KNIGHT] + c[BISHOP] + c[ROOK] + c[QUEEN] == 0;
}

// King shelter, looked up. A king's window is the three files in front of
// it, one and two ranks ahead; on the a- and h-files it is the king's file,
// its neighbour and a third file that does not count. The window's pattern
// holds the own pawns in it, the nearer rank in bits 0-2 and the farther in
// bits 3-5, files left to right. The value depends on the pattern and on
// where the king's file lies in the window (place 0, 1 or 2); place 3 is a
// king that has left its first three ranks, worth -10 whatever the pawns.
// A positive value is stored as 0, since it earns nothing.
struct KingWindow {
    std::uint8_t nearShift, farShift;   // bit of the window's left square on each rank
    std::uint8_t place;
};

struct ShelterTables {
    std::int8_t value[4][64];      // [place][pattern]
    KingWindow window[2][64];      // [colour][king square]
};

constexpr ShelterTables buildShelterTables() {
    ShelterTables t{};
    for (int place = 0; place < 4; ++place) {
        for (int pattern = 0; pattern < 64; ++pattern) {
            auto bit = [pattern](int b) { return (pattern >> b) & 1; };
            int s = -10;
            if (place == 0)        // a-file: a and b count
                s += 4 * (bit(0) + bit(1)) + 2 * (bit(3) + bit(4));
            else if (place == 1)
                s += 4 * bit(1) + 2 * (bit(0) + bit(2) + bit(4)) + bit(3) + bit(5);
            else if (place == 2)   // h-file: g and h count
                s += 4 * (bit(1) + bit(2)) + 2 * (bit(4) + bit(5));
            t.value[place][pattern] = static_cast<std::int8_t>(s > 0 ? 0 : s);
        }
    }
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        for (int king = 0; king < 64; ++king) {
            const int rank = king >> 3, file = king & 7;
            KingWindow& w = t.window[colour][king];
            if ((colour == WHITE ? rank : 7 - rank) >= 3) {
                w = KingWindow{0, 0, 3};
                continue;
            }
            const int first = file == 0 ? 0 : file == 7 ? 5 : file - 1;
            const int up = colour == WHITE ? 1 : -1;
            w.nearShift = static_cast<std::uint8_t>(8 * (rank + up) + first);
            w.farShift = static_cast<std::uint8_t>(8 * (rank + 2 * up) + first);
            w.place = static_cast<std::uint8_t>(file - first);
        }
    }
    return t;
}

constexpr ShelterTables shelterTables = buildShelterTables();

inline void countPieces(const Position& pos, EvalState& e) {
    const int* w = pos.pieceCount[WHITE];
    const int* b = pos.pieceCount[BLACK];
    const int whiteMinors = w[KNIGHT] + w[BISHOP];
    const int blackMinors = b[KNIGHT] + b[BISHOP];
    const int minors = whiteMinors + blackMinors;
    const int rooks = w[ROOK] + b[ROOK];
    const int queens = w[QUEEN] + b[QUEEN];

    // Worked out in int and clamped before it is stored: with at most 16
    // pieces a side the 8-bit counter gives the same, and an absurd piece
    // count cannot wrap the counter back into the end-game range.
    const int counter = 32 - minors - 3 * rooks - 6 * queens;
    int phaseCounter = 0, phase = 0;
    if (counter >= 0) {
        phaseCounter = counter;
        phase = counter >> 1;
        if (phase == 16) phase = 15;
    }

    e.kingSquares[WHITE] = lowestBit(pos.pieces[KING][WHITE]);
    e.kingSquares[BLACK] = lowestBit(pos.pieces[KING][BLACK]);
    e.phaseCounter = static_cast<std::int8_t>(phaseCounter);
    e.phase = static_cast<std::int8_t>(phase);
    e.fewPieces = (whiteMinors + w[ROOK] + w[QUEEN] <= 2 || blackMinors + b[ROOK] + b[QUEEN] <= 2)
                      ? 1
                      : 0;
}

inline void materialScore(const Position& pos, EvalState& e) {
    const int* w = pos.pieceCount[WHITE];
    const int* b = pos.pieceCount[BLACK];
    const int m = 100 * (w[PAWN] - b[PAWN]) + 350 * (w[KNIGHT] - b[KNIGHT]) +
                  360 * (w[BISHOP] - b[BISHOP]) + 550 * (w[ROOK] - b[ROOK]) +
                  1080 * (w[QUEEN] - b[QUEEN]);
    // A side with exactly two of a kind gets the pair weight, three or more
    // get nothing: +1, 0 or -1 per kind.
    const int bishopPairs = (w[BISHOP] == 2) - (b[BISHOP] == 2);
    const int knightPairs = (w[KNIGHT] == 2) - (b[KNIGHT] == 2);
    const int rookPairs = (w[ROOK] == 2) - (b[ROOK] == 2);
    e.materialMg = m + mg(BISHOP_PAIR) * bishopPairs + mg(KNIGHT_PAIR) * knightPairs +
                   mg(ROOK_PAIR) * rookPairs;
    e.materialEg = m + eg(BISHOP_PAIR) * bishopPairs + eg(KNIGHT_PAIR) * knightPairs +
                   eg(ROOK_PAIR) * rookPairs;
}

// Passed-pawn bonuses of one pawn, from its owner's point of view.
void scorePassedPawn(const Position& pos, const EvalState& e, int colour, int square, int& pawnMg, int& pawnEg) {
    const int r = colour == WHITE ? square >> 3 : 7 - (square >> 3);

    pawnEg += eg(PASSED_RANK_SQUARED) * r * r + eg(PASSED_RANK_LINEAR) * r + eg(PASSED_BASE);
    pawnMg += mg(PASSED_RANK_SQUARED) * r * r + mg(PASSED_RANK_LINEAR) * r + mg(PASSED_BASE);
    if (!e.fewPieces) return;

    // The end-game knowledge below. A side without pieces always leaves
    // fewPieces set, so the escort bonuses need not be looked for without it.
    const int file = square & 7;
    const int ahead = colour == WHITE ? 8 : -8;
    const int front = square + ahead;
    const int ownKing = e.kingSquares[colour];
    const int enemyKing = e.kingSquares[colour ^ 1];
    const bool enemyBare = noPiecesBesidesPawns(pos, colour ^ 1);
    const int unstoppable = evalParameters[PASSED_UNSTOPPABLE];

    pawnEg += evalParameters[PASSED_ENEMY_KING_DISTANCE] * kingDistance(enemyKing, front) +
              evalParameters[PASSED_OWN_KING_DISTANCE] * kingDistance(ownKing, front);

    // A king of either colour on the pawn's path slows it by a move.
    u64 path = colour == WHITE ? fileMasks[file] & (~0ull << square)
                               : fileMasks[file] & (~0ull >> (63 - square));
    bool kingAhead = ((pos.pieces[KING][WHITE] | pos.pieces[KING][BLACK]) & path) != 0;

    // Rule of the square.
    int n = 7 - r + (pos.side != colour ? 1 : 0);
    int promotion = colour == WHITE ? 56 + file : file;
    if (kingDistance(enemyKing, promotion) > n) {
        int k = kingAhead ? r - 1 : r;
        pawnEg += unstoppable * k * k * k;
    } else if (enemyBare) {
        // The own king escorts the pawn: the three classic winning
        // placements, none of them across the board edge.
        if (r == 6) {
            if (hasBit(emptyBoardAttacks[KING][ownKing], front)) pawnEg += unstoppable * 216;
        } else if (r == 5) {
            if ((file > 0 && ownKing == front - 1) || (file < 7 && ownKing == front + 1))
                pawnEg += unstoppable * 125;
        } else if (r == 4) {
            if ((file > 0 && ownKing == front + ahead - 1) ||
                (file < 7 && ownKing == front + ahead + 1))
                pawnEg += unstoppable * 64;
        }
    }

    if (enemyBare && r == 6 && file != 0 && file != 7 && ownKing == front)
        pawnEg += unstoppable * 125;
}

// The cache of the evaluations that are not a search thread's own (the
// eval command, the tests): each thread has one.
thread_local PawnCache ownPawnCache;

// Multiplies within 32 bits, so that both builds find the same entry.
inline u32 pawnCacheIndex(u64 wp, u64 bp) {
    const u32 h = (lowHalf(wp) * 0x9E3779B1u) ^ (highHalf(wp) * 0x85EBCA77u) ^
                  (lowHalf(bp) * 0xC2B2AE3Du) ^ (highHalf(bp) * 0x27D4EB2Fu);
    return h >> (32 - PAWN_CACHE_BITS);
}

inline void prefetchPawnStructure(const PawnCache& cache, u64 wp, u64 bp) {
#if defined(__GNUC__)
    __builtin_prefetch(&cache.entries[pawnCacheIndex(wp, bp)]);
#else
    (void)wp;
    (void)bp;
#endif
}

inline u64 whitePawnAttacks(u64 wp) { return ((wp & ~FILE_A) << 7) | ((wp & ~FILE_H) << 9); }
inline u64 blackPawnAttacks(u64 bp) { return ((bp & ~FILE_H) >> 7) | ((bp & ~FILE_A) >> 9); }

void analysePawnStructure(u64 wp, u64 bp, PawnStructure& p) {
    const u64 allPawns = wp | bp;
    const int whitePawns = popCount(wp);
    const int blackPawns = popCount(bp);
    const u64 whiteAttacks = whitePawnAttacks(wp);
    const u64 blackAttacks = blackPawnAttacks(bp);
    const u64 whiteSpanFree = ~northFill(whiteAttacks);
    const u64 blackSpanFree = ~southFill(blackAttacks);
    const u64 whitePassed = wp & ~southFill(bp | blackAttacks);
    const u64 blackPassed = bp & ~northFill(wp | whiteAttacks);
    // Pawns never stand on the first or last rank, so the full fill of the
    // squares behind equals the six single-rank shifts.
    const u64 whiteRear = southFill(wp >> 8);
    const u64 blackRear = northFill(bp << 8);

    int backward = 0;
    // Backward pawns: unguarded, on a front square that an enemy pawn holds
    // and that no own pawn can ever come to guard.
    if (whitePawns >= 2 && blackPawns >= 2) {
        const u64 unguarded = ~whiteAttacks & ~blackAttacks;
        const u64 whiteLone = wp & RANKS_2_TO_4 & ~whitePassed & unguarded;
        const u64 blackLone = bp & RANKS_5_TO_7 & ~blackPassed & unguarded;
        const u64 whiteStuck =
            (whiteLone << 8) & ~allPawns & blackAttacks & ~whiteAttacks & whiteSpanFree;
        const u64 blackStuck =
            (blackLone >> 8) & ~allPawns & whiteAttacks & ~blackAttacks & blackSpanFree;
        if (whiteStuck | blackStuck) backward = popCount(whiteStuck) - popCount(blackStuck);
    }

    // Doubled and foremost pawns are counted by files: each file with pawns
    // has one foremost pawn and the others are doubled.
    const u32 whiteFiles = filesOf(wp);
    const u32 blackFiles = filesOf(bp);
    const int whiteDoubled = whitePawns - fileCount[whiteFiles];
    const int blackDoubled = blackPawns - fileCount[blackFiles];

    // Isolated files. The slice of the rear span one rank in front of the
    // start rank marks the files holding an advanced pawn; start-rank pawns
    // neither count nor shelter a neighbour.
    const u32 whiteAdvanced = static_cast<u32>(whiteRear >> 8) & 0xFF;
    const u32 blackAdvanced = static_cast<u32>(blackRear >> 48) & 0xFF;
    const u32 whiteIsolated = whiteAdvanced & ~((whiteAdvanced << 1) | (whiteAdvanced >> 1));
    const u32 blackIsolated = blackAdvanced & ~((blackAdvanced << 1) | (blackAdvanced >> 1));
    const int isolated = fileCount[whiteIsolated] - fileCount[blackIsolated];

    // Foremost pawn of each file, when it is not passed. A file's foremost
    // pawn is passed whenever any pawn of the file is.
    const int front = fileCount[whiteFiles & ~filesOf(whitePassed)] -
                      fileCount[blackFiles & ~filesOf(blackPassed)];

    p.white = wp;
    p.black = bp;
    p.passed[WHITE] = whitePassed;
    p.passed[BLACK] = blackPassed;
    p.rear[WHITE] = whiteRear;
    p.rear[BLACK] = blackRear;
    p.backward = static_cast<std::int8_t>(backward);
    p.doubled = static_cast<std::int8_t>(whiteDoubled - blackDoubled);
    p.isolated = static_cast<std::int8_t>(isolated);
    p.front = static_cast<std::int8_t>(front);
    p.undoubled[WHITE] = whiteDoubled == 0;
    p.undoubled[BLACK] = blackDoubled == 0;
    p.shelterKing[WHITE] = p.shelterKing[BLACK] = -1;
}

// Answers the pawn cache's entry for the position, or nullptr without pawns.
PawnStructure* evaluatePawns(const Position& pos, EvalState& e, PawnCache& cache) {
    const u64 occupied = pos.occupancy[WHITE] | pos.occupancy[BLACK];
    e.occupied = occupied;
    const u64 wp = pos.pieces[PAWN][WHITE];
    const u64 bp = pos.pieces[PAWN][BLACK];
    if ((wp | bp) == 0) {
        e.pawnSpanFree[WHITE] = e.pawnSpanFree[BLACK] = 0;
        e.pawnAttacks[WHITE] = e.pawnAttacks[BLACK] = 0;
        e.passedPawns[WHITE] = e.passedPawns[BLACK] = 0;
        e.pawnRearSpan[WHITE] = e.pawnRearSpan[BLACK] = 0;
        e.pawnMg = e.pawnEg = 0;
        return nullptr;
    }

    PawnStructure& p = cache.entries[pawnCacheIndex(wp, bp)];
    if (p.white != wp || p.black != bp) analysePawnStructure(wp, bp, p);
    const u64 whiteAttacks = whitePawnAttacks(wp);
    const u64 blackAttacks = blackPawnAttacks(bp);
    const u64 whitePassed = p.passed[WHITE];
    const u64 blackPassed = p.passed[BLACK];
    e.pawnAttacks[WHITE] = whiteAttacks;
    e.pawnAttacks[BLACK] = blackAttacks;
    e.pawnSpanFree[WHITE] = ~northFill(whiteAttacks);
    e.pawnSpanFree[BLACK] = ~southFill(blackAttacks);
    e.passedPawns[WHITE] = whitePassed;
    e.passedPawns[BLACK] = blackPassed;
    e.pawnRearSpan[WHITE] = p.rear[WHITE];
    e.pawnRearSpan[BLACK] = p.rear[BLACK];

    int pawnMg = -mg(BACKWARD_PAWN) * p.backward + mg(DOUBLED_PAWN) * p.doubled -
                 mg(ISOLATED_PAWN) * p.isolated + mg(PAWN_FILE_FRONT) * p.front;
    int pawnEg = -eg(BACKWARD_PAWN) * p.backward + eg(DOUBLED_PAWN) * p.doubled -
                 eg(ISOLATED_PAWN) * p.isolated + eg(PAWN_FILE_FRONT) * p.front;

    if (whitePassed | blackPassed) {
        // Blocked passed pawns.
        int blocked = sparseCount((whitePassed << 8) & occupied) -
                      sparseCount((blackPassed >> 8) & occupied);
        pawnMg += mg(PASSED_BLOCKED) * blocked;
        pawnEg += eg(PASSED_BLOCKED) * blocked;

        // Passed pawns one by one.
        int whiteMg = 0, whiteEg = 0, blackMg = 0, blackEg = 0;
        for (u64 set = whitePassed; set;)
            scorePassedPawn(pos, e, WHITE, popLowestBit(set), whiteMg, whiteEg);
        for (u64 set = blackPassed; set;)
            scorePassedPawn(pos, e, BLACK, popLowestBit(set), blackMg, blackEg);
        pawnMg += whiteMg - blackMg;
        pawnEg += whiteEg - blackEg;
    }

    // The reward for having no doubled pawns depends on the bishop pair:
    // +1, 0 or -1 for each of the two cases.
    const bool whitePair = pos.pieceCount[WHITE][BISHOP] == 2;
    const bool blackPair = pos.pieceCount[BLACK][BISHOP] == 2;
    const bool whiteUndoubled = p.undoubled[WHITE] != 0;
    const bool blackUndoubled = p.undoubled[BLACK] != 0;
    const int withPair = (whiteUndoubled && whitePair) - (blackUndoubled && blackPair);
    const int withoutPair = (whiteUndoubled && !whitePair) - (blackUndoubled && !blackPair);
    pawnMg += mg(UNDOUBLED_WITH_BISHOP_PAIR) * withPair -
              mg(UNDOUBLED_WITHOUT_BISHOP_PAIR) * withoutPair;
    pawnEg += eg(UNDOUBLED_WITH_BISHOP_PAIR) * withPair -
              eg(UNDOUBLED_WITHOUT_BISHOP_PAIR) * withoutPair;

    e.pawnMg = pawnMg;
    e.pawnEg = pawnEg;
    return &p;
}

// The safe squares of all the knights of a set, counted once per knight.
// Summed over the knights, the size of each knight's set is the growth of
// the union plus the part already in it; the overlaps are rare, so the
// count mostly takes one popCount for all the knights of a side.
inline int knightMobility(u64 knights, u64 safe) {
    u64 reach = 0;
    int overlap = 0;
    while (knights) {
        const u64 a = emptyBoardAttacks[KNIGHT][popLowestBit(knights)] & safe;
        if (a & reach) overlap += popCount(a & reach);
        reach |= a;
    }
    return popCount(reach) + overlap;
}

void evaluateKnights(const Position& pos, EvalState& e) {
    const u64 white = pos.pieces[KNIGHT][WHITE];
    const u64 black = pos.pieces[KNIGHT][BLACK];
    if ((white | black) == 0) {
        e.knightMg = e.knightEg = 0;
        return;
    }
    const u64 whiteAttacks = e.pawnAttacks[WHITE];
    const u64 blackAttacks = e.pawnAttacks[BLACK];
    // Squares that are neither own pieces nor covered by enemy pawns.
    const u64 whiteSafe = ~(pos.occupancy[WHITE] | blackAttacks);
    const u64 blackSafe = ~(pos.occupancy[BLACK] | whiteAttacks);
    const int mobility = knightMobility(white, whiteSafe) - knightMobility(black, blackSafe);
    // Outposts are rare: most evaluations count two empty sets.
    const u64 whiteOutposts = white & whiteAttacks & ~blackAttacks;
    const u64 blackOutposts = black & blackAttacks & ~whiteAttacks;
    int outposts = 0;
    if (whiteOutposts | blackOutposts) outposts = sparseCount(whiteOutposts) - sparseCount(blackOutposts);
    e.knightMg = mg(KNIGHT_MOBILITY) * mobility + mg(KNIGHT_OUTPOST) * outposts;
    e.knightEg = eg(KNIGHT_MOBILITY) * mobility + eg(KNIGHT_OUTPOST) * outposts;
}

void evaluateBishops(const Position& pos, EvalState& e) {
    const u64 white = pos.pieces[BISHOP][WHITE];
    const u64 black = pos.pieces[BISHOP][BLACK];
    if ((white | black) == 0) {
        e.bishopMg = e.bishopEg = 0;
        return;
    }
    const u64 occ = e.occupied;
    int mobility = 0;
    for (u64 set = white; set;) mobility += bishopAttackCount(occ, popLowestBit(set));
    for (u64 set = black; set;) mobility -= bishopAttackCount(occ, popLowestBit(set));
    e.bishopMg = mg(BISHOP_MOBILITY) * mobility;
    e.bishopEg = eg(BISHOP_MOBILITY) * mobility;
}

// Whether a side's rook or queen on its seventh rank (the enemy's second)
// finds something there: enemy pawns on that rank or the enemy king behind it.
inline bool seventhRankOccupied(const Position& pos, int colour) {
    return colour == WHITE
               ? ((pos.pieces[PAWN][BLACK] & RANK_7) | (pos.pieces[KING][BLACK] & RANK_8)) != 0
               : ((pos.pieces[PAWN][WHITE] & RANK_2) | (pos.pieces[KING][WHITE] & RANK_1)) != 0;
}

// +1 when White has a piece of the set on its seventh rank with something
// to attack there, -1 for Black, 0 for both or neither.
inline int seventhRankBalance(const Position& pos, u64 white, u64 black) {
    return ((white & RANK_7) != 0 && seventhRankOccupied(pos, WHITE)) -
           ((black & RANK_2) != 0 && seventhRankOccupied(pos, BLACK));
}

// Queen mobility plus the number of free lines to seventh-rank targets. A
// target has a free line from the queen exactly when the queen's attack set
// on the full occupancy holds it, so both counts come from that one set.
inline void scoreQueens(u64 queens, u64 occ, u64 targets, int& mobility, int& reach) {
    while (queens) {
        int q = popLowestBit(queens);
        u64 attacks = rookAttacks(occ, q) | bishopAttacks(occ, q);
        mobility += popCount(attacks);
        reach += sparseCount(attacks & targets);
    }
}

void evaluateQueens(const Position& pos, EvalState& e) {
    const u64 white = pos.pieces[QUEEN][WHITE];
    const u64 black = pos.pieces[QUEEN][BLACK];
    if ((white | black) == 0) {
        e.queenMg = e.queenEg = 0;
        return;
    }
    int whiteMobility = 0, whiteReach = 0, blackMobility = 0, blackReach = 0;
    scoreQueens(white, e.occupied, queenTargets[WHITE], whiteMobility, whiteReach);
    scoreQueens(black, e.occupied, queenTargets[BLACK], blackMobility, blackReach);
    const int mobility = whiteMobility - blackMobility;
    const int reach = whiteReach - blackReach;
    const int seventh = seventhRankBalance(pos, white, black);
    e.queenMg = mg(QUEEN_MOBILITY) * mobility + mg(QUEEN_SEVENTH_REACH) * reach +
                mg(QUEEN_SEVENTH) * seventh;
    e.queenEg = eg(QUEEN_MOBILITY) * mobility + eg(QUEEN_SEVENTH_REACH) * reach +
                eg(QUEEN_SEVENTH) * seventh;
}

// A rook in its corner behind its own pawn, shut in by a king beside it:
// the corner and the two squares a king must not stand on, by colour.
struct RookBox {
    u64 corner, shutIn;
};
constexpr RookBox ROOK_BOXES[2][2] = {
    {{1ull << 0, (1ull << 1) | (1ull << 2)}, {1ull << 7, (1ull << 5) | (1ull << 6)}},
    {{1ull << 56, (1ull << 57) | (1ull << 58)}, {1ull << 63, (1ull << 61) | (1ull << 62)}},
};
constexpr u64 ROOK_CORNERS[2] = {(1ull << 0) | (1ull << 7), (1ull << 56) | (1ull << 63)};

// An eight-bit file set (a-file lowest) as the squares of those files.
inline u64 filesToSquares(u32 files) {
    const u32 half = files * 0x01010101u;
    return joinHalves(half, half);
}

void evaluateRooks(const Position& pos, EvalState& e) {
    const u64 white = pos.pieces[ROOK][WHITE];
    const u64 black = pos.pieces[ROOK][BLACK];
    if ((white | black) == 0) {
        e.rookMg = e.rookEg = 0;
        return;
    }
    const u64 occ = e.occupied;
    const u64 allPawns = pos.pieces[PAWN][WHITE] | pos.pieces[PAWN][BLACK];
    const u64 kings = pos.pieces[KING][WHITE] | pos.pieces[KING][BLACK];

    // The files without pawns, as squares.
    const u64 open = filesToSquares(~filesOf(allPawns) & 0xFF);

    int mobility = 0;
    for (u64 set = white; set;) mobility += rookAttackCount(occ, popLowestBit(set));
    for (u64 set = black; set;) mobility -= rookAttackCount(occ, popLowestBit(set));

    // Counts of each file bonus, White's minus Black's. A rook is on a
    // half-open file when no own pawn stands in front of it.
    int openCount = 0, openKing = 0, halfOpen = 0, halfOpenKing = 0, trapped = 0;
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        const int sign = colour == WHITE ? 1 : -1;
        const u64 rooks = pos.pieces[ROOK][colour];
        const u64 rear = e.pawnRearSpan[colour];
        const u64 onOpen = rooks & open;
        const u64 onHalfOpen = rooks & ~open & ~rear;
        if (onOpen | onHalfOpen) {
            // The enemy king's file and its neighbours; the bit below the
            // a-file falls off, the one beyond the h-file is masked away.
            const u64 nearKing =
                filesToSquares(((7u << (pos.kingSquare[colour ^ 1] & 7)) >> 1) & 0xFF);
            openCount += sign * sparseCount(onOpen);
            openKing += sign * sparseCount(onOpen & nearKing);
            halfOpen += sign * sparseCount(onHalfOpen);
            halfOpenKing += sign * sparseCount(onHalfOpen & nearKing);
        }
        // Behind an own pawn, so on neither an open nor a half-open file.
        if (const u64 behind = rooks & rear & ROOK_CORNERS[colour]) {
            for (const RookBox& box : ROOK_BOXES[colour])
                if ((behind & box.corner) && (kings & box.shutIn)) trapped += sign;
        }
    }
    const int seventh = seventhRankBalance(pos, white, black);

    e.rookMg = mg(ROOK_MOBILITY) * mobility + mg(ROOK_OPEN_FILE) * openCount +
               mg(ROOK_OPEN_FILE_KING) * openKing + mg(ROOK_HALF_OPEN_FILE) * halfOpen +
               mg(ROOK_HALF_OPEN_FILE_KING) * halfOpenKing - mg(ROOK_TRAPPED) * trapped +
               mg(ROOK_SEVENTH) * seventh;
    e.rookEg = eg(ROOK_MOBILITY) * mobility + eg(ROOK_OPEN_FILE) * openCount +
               eg(ROOK_OPEN_FILE_KING) * openKing + eg(ROOK_HALF_OPEN_FILE) * halfOpen +
               eg(ROOK_HALF_OPEN_FILE_KING) * halfOpenKing - eg(ROOK_TRAPPED) * trapped +
               eg(ROOK_SEVENTH) * seventh;
}

// Shelter value of a king, at most 0: pawns on the three files in front of
// it, the nearer rank counting more; -10 without any, or once the king has
// left its first three ranks.
inline int shelterValue(u64 ownPawns, int king, int colour) {
    const KingWindow& w = shelterTables.window[colour][king];
    const u32 nearRow = static_cast<u32>(ownPawns >> w.nearShift) & 7;
    const u32 farRow = static_cast<u32>(ownPawns >> w.farShift) & 7;
    return shelterTables.value[w.place][nearRow | farRow << 3];
}

void evaluateKingShelter(const Position& pos, EvalState& e, PawnStructure* pawns) {
    const u64 allPawns = pos.pieces[PAWN][WHITE] | pos.pieces[PAWN][BLACK];
    // Open king files and shelter values, White's minus Black's.
    int openFiles = 0, shelter = 0;
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        const int sign = colour == WHITE ? 1 : -1;
        const int king = e.kingSquares[colour];
        bool fileOpen = true;
        int value;
        if (pawns) {
            if (pawns->shelterKing[colour] != king) {
                pawns->shelterKing[colour] = static_cast<std::int8_t>(king);
                pawns->shelter[colour] =
                    static_cast<std::int8_t>(shelterValue(pos.pieces[PAWN][colour], king, colour));
                pawns->kingFileOpen[colour] = (allPawns & fileMasks[king & 7]) == 0;
            }
            value = pawns->shelter[colour];
            fileOpen = pawns->kingFileOpen[colour] != 0;
        } else {
            value = shelterValue(0, king, colour);
        }
        const int* enemy = pos.pieceCount[colour ^ 1];
        if (fileOpen && enemy[ROOK] + enemy[QUEEN] > 0) openFiles += sign;
        shelter += sign * value;
    }
    e.shelterMg = mg(KING_SHELTER) * shelter - mg(KING_OPEN_FILE) * openFiles;
    e.shelterEg = eg(KING_SHELTER) * shelter - eg(KING_OPEN_FILE) * openFiles;
}

inline bool lightSquare(int square) { return (((square & 7) + (square >> 3)) & 1) != 0; }

int scaleDivisor(const Position& pos, const EvalState& e) {
    if (e.phase >= 14 && pos.pieceCount[WHITE][BISHOP] == 1 && pos.pieceCount[BLACK][BISHOP] == 1 &&
        lightSquare(lowestBit(pos.pieces[BISHOP][WHITE])) !=
            lightSquare(lowestBit(pos.pieces[BISHOP][BLACK])))
        return e.phase + 17;
    return 16;
}

// King and one pawn against the bare king; the side to move's point of view.
// Squares two ranks ahead of a pawn on its seventh rank lie off the board
// (above 63 or below 0): they are only ever compared, never looked up.
int kingPawnKingScore(const Position& pos, const EvalState& e) {
    const int strong = pos.pieces[PAWN][WHITE] ? WHITE : BLACK;
    const int weak = strong ^ 1;
    const int p = lowestBit(pos.pieces[PAWN][strong]);
    const int pr = p >> 3, pf = p & 7;
    const int kD = e.kingSquares[weak];
    const int kr = kD >> 3, kf = kD & 7;
    const int kS = e.kingSquares[strong];
    const bool white = strong == WHITE;
    const int up = white ? 8 : -8;

    int score = 100;

    // Rule of the square.
    int n = (white ? 7 - pr : pr) + (pos.side == weak ? 1 : 0);
    bool inside = white ? (kr >= 7 - n && absolute(kf - pf) <= n)
                        : (kr <= n && absolute(kf - pf) <= n);
    if (!inside) score += 600;

    // Blockade in front of the pawn, unless it is already on its seventh rank.
    const bool onSeventh = white ? pr == 6 : pr == 1;
    if (kD == p + up && !onSeventh) return 0;

    // The strong king on a square that controls the pawn's path.
    if (pf == 0) {
        if (kS == (white ? 49 : 9)) score += 600;        // b7 / b2
    } else if (pf == 7) {
        if (kS == (white ? 54 : 14)) score += 600;       // g7 / g2
    } else {
        const bool advanced = white ? pr > 3 : pr < 4;
        for (int d = -1; d <= 1; ++d) {
            if (kS == p + 2 * up + d) score += 600;
            if (advanced && kS == p + up + d) score += 600;
        }
        if (onSeventh && (kS == p - 1 || kS == p + 1)) score += 600;
    }

    if (score >= 600) score += 20 * (white ? pr : 7 - pr);
    return pos.side == strong ? score : -score;
}

inline int blend(const EvalState& e, int mgSum, int egSum) {
    return ((15 - e.phase) * mgSum + e.phase * egSum) / 15;
}

// The driver, inlined into both entry points. The search's evaluations work
// on a record of their own that nothing else can see, so the compiler may
// keep the board's values in registers across the record's stores.
inline int evaluateInto(const Position& pos, EvalState& e, PawnCache& cache) {
    // The pawn cache's entry is seldom in the nearest cache: ask for it
    // first and count the material while it comes.
    prefetchPawnStructure(cache, pos.pieces[PAWN][WHITE], pos.pieces[PAWN][BLACK]);
    e.ending = ENDING_NONE;
    countPieces(pos, e);
    materialScore(pos, e);
    e.accumMg = e.materialMg;
    e.accumEg = e.materialEg;

    if (e.fewPieces) {
        const int pawns = pos.pieceCount[WHITE][PAWN] + pos.pieceCount[BLACK][PAWN];
        if (e.phaseCounter == 32) {
            if (pawns == 0) {
                e.ending = ENDING_BARE_KINGS;
                return 0;
            }
            if (pawns == 1) {
                e.ending = ENDING_KING_PAWN_KING;
                return kingPawnKingScore(pos, e);
            }
        } else if (e.phaseCounter == 31 && pawns == 0) {
            e.ending = ENDING_LONE_MINOR;
            return 0;
        }
    }

    PawnStructure* const pawns = evaluatePawns(pos, e, cache);
    evaluateKnights(pos, e);
    evaluateBishops(pos, e);
    evaluateQueens(pos, e);
    evaluateRooks(pos, e);
    evaluateKingShelter(pos, e, pawns);
    e.accumMg += e.pawnMg + pos.pstMg + e.knightMg + e.bishopMg + e.queenMg + e.rookMg +
                 e.shelterMg;
    e.accumEg += e.pawnEg + pos.pstEg + e.knightEg + e.bishopEg + e.queenEg + e.rookEg +
                 e.shelterEg;

    e.blended = blend(e, e.accumMg, e.accumEg);
    e.divisor = scaleDivisor(pos, e);
    // Multiplying by 16 and dividing by 16 changes nothing: only the
    // opposite-coloured bishop endings pay for a division.
    const int v = e.divisor == 16 ? e.blended : e.blended * 16 / e.divisor;
    return pos.side == WHITE ? v : -v;
}

}  // namespace

int evaluate(const Position& pos, EvalState& record) {
    EvalState e{};
    const int v = evaluateInto(pos, e, ownPawnCache);
    record = e;
    return v;
}

int evaluate(const Position& pos) {
    EvalState e;
    return evaluateInto(pos, e, ownPawnCache);
}

[[gnu::flatten]] int evaluate(const Position& pos, PawnCache& cache) {
    EvalState e;
    return evaluateInto(pos, e, cache);
}

int evaluateMaterial(const Position& pos) {
    EvalState e;
    countPieces(pos, e);
    materialScore(pos, e);
    const int v = blend(e, e.materialMg, e.materialEg);
    return pos.side == WHITE ? v : -v;
}

