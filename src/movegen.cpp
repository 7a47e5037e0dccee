// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen.h"

namespace {

constexpr u64 RANK_2 = 0x000000000000FF00ull;
constexpr u64 RANK_7 = 0x00FF000000000000ull;
constexpr u64 WHITE_PUSHERS = 0x0000FFFFFFFFFF00ull;  // ranks 2 to 6
constexpr u64 BLACK_PUSHERS = 0x00FFFFFFFFFF0000ull;  // ranks 3 to 7

// emptyBoardAttacks index of the squares a pawn of this colour attacks.
constexpr int pawnAttackIndex(int colour) { return colour == WHITE ? 7 : 1; }

constexpr int PROMOTION_ORDER[4] = {QUEEN, ROOK, BISHOP, KNIGHT};

// Whether a piece of this kind on `to` gives direct check, judged by the
// checking lines of the enemy king as they stand before the move.
inline bool checksFrom(int kind, int to, int colour, u64 rookLn, u64 bishopLn, u64 enemyKing) {
    u64 t = squareBit[to];
    switch (kind) {
        case PAWN: return (emptyBoardAttacks[pawnAttackIndex(colour)][to] & enemyKing) != 0;
        case KNIGHT: return (emptyBoardAttacks[KNIGHT][to] & enemyKing) != 0;
        case BISHOP: return (bishopLn & t) != 0;
        case ROOK: return (rookLn & t) != 0;
        case QUEEN: return ((rookLn | bishopLn) & t) != 0;
        default: return false;
    }
}

inline Move checkFlag(bool check) { return check ? MOVE_CHECK_FLAG : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Attack maps

void MoveGenerator::buildAttackMaps() {
    u64 wp = pieces[PAWN][WHITE], bp = pieces[PAWN][BLACK];
    pawnAttacks[WHITE] = ((wp & ~FILE_H) << 9) | ((wp & ~FILE_A) << 7);
    pawnAttacks[BLACK] = ((bp & ~FILE_A) >> 9) | ((bp & ~FILE_H) >> 7);

    for (int c = WHITE; c <= BLACK; ++c) {
        int k = lowestBit(pieces[KING][c]);
        kingSquare[c] = k;
        pieceSquares[c][KING][0] = k;
        attacks[c][KING][0] = emptyBoardAttacks[KING][k];
    }
    u64 occ = occupancy[WHITE] | occupancy[BLACK];
    int enemyKing = kingSquare[side ^ 1];
    rookLines = rookAttacks(occ, enemyKing);
    bishopLines = bishopAttacks(occ, enemyKing);

    // Each kind's pieces in ascending square order, with their attack sets.
    // No kind holds more than MAX_PIECES_OF_KIND pieces: the board refuses
    // more from a FEN, and play cannot reach more (two pieces and eight
    // promotions at most).
    auto listKind = [&](int c, int kind, int& count, auto attacksFrom) {
        u64 byKind = 0;
        int n = 0;
        for (u64 set = pieces[kind][c]; set; ++n) {
            int sq = popLowestBit(set);
            pieceSquares[c][kind][n] = sq;
            byKind |= attacks[c][kind][n] = attacksFrom(sq);
        }
        count = n;
        kindAttacks[c][kind] = byKind;
    };
    for (int c = WHITE; c <= BLACK; ++c) {
        listKind(c, KNIGHT, knightCount[c], [](int sq) { return emptyBoardAttacks[KNIGHT][sq]; });
        listKind(c, ROOK, rookCount[c], [occ](int sq) { return rookAttacks(occ, sq); });
        listKind(c, BISHOP, bishopCount[c], [occ](int sq) { return bishopAttacks(occ, sq); });
        listKind(c, QUEEN, queenCount[c],
                 [occ](int sq) { return rookAttacks(occ, sq) | bishopAttacks(occ, sq); });
        kindAttacks[c][KING] = attacks[c][KING][0];
        attacks[c][0][0] = kindAttacks[c][KNIGHT] | kindAttacks[c][BISHOP] | kindAttacks[c][ROOK] |
                           kindAttacks[c][QUEEN] | kindAttacks[c][KING];
    }
    mapsBuilt = true;
}

// ---------------------------------------------------------------------------
// Generators

int MoveGenerator::generateCaptures(int first) {
    const int us = side, them = side ^ 1;
    const u64 enemyOcc = occupancy[them];
    const u64 occ = occupancy[WHITE] | occupancy[BLACK];
    const u64 enemyKing = pieces[KING][them];
    // The list grows through a local count: a member would have to be
    // written back after every move word, which could alias it.
    int n = first;
    auto push = [this, &n](Move m) {
        if (n < MAX_MOVES - 1) moves[n++] = m;
    };

    auto addTargets = [&](int kind, int from, u64 targets) {
        while (targets) {
            int to = popLowestBit(targets);
            Move m = makeMoveWord(from, to, kind, kindOn(to));
            push(m | checkFlag(checksFrom(kind, to, us, rookLines, bishopLines, enemyKing)));
        }
    };
    auto addPromotions = [&](int from, int to, int captured) {
        for (int promotion : PROMOTION_ORDER) {
            Move m = makeMoveWord(from, to, PAWN, captured, promotion);
            push(m | checkFlag(checksFrom(promotion, to, us, rookLines, bishopLines, enemyKing)));
        }
    };

    // 1. Knights.
    for (int i = 0; i < knightCount[us]; ++i)
        addTargets(KNIGHT, pieceSquares[us][KNIGHT][i], attacks[us][KNIGHT][i] & enemyOcc);

    // 2. King, never onto a square an enemy piece covers (pawns aside).
    {
        int from = kingSquare[us];
        u64 targets = attacks[us][KING][0] & enemyOcc & ~attacks[them][0][0];
        while (targets) {
            int to = popLowestBit(targets);
            push(makeMoveWord(from, to, KING, kindOn(to)));
        }
    }

    // 3. Pawn captures, promotions among them queen first.
    const u64 lastRank = (us == WHITE) ? RANK_8 : RANK_1;
    // Only the pawns that have something to take, still in ascending order.
    const u64 capturers =
        pieces[PAWN][us] & (us == WHITE ? ((enemyOcc & ~FILE_A) >> 9) | ((enemyOcc & ~FILE_H) >> 7)
                                        : ((enemyOcc & ~FILE_H) << 9) | ((enemyOcc & ~FILE_A) << 7));
    for (u64 pawns = capturers; pawns;) {
        int from = popLowestBit(pawns);
        u64 targets = emptyBoardAttacks[pawnAttackIndex(us)][from] & enemyOcc;
        while (targets) {
            int to = popLowestBit(targets);
            int captured = kindOn(to);
            if (squareBit[to] & lastRank) {
                addPromotions(from, to, captured);
            } else {
                Move m = makeMoveWord(from, to, PAWN, captured);
                push(m | checkFlag(checksFrom(PAWN, to, us, rookLines, bishopLines, enemyKing)));
            }
        }
    }

    // 4. En passant, the capturer on the lower file first.
    if (epSquare != 0) {
        int ep = epSquare;
        int fromLow = -1, fromHigh = -1;
        if (us == WHITE && ep >= 40 && ep <= 47) {
            if (fileOf(ep) != 0) fromLow = ep - 9;
            if (fileOf(ep) != 7) fromHigh = ep - 7;
        } else if (us == BLACK && ep >= 16 && ep <= 23) {
            if (fileOf(ep) != 0) fromLow = ep + 7;
            if (fileOf(ep) != 7) fromHigh = ep + 9;
        }
        for (int from : {fromLow, fromHigh}) {
            if (from < 0 || !(pieces[PAWN][us] & squareBit[from])) continue;
            Move m = makeMoveWord(from, ep, PAWN, PAWN) | MOVE_EP_FLAG;
            push(m | checkFlag(checksFrom(PAWN, ep, us, rookLines, bishopLines, enemyKing)));
        }
    }

    // 5. Promotions without capture.
    {
        int forward = (us == WHITE) ? 8 : -8;
        u64 promoters = pieces[PAWN][us] & (us == WHITE ? RANK_7 : RANK_2);
        while (promoters) {
            int from = popLowestBit(promoters);
            if (!(occ & squareBit[from + forward])) addPromotions(from, from + forward, 0);
        }
    }

    // 6. Queens, rooks, bishops.
    for (int i = 0; i < queenCount[us]; ++i)
        addTargets(QUEEN, pieceSquares[us][QUEEN][i], attacks[us][QUEEN][i] & enemyOcc);
    for (int i = 0; i < rookCount[us]; ++i)
        addTargets(ROOK, pieceSquares[us][ROOK][i], attacks[us][ROOK][i] & enemyOcc);
    for (int i = 0; i < bishopCount[us]; ++i)
        addTargets(BISHOP, pieceSquares[us][BISHOP][i], attacks[us][BISHOP][i] & enemyOcc);
    end = n;
    return end;
}

bool MoveGenerator::castlingIsOpen(int wing) const {
    const int us = side, them = side ^ 1;
    if (castleFlags & (CASTLE_KING_BIT[us] | CASTLE_ROOK_BIT[us][wing])) return false;
    const int king = castling->kingSquare[us], rook = castling->rookSquare[us][wing];
    if (kingSquare[us] != king || !(pieces[ROOK][us] & squareBit[rook])) return false;
    // The castling king and rook may stand on each other's way.
    const u64 others = (occupancy[WHITE] | occupancy[BLACK]) & ~(squareBit[king] | squareBit[rook]);
    const u64 enemyCover = attacks[them][0][0] | pawnAttacks[them];
    return !(others & castling->mustBeEmpty[us][wing]) && !(enemyCover & castling->kingPath[us][wing]);
}

void MoveGenerator::generateQuiet() {
    const int us = side, them = side ^ 1;
    const u64 occ = occupancy[WHITE] | occupancy[BLACK];
    const u64 empty = ~occ;
    const u64 enemyKing = pieces[KING][them];
    int n = end;
    auto push = [this, &n](Move m) {
        if (n < MAX_MOVES - 1) moves[n++] = m;
    };

    auto addQuiet = [&](int kind, int from, u64 targets) {
        while (targets) {
            int to = popLowestBit(targets);
            Move m = makeMoveWord(from, to, kind);
            push(m | checkFlag(checksFrom(kind, to, us, rookLines, bishopLines, enemyKing)));
        }
    };

    // 1. Castling, short before long.
    if (!(castleFlags & CASTLE_KING_BIT[us])) {
        if (castlingIsOpen(WING_SHORT)) push(castling->move[us][WING_SHORT]);
        if (castlingIsOpen(WING_LONG)) push(castling->move[us][WING_LONG]);
    }

    // 2-3. Knights, bishops, rooks, queens.
    for (int i = 0; i < knightCount[us]; ++i)
        addQuiet(KNIGHT, pieceSquares[us][KNIGHT][i], attacks[us][KNIGHT][i] & empty);
    for (int i = 0; i < bishopCount[us]; ++i)
        addQuiet(BISHOP, pieceSquares[us][BISHOP][i], attacks[us][BISHOP][i] & empty);
    for (int i = 0; i < rookCount[us]; ++i)
        addQuiet(ROOK, pieceSquares[us][ROOK][i], attacks[us][ROOK][i] & empty);
    for (int i = 0; i < queenCount[us]; ++i)
        addQuiet(QUEEN, pieceSquares[us][QUEEN][i], attacks[us][QUEEN][i] & empty);

    // 4. Pawn pushes; pawns about to promote belong to the capture generator.
    int forward = (us == WHITE) ? 8 : -8;
    u64 homeRank = (us == WHITE) ? RANK_2 : RANK_7;
    for (u64 pawns = pieces[PAWN][us] & (us == WHITE ? WHITE_PUSHERS : BLACK_PUSHERS); pawns;) {
        int from = popLowestBit(pawns);
        int one = from + forward;
        if (occ & squareBit[one]) continue;
        push(makeMoveWord(from, one, PAWN) |
             checkFlag(checksFrom(PAWN, one, us, rookLines, bishopLines, enemyKing)));
        int two = one + forward;
        if ((homeRank & squareBit[from]) && !(occ & squareBit[two])) {
            push(makeMoveWord(from, two, PAWN) |
                 checkFlag(checksFrom(PAWN, two, us, rookLines, bishopLines, enemyKing)));
        }
    }

    // 5. King steps, never onto a square an enemy piece covers (pawns aside).
    u64 steps = attacks[us][KING][0] & ~attacks[them][0][0] & empty;
    while (steps) push(makeMoveWord(kingSquare[us], popLowestBit(steps), KING));
    end = n;
}

bool MoveGenerator::isHashMoveValid(Move m) {
    // A table move may come from another position through a key collision:
    // accept it only if the generators would produce exactly this word here.
    if (m == 0) return false;
    if (moveIsEnPassant(m)) return moveIsRookCastling(m) && isCastlingValid(m);
    const int from = moveFrom(m), to = moveTo(m), piece = movePiece(m);
    const int captured = moveCaptured(m), promotion = movePromotion(m);
    if (from == to || piece < PAWN || piece > KING) return false;
    const int us = side, them = side ^ 1;
    const u64 fromBit = squareBit[from], toBit = squareBit[to];
    if (!(pieces[piece][us] & fromBit) || (occupancy[us] & toBit)) return false;
    const int victim = (occupancy[them] & toBit) ? kindOn(to) : 0;
    if (captured != victim) return false;
    if (promotion != 0 && (piece != PAWN || promotion < KNIGHT || promotion > QUEEN)) return false;

    const u64 occ = occupancy[WHITE] | occupancy[BLACK];
    const u64 enemyKing = pieces[KING][them];
    const int enemyKingSquare = lowestBit(enemyKing);
    bool check = false;
    switch (piece) {
        case PAWN: {
            const int forward = (us == WHITE) ? 8 : -8;
            const int diff = to - from;
            const bool reachesLast = rankOf(to) == (us == WHITE ? 7 : 0);
            if (reachesLast != (promotion != 0)) return false;
            if (diff == forward) {
                if (victim) return false;
            } else if (diff == 2 * forward) {
                if (victim || rankOf(from) != (us == WHITE ? 1 : 6) || (occ & squareBit[from + forward]))
                    return false;
            } else if (!victim || !(emptyBoardAttacks[pawnAttackIndex(us)][from] & toBit)) {
                return false;
            }
            int kind = promotion ? promotion : PAWN;
            check = checksFrom(kind, to, us, rookAttacks(occ, enemyKingSquare),
                               bishopAttacks(occ, enemyKingSquare), enemyKing);
            break;
        }
        case KNIGHT:
            if (!(emptyBoardAttacks[KNIGHT][from] & toBit)) return false;
            check = (emptyBoardAttacks[KNIGHT][to] & enemyKing) != 0;
            break;
        case BISHOP:
        case ROOK:
        case QUEEN:
            if (!(emptyBoardAttacks[piece][from] & toBit) || (betweenSquares[from][to] & occ)) return false;
            check = checksFrom(piece, to, us, rookAttacks(occ, enemyKingSquare),
                               bishopAttacks(occ, enemyKingSquare), enemyKing);
            break;
        case KING:
        default:
            if (to == from + 2 || to == from - 2) return isCastlingValid(m);
            if (!(emptyBoardAttacks[KING][from] & toBit)) return false;
            // The generators never step the king onto a square an enemy
            // piece covers (pawns aside).
            buildAttackMaps();
            if (attacks[them][0][0] & toBit) return false;
            break;
    }
    return moveGivesCheck(m) == check;
}

bool MoveGenerator::isCastlingValid(Move m) {
    // Only the exact word of one of the side's castlings, and only while the
    // generators would produce it.
    for (int wing = WING_SHORT; wing <= WING_LONG; ++wing) {
        if ((m & MOVE_IDENTITY_MASK) != castling->move[side][wing]) continue;
        buildAttackMaps();
        return castlingIsOpen(wing);
    }
    return false;
}
