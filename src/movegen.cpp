// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen.h"

const int pieceValue[7] = {0, 100, 300, 300, 500, 900, 999999};

namespace {

enum Stage { stageHashMove, stageGenerate, stageGoodCaptures, stageRemaining };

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
// Picker

void MovePicker::init(const Position& pos, int pickMode, Move hash, Move killerA, Move killerB) {
    mode = pickMode;
    occupancy[WHITE] = pos.occupancy[WHITE];
    occupancy[BLACK] = pos.occupancy[BLACK];
    for (int kind = PAWN; kind <= KING; ++kind) {
        pieces[kind][WHITE] = pos.pieces[kind][WHITE];
        pieces[kind][BLACK] = pos.pieces[kind][BLACK];
    }
    threatened = 0;
    if (mode == PICK_ALL) {
        hashMove = hash;
        killer[0] = killerA;
        killer[1] = killerB;
    } else {
        hashMove = killer[0] = killer[1] = 0;
    }
    handedHashMove = 0;
    mapsBuilt = false;
    side = pos.side;
    castleFlags = pos.castleFlags;
    epSquare = pos.epSquare;
    castling = &pos.castling;
    board = pos.board;
    cursor = end = 0;
    moves[0] = 0;
    if (mode == PICK_ALL) {
        stage = stageHashMove;
        return;
    }
    buildAttackMaps();
    end = generateCaptures();
    moves[end] = 0;
    scoreRange(cursor, end);
    stage = stageGoodCaptures;
}

Move MovePicker::next() {
    switch (stage) {
        case stageHashMove:
            // The table's move costs no generation, and often cuts the node at once.
            stage = stageGenerate;
            if (isHashMoveValid(hashMove)) {
                handedHashMove = hashMove;
                moves[cursor] = withOrderKey(hashMove, KEY_HASH_MOVE);
                return moves[cursor++];
            }
            [[fallthrough]];
        case stageGenerate:
            if (!mapsBuilt) buildAttackMaps();
            end = generateCaptures();
            moves[end] = 0;
            removeHashMove();
            scoreRange(cursor, end);
            selectBest();
            stage = stageGoodCaptures;
            if (cursor < end && moveOrderKey(moves[cursor]) > KEY_GOOD_STAGE) return moves[cursor++];
            goto generateRest;
        case stageGoodCaptures:
            selectBest();
            if (cursor < end && moveOrderKey(moves[cursor]) > KEY_GOOD_STAGE) return moves[cursor++];
        generateRest:
            // Quiet moves are only generated once the good captures are spent.
            // The captures left over keep the keys they were given: scoring
            // them again would give the same numbers.
            {
                const int quietStart = end;
                generateQuiet();
                moves[end] = 0;
                removeHashMove();
                scoreRange(quietStart, end);
            }
            stage = stageRemaining;
            [[fallthrough]];
        case stageRemaining:
        default:
            if (cursor < end) {
                selectBest();
                return moves[cursor++];
            }
            moves[cursor] = 0;
            return 0;
    }
}

Move MovePicker::nextCapture() {
    selectBest();
    if (cursor < end) return moves[cursor++];
    moves[cursor] = 0;
    return 0;
}

void MovePicker::selectBest() {
    // Only the first six picks are worth sorting; later moves rarely matter.
    if (cursor > 5 || cursor >= end) return;
    // The key sits in the top bits: a word beats the best so far exactly
    // when it is above the best's key with every lower bit set.
    int best = cursor;
    // Written without a branch: which word wins is as good as random.
    Move bar = moves[cursor] | MOVE_IDENTITY_MASK;
    for (int i = cursor + 1; i < end; ++i) {
        const bool better = moves[i] > bar;
        best = better ? i : best;
        bar = better ? (moves[i] | MOVE_IDENTITY_MASK) : bar;
    }
    Move m = moves[best];
    moves[best] = moves[cursor];
    moves[cursor] = m;
}

void MovePicker::removeHashMove() {
    // Only the move that stage 0 really handed out is taken out, matched on
    // squares and promotion kind.
    if (handedHashMove == 0) return;
    constexpr Move SQUARES_AND_PROMOTION = 0x7FFF;
    for (int i = cursor; i < end; ++i) {
        if (((moves[i] ^ handedHashMove) & SQUARES_AND_PROMOTION) == 0) {
            for (int j = i; j < end - 1; ++j) moves[j] = moves[j + 1];
            --end;
            moves[end] = 0;
            handedHashMove = 0;
            return;
        }
    }
}

void MovePicker::scoreRange(int first, int last) {
    if (mode == PICK_ALL) {
        for (int i = first; i < last; ++i) scoreMove(moves[i]);
    } else {
        for (int i = first; i < last; ++i) scoreCapture(moves[i]);
    }
}

// ---------------------------------------------------------------------------
// Attack maps

void MovePicker::buildAttackMaps() {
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
    // Only the ordering of quiet moves asks which pieces are threatened.
    if (mode == PICK_ALL) computeThreatened();
    mapsBuilt = true;
}

// ---------------------------------------------------------------------------
// Generators

int MovePicker::generateCaptures() {
    const int us = side, them = side ^ 1;
    const u64 enemyOcc = occupancy[them];
    const u64 occ = occupancy[WHITE] | occupancy[BLACK];
    const u64 enemyKing = pieces[KING][them];
    // The list grows through a local count: a member would have to be
    // written back after every move word, which could alias it.
    int n = cursor;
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

bool MovePicker::castlingIsOpen(int wing) const {
    const int us = side, them = side ^ 1;
    if (castleFlags & (CASTLE_KING_BIT[us] | CASTLE_ROOK_BIT[us][wing])) return false;
    const int king = castling->kingSquare[us], rook = castling->rookSquare[us][wing];
    if (kingSquare[us] != king || !(pieces[ROOK][us] & squareBit[rook])) return false;
    // The castling king and rook may stand on each other's way.
    const u64 others = (occupancy[WHITE] | occupancy[BLACK]) & ~(squareBit[king] | squareBit[rook]);
    const u64 enemyCover = attacks[them][0][0] | pawnAttacks[them];
    return !(others & castling->mustBeEmpty[us][wing]) && !(enemyCover & castling->kingPath[us][wing]);
}

void MovePicker::generateQuiet() {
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

bool MovePicker::isHashMoveValid(Move m) {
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

bool MovePicker::isCastlingValid(Move m) {
    // Only the exact word of one of the side's castlings, and only while the
    // generators would produce it.
    for (int wing = WING_SHORT; wing <= WING_LONG; ++wing) {
        if ((m & MOVE_IDENTITY_MASK) != castling->move[side][wing]) continue;
        buildAttackMaps();
        return castlingIsOpen(wing);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Exchange tests and ordering keys

int MovePicker::countAttackers(int square, int colour) const {
    const u64 target = squareBit[square];
    // At most two pawns reach a square.
    const u64 pawns = emptyBoardAttacks[colour == WHITE ? 1 : 7][square] & pieces[PAWN][colour];
    int count = (pawns != 0) + ((pawns & (pawns - 1)) != 0);
    // No piece of the colour reaches the square: no front attacker, so none behind either.
    if (!(attacks[colour][0][0] & target)) return count;
    // The knights that reach a square stand a knight's step from it.
    if (u64 knights = emptyBoardAttacks[KNIGHT][square] & pieces[KNIGHT][colour]) {
        for (; knights; knights &= knights - 1) ++count;
    }

    // Pieces behind a front attacker count too: the test is only that the
    // rear piece hits the front piece's square and has the target on its rays.
    auto behind = [&](int kind, int frontSquare) {
        int n = 0;
        int total = kind == QUEEN ? queenCount[colour] : kind == ROOK ? rookCount[colour] : bishopCount[colour];
        for (int j = 0; j < total; ++j) {
            if ((attacks[colour][kind][j] & squareBit[frontSquare]) &&
                (emptyBoardAttacks[kind][pieceSquares[colour][kind][j]] & target))
                ++n;
        }
        return n;
    };
    for (int i = 0; (kindAttacks[colour][BISHOP] & target) && i < bishopCount[colour]; ++i) {
        if (!(attacks[colour][BISHOP][i] & target)) continue;
        count += 1 + behind(QUEEN, pieceSquares[colour][BISHOP][i]);
    }
    for (int i = 0; (kindAttacks[colour][ROOK] & target) && i < rookCount[colour]; ++i) {
        if (!(attacks[colour][ROOK][i] & target)) continue;
        int front = pieceSquares[colour][ROOK][i];
        count += 1 + behind(QUEEN, front) + behind(ROOK, front);
    }
    for (int i = 0; (kindAttacks[colour][QUEEN] & target) && i < queenCount[colour]; ++i) {
        if (!(attacks[colour][QUEEN][i] & target)) continue;
        int front = pieceSquares[colour][QUEEN][i];
        count += 1 + behind(BISHOP, front) + behind(ROOK, front);
    }
    if (emptyBoardAttacks[KING][square] & pieces[KING][colour]) ++count;
    return count;
}

int MovePicker::attackBalance(int square) const {
    return countAttackers(square, side) - countAttackers(square, side ^ 1);
}

int MovePicker::leastAttackerValue(int square) const {
    const int enemy = side ^ 1;
    const u64 target = squareBit[square];
    if (pawnAttacks[enemy] & target) return 100;
    if ((kindAttacks[enemy][KNIGHT] | kindAttacks[enemy][BISHOP]) & target) return 300;
    if (kindAttacks[enemy][ROOK] & target) return 500;
    if (kindAttacks[enemy][QUEEN] & target) return 900;
    return 30000;  // only the enemy king covers it, or nothing does
}

bool MovePicker::isGoodCapture(const Move& m) const {
    const int p = movePromotion(m), c = moveCaptured(m), k = movePiece(m), t = moveTo(m);
    const int us = side, them = side ^ 1;
    if (p == 0 && c == 0) return false;
    if (p == QUEEN && !attackedBy(t, us)) return true;
    if (k < c && !(k == KNIGHT && c == BISHOP)) return true;
    // The victim's side defends the square; on an empty destination (en
    // passant, a plain promotion) that is the enemy as well.
    if (!attackedBy(t, them)) return true;
    if (pieceValue[k] == pieceValue[c]) return attackBalance(t) > 0;
    if (pieceValue[k] > leastAttackerValue(t)) return false;
    return attackBalance(t) > 0;
}

void MovePicker::scoreCapture(Move& m) const {
    const int s = movePromotion(m) + moveCaptured(m);
    int key;
    if (isGoodCapture(m)) key = KEY_GOOD_CAPTURE + s;
    else if (s <= KING && pieceValue[movePiece(m)] > pieceValue[s]) key = KEY_LOSING_CAPTURE + s;
    else key = KEY_EVEN_CAPTURE + s;
    m = withOrderKey(m, key);
}

bool MovePicker::isSafeSquare(const Move& m) const {
    const int t = moveTo(m), f = moveFrom(m);
    if (!attackedBy(t, side ^ 1)) return true;
    const int k = movePiece(m);
    if (pieceValue[k] > leastAttackerValue(t)) return false;
    if (k != PAWN) return attackBalance(t) > 0;
    // A pawn pushed into attack: White's single step never counts as safe,
    // Black's does while the square is not outnumbered.
    if (t - f == 8) return false;
    if (t - f == -8) return attackBalance(t) >= 0;
    return true;
}

void MovePicker::scoreMove(Move& m) const {
    const Move identity = m & MOVE_IDENTITY_MASK;
    int key;
    if (identity == hashMove) key = KEY_HASH_MOVE;
    else if (identity == killer[0] || identity == killer[1]) key = KEY_KILLER;
    else if (movePromotion(m) + moveCaptured(m) > 0) {
        scoreCapture(m);
        return;
    } else if ((threatened & squareBit[moveFrom(m)]) && isSafeSquare(m)) key = KEY_ESCAPE;
    else if (moveGivesCheck(m)) key = isSafeSquare(m) ? KEY_SAFE_CHECK : KEY_UNSAFE_CHECK;
    else key = KEY_QUIET;
    m = withOrderKey(m, key);
}

void MovePicker::computeThreatened() {
    const int s = side, e = side ^ 1;
    const u64 hit = occupancy[s] & attacks[e][0][0];
    threatened = 0;
    if (!hit) return;
    threatened = (occupancy[s] & pawnAttacks[e]) | (hit & ~attacks[s][0][0]);
    if (hit & (pieces[ROOK][s] | pieces[QUEEN][s]))
        threatened |= hit & (kindAttacks[e][KNIGHT] | kindAttacks[e][BISHOP]);
    if (hit & pieces[QUEEN][s]) threatened |= hit & kindAttacks[e][ROOK];
}

// ---------------------------------------------------------------------------
// Perft

std::uint64_t perft(Position& pos, int depth) {
    if (depth <= 0) return 1;
    MovePicker picker;
    picker.init(pos, PICK_ALL);
    std::uint64_t nodes = 0;
    while (Move m = picker.next()) {
        const UndoState undo = pos.makeMove(m);
        if (!pos.moverInCheck()) nodes += (depth == 1) ? 1 : perft(pos, depth - 1);
        pos.unmakeMove(m, undo);
    }
    return nodes;
}

// ---------------------------------------------------------------------------
// Move lists and move texts

void generateMoves(const Position& pos, MoveList& list) {
    list.count = 0;
    MovePicker picker;
    picker.init(pos, PICK_ALL);
    while (Move m = picker.next()) {
        if (list.count >= MAX_MOVES) break;
        list.moves[list.count++] = m;
    }
}

int findMoveIndex(const MoveList& list, const char* text, bool chess960) {
    if (text == nullptr) return -1;
    // Every character is tested before the next is read, so a short text never
    // reads past its end.
    for (int i = 0; i < 4; ++i) {
        char lo = (i % 2 == 0) ? 'a' : '1';
        if (text[i] < lo || text[i] > lo + 7) return -1;
    }
    int from = (text[0] - 'a') + 8 * (text[1] - '1');
    int to = (text[2] - 'a') + 8 * (text[3] - '1');
    int promotion = 0;
    switch (text[4]) {
        case 'n': promotion = KNIGHT; break;
        case 'b': promotion = BISHOP; break;
        case 'r': promotion = ROOK; break;
        case 'q': promotion = QUEEN; break;
        default: break;
    }
    int castlingIndex = -1;
    for (int i = 0; i < list.count; ++i) {
        Move m = list.moves[i];
        if (moveFrom(m) == from && moveTextTarget(m, chess960) == to &&
            (promotion == 0 || movePromotion(m) == promotion)) {
            if (chess960 || !moveIsRookCastling(m)) return i;
            if (castlingIndex < 0) castlingIndex = i;
        }
    }
    return castlingIndex;
}

Move findMove(const Position& pos, const char* text) {
    MoveList list;
    generateMoves(pos, list);
    const int index = findMoveIndex(list, text, pos.chess960);
    return index < 0 ? NO_MOVE : list.moves[index];
}

bool playMoveText(Position& pos, const char* text) {
    const Move m = findMove(pos, text);
    if (m == NO_MOVE) return false;
    pos.makeMove(m);
    return true;
}
