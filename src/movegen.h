// SPDX-License-Identifier: GPL-3.0-or-later
// Move generation and ordering: the MovePicker hands out the pseudo-legal
// moves of one node in stages, the hash move first, then the captures and
// promotions keyed above 256, then everything else.
#pragma once

#include <cstdint>

#include "bitboard.h"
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

extern const int pieceValue[7];

class MovePicker {
public:
    // Attack maps of the node, built once from the board copy.
    u64 attacks[2][8][MAX_PIECES_OF_KIND];  // [colour][kind][i]; [c][0][0] = union
    u64 kindAttacks[2][8];  // [colour][kind]: union of that kind's attack sets
    u64 occupancy[2];
    u64 pieces[8][2];
    u64 pawnAttacks[2];
    int pieceSquares[2][8][MAX_PIECES_OF_KIND];
    u64 threatened;
    u64 rookLines, bishopLines;
    int mode;
    int stage;
    Move hashMove;
    Move killer[2];
    int end;
    int cursor;
    int side, castleFlags, epSquare;
    const CastlingRules* castling;  // the position's, fixed while it is searched
    const int* board;               // the position's piece codes, the same whenever the picker generates
    int kingSquare[2];
    int queenCount[2], rookCount[2], knightCount[2], bishopCount[2];
    Move handedHashMove;  // the hash move stage 0 really handed out, or 0
    bool mapsBuilt;       // the hash-move check may have built the attack maps already
    Move moves[MAX_MOVES];

    // The hints (the table's move and the two killers) count in PICK_ALL only.
    void init(const Position& pos, int pickMode, Move hash = NO_MOVE, Move killerA = NO_MOVE,
              Move killerB = NO_MOVE);
    Move next();
    Move nextCapture();

    // Generators --------------------------------------------------------------
    void buildAttackMaps();
    int generateCaptures();
    void generateQuiet();
    bool isHashMoveValid(Move m);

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
    void selectBest();
    void scoreRange(int first, int last);
    bool attackedBy(int square, int colour) const {
        return ((attacks[colour][0][0] | pawnAttacks[colour]) & squareBit[square]) != 0;
    }
    // Kind of the piece on a square (0 when empty).
    int kindOn(int square) const { return codeKind(board[square]); }
    bool castlingIsOpen(int wing) const;
    bool isCastlingValid(Move m);
    void push(Move m) {
        if (end < MAX_MOVES - 1) moves[end++] = m;
    }
};

// Leaf count of the legal move tree below the position. Legality is judged
// as the search judges it: a move is dropped when the mover's king is
// attacked after it is made.
std::uint64_t perft(Position& pos, int depth);

// ---------------------------------------------------------------------------
// Move lists and move texts

// The pseudo-legal moves of a position in the picker's order, without hints.
struct MoveList {
    Move moves[MAX_MOVES];
    int count;
};
void generateMoves(const Position& pos, MoveList& list);

// Index in the list of the move that a coordinate text (e2e4, e7e8q) names,
// or -1. A promotion without its letter names the first promotion listed.
// Castling is read as moveToText writes it in the same mode; where standard
// text of a Chess960 castling reads like a king step, the step is meant.
int findMoveIndex(const MoveList& list, const char* text, bool chess960 = false);
// The pseudo-legal move of the position that the text names, or NO_MOVE.
Move findMove(const Position& pos, const char* text);
// Makes the pseudo-legal move that the text names; false when none matches.
bool playMoveText(Position& pos, const char* text);
