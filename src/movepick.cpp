// SPDX-License-Identifier: GPL-3.0-or-later
#include "movepick.h"

#include <cassert>

const int pieceValue[7] = {0, 100, 300, 300, 500, 900, 999999};

namespace {

enum Stage { stageHashMove, stageGenerate, stageGoodCaptures, stageRemaining };

}  // namespace

// ---------------------------------------------------------------------------
// Picker

void MovePicker::init(const Position& pos, int pickMode, Move hash, Move killerA, Move killerB) {
    mode = pickMode;
    setBoard(pos);
    threatened = 0;
    if (mode == PICK_ALL) {
        hashMove = hash;
        killer[0] = killerA;
        killer[1] = killerB;
    } else {
        hashMove = killer[0] = killer[1] = 0;
    }
    handedHashMove = 0;
    cursor = end = 0;
    moves[0] = 0;
    if (mode == PICK_ALL) {
        stage = stageHashMove;
        return;
    }
    buildAttackMaps();
    end = generateCaptures(cursor);
    moves[end] = 0;
    scoreRange(cursor, end);
    stage = stageGoodCaptures;
}

Move MovePicker::next() {
    assert(mode == PICK_ALL && stage >= stageHashMove && stage <= stageRemaining);
    assert(end < MAX_MOVES && (stage < stageGoodCaptures || cursor <= end));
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
            // Only the ordering of quiet moves asks which pieces are threatened.
            computeThreatened();
            end = generateCaptures(cursor);
            moves[end] = 0;
            removeHashMove();
            scoreRange(cursor, end);
            selectBest();
            stage = stageGoodCaptures;
            if (cursor < end && moveOrderKey(moves[cursor]) > KEY_GOOD_STAGE) return moves[cursor++];
            generateRemaining();
            return nextRemaining();
        case stageGoodCaptures:
            selectBest();
            if (cursor < end && moveOrderKey(moves[cursor]) > KEY_GOOD_STAGE) return moves[cursor++];
            generateRemaining();
            [[fallthrough]];
        case stageRemaining:
        default:
            return nextRemaining();
    }
}

void MovePicker::generateRemaining() {
    // Quiet moves are only generated once the good captures are spent. The
    // captures left over keep the keys they were given: scoring them again
    // would give the same numbers.
    const int quietStart = end;
    generateQuiet();
    moves[end] = 0;
    removeHashMove();
    // A hash move the picker handed out is one the generators produce, so
    // by now it has been found and taken out of the list.
    assert(handedHashMove == 0);
    assert(end < MAX_MOVES);
    scoreRange(quietStart, end);
    stage = stageRemaining;
}

Move MovePicker::nextRemaining() {
    if (cursor < end) {
        selectBest();
        return moves[cursor++];
    }
    moves[cursor] = 0;
    return 0;
}

Move MovePicker::nextCapture() {
    assert(mode != PICK_ALL && cursor <= end && end < MAX_MOVES);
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
