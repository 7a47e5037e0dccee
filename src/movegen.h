// SPDX-License-Identifier: GPL-3.0-or-later
// Move generation: the pseudo-legal moves of one node, written from attack
// maps built once from a copy of the board, the captures and promotions in
// one batch and the quiet moves in another; and the check that a table move
// is one the generators would write here. The picker (movepick.h) orders
// what they write.
#pragma once

#include "bitboard.h"
#include "position.h"

class MoveGenerator {
public:
    // Attack maps of the node, built once from the board copy.
    u64 attacks[2][8][MAX_PIECES_OF_KIND];  // [colour][kind][i]; [c][0][0] = union
    u64 kindAttacks[2][8];  // [colour][kind]: union of that kind's attack sets
    u64 occupancy[2];
    u64 pieces[8][2];
    u64 pawnAttacks[2];
    int pieceSquares[2][8][MAX_PIECES_OF_KIND];
    u64 rookLines, bishopLines;     // from the enemy king: where a piece gives check
    int end;                        // moves[0..end) are written
    int side, castleFlags, epSquare;
    const CastlingRules* castling;  // the position's, fixed while it is searched
    const int* board;               // the position's piece codes, the same whenever the generators run
    int kingSquare[2];
    int queenCount[2], rookCount[2], knightCount[2], bishopCount[2];
    bool mapsBuilt;                 // the hash-move check may have built the attack maps already
    Move moves[MAX_MOVES];

    // Takes the board's bitboards and state; the attack maps wait for
    // whatever needs them first.
    void setBoard(const Position& pos) {
        occupancy[WHITE] = pos.occupancy[WHITE];
        occupancy[BLACK] = pos.occupancy[BLACK];
        for (int kind = PAWN; kind <= KING; ++kind) {
            pieces[kind][WHITE] = pos.pieces[kind][WHITE];
            pieces[kind][BLACK] = pos.pieces[kind][BLACK];
        }
        mapsBuilt = false;
        side = pos.side;
        castleFlags = pos.castleFlags;
        epSquare = pos.epSquare;
        castling = &pos.castling;
        board = pos.board;
    }
    void buildAttackMaps();
    // Captures and promotions, written from moves[first] on; answers the new end.
    int generateCaptures(int first);
    // Castlings, piece and pawn moves and king steps, written from moves[end] on.
    void generateQuiet();
    // A table move may come from another position through a key collision:
    // true only if the generators would write exactly this word here.
    bool isHashMoveValid(Move m);

private:
    // Kind of the piece on a square (0 when empty).
    int kindOn(int square) const { return codeKind(board[square]); }
    bool castlingIsOpen(int wing) const;
    bool isCastlingValid(Move m);
};
