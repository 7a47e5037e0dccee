// SPDX-License-Identifier: GPL-3.0-or-later
// Move ordering: the MovePicker hands out the pseudo-legal moves of one node
// in stages, the hash move first, then the captures and promotions keyed
// above 256, then everything else; the exchange tests behind the keys; and
// the move lists and texts that come out in the picker's order.
#pragma once

#include <cstdint>

#include "bitboard.h"
#include "movegen.h"
#include "position.h"

constexpr int PICK_ALL = 0;       // full search: hash move, killers, all moves
constexpr int PICK_CAPTURES = 1;  // quiescence: captures and promotions only

// ---------------------------------------------------------------------------
// Ordering keys (bits 23-31 of a handed-out move), in the bands the search
// reads. Captures and promotions add the sum of the promotion and captured
// kinds (1..11) to their band's base.
constexpr int KEY_HASH_MOVE = 496;       // the table's move
constexpr int KEY_GOOD_CAPTURE = 320;    // 321..331: the exchange gains or holds
constexpr int KEY_EVEN_CAPTURE = 256;    // 257..267: not proven good, not proven losing
constexpr int KEY_GOOD_STAGE = 256;      // keys above this come out in the capture stage
constexpr int KEY_KILLER = 240;          // a quiet move that cut off a sibling
constexpr int KEY_ESCAPE = 80;           // a threatened piece steps to a safe square
constexpr int KEY_SAFE_CHECK = 65;       // a quiet check onto a safe square
constexpr int KEY_QUIET = 64;            // any other quiet move
constexpr int KEY_UNSAFE_CHECK = 21;     // a quiet check onto an attacked square
constexpr int KEY_LOSING_CAPTURE = 16;   // 17..27: a bigger piece takes a smaller one into defence

// Plain quiet moves: not the table's move, a killer, an escape or a check.
inline bool isPlainQuietKey(int key) { return key <= KEY_QUIET; }
// Everything ordered below the killers.
inline bool isBelowKillersKey(int key) { return key < KEY_KILLER; }
// Captures that the exchange tests do not prove good.
inline bool isUnprovenCaptureKey(int key) { return key < KEY_GOOD_CAPTURE; }

// The exchange tests' piece values.
extern const int pieceValue[7];

// The generators' moves and attack maps, with the stages, hints and keys of
// one node on top. The exchange tests read the attack maps and serve only
// the ordering, so they live here.
class MovePicker : public MoveGenerator {
public:
    u64 threatened;  // own pieces in danger: their safe steps are ordered as escapes
    int mode;
    int stage;
    int cursor;      // the next move to hand out
    Move hashMove;
    Move killer[2];
    Move handedHashMove;  // the hash move stage 0 really handed out, or 0

    // The hints (the table's move and the two killers) count in PICK_ALL only.
    void init(const Position& pos, int pickMode, Move hash = NO_MOVE, Move killerA = NO_MOVE,
              Move killerB = NO_MOVE);
    Move next();
    Move nextCapture();

    // Exchange tests and ordering keys ---------------------------------------
    void scoreCapture(Move& m) const;
    void scoreMove(Move& m) const;
    bool isGoodCapture(const Move& m) const;
    bool isSafeSquare(const Move& m) const;
    int countAttackers(int square, int colour) const;
    int attackBalance(int square) const;
    int leastAttackerValue(int square) const;
    void computeThreatened();

private:
    void removeHashMove();
    void generateRemaining();
    Move nextRemaining();
    void selectBest();
    void scoreRange(int first, int last);
    bool attackedBy(int square, int colour) const {
        return ((attacks[colour][0][0] | pawnAttacks[colour]) & squareBit[square]) != 0;
    }
};
