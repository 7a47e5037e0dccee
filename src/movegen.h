// Move generation and ordering: the MovePicker hands out the pseudo-legal
// moves of one node in stages, the hash move first, then the captures and
// promotions keyed above 256, then everything else.
#pragma once

#include <cstdint>

#include "bitboard.h"
#include "position.h"

constexpr int PICK_ALL = 0;       // full search: hash move, killers, all moves
constexpr int PICK_CAPTURES = 1;  // quiescence: captures and promotions only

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
    int kingSquare[2];
    int queenCount[2], rookCount[2], knightCount[2], bishopCount[2];
    Move handedHashMove;  // the hash move stage 0 really handed out, or 0
    bool mapsBuilt;       // the hash-move check may have built the attack maps already
    Move moves[MAX_MOVES];

    void init(const Position& pos, int pickMode);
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
    bool castlingIsOpen(int kingFrom, int kingTo) const;
    void push(Move m) {
        if (end < MAX_MOVES - 1) moves[end++] = m;
    }
};

// Leaf count of the legal move tree below the position. Legality is judged
// as the search judges it: a move is dropped when the mover's king is
// attacked after it is made.
std::uint64_t perft(Position& pos, int depth);

// The "perft" command: per-root-move counts and the total. Returns the
// process exit status.
int runPerftCommand(int argc, char** argv);
