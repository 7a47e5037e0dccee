// SPDX-License-Identifier: GPL-3.0-or-later
// The position's move list, coordinate move text and perft. The list holds
// the moves in the picker's order, which perft's per-move lines, the
// search's root list and a promotion without its letter follow.
#pragma once

#include <cstdint>
#include <vector>

#include "position.h"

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
// The pseudo-legal move of the position that the coordinate text names, or
// NO_MOVE. Castling words are the game's to read (Game::readMove).
Move findCoordinateMove(const Position& pos, const char* text);
// Makes the pseudo-legal move that the text names; false when none matches.
bool playMoveText(Position& pos, const char* text);

// Whether the list (a go's searchmoves, say) names the move.
inline bool containsMove(const std::vector<Move>& moves, Move move) {
    for (Move m : moves) {
        if (sameMove(m, move)) return true;
    }
    return false;
}

// Leaf count of the legal move tree below the position. Legality is judged
// as the search judges it: a move is dropped when the mover's king is
// attacked after it is made.
std::uint64_t perft(Position& pos, int depth);
