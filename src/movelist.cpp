// SPDX-License-Identifier: GPL-3.0-or-later
#include "movelist.h"

#include "movepick.h"

// The picker's zero word ends the loop. Moves are pseudo-legal, so one may leave the mover's own
// king in check; perft tests for that after making each.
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
    // Squares count from a1 = 0 along the ranks: "e2e4" gives from 4 + 8 * 1 = 12 and to 4 + 8 * 3
    // = 28.
    int from = (text[0] - 'a') + 8 * (text[1] - '1');
    int to = (text[2] - 'a') + 8 * (text[3] - '1');
    int promotion = 0;
    // Four valid characters came before, so this reads at worst the terminator. Any other letter
    // counts as no promotion, and the first promotion listed then matches.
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
            // Outside Chess960 a castling match is only remembered, so that an ordinary move with
            // the same text wins wherever it stands in the list.
            if (chess960 || !moveIsRookCastling(m)) return i;
            if (castlingIndex < 0) castlingIndex = i;
        }
    }
    return castlingIndex;
}

Move findCoordinateMove(const Position& pos, const char* text) {
    MoveList list;
    generateMoves(pos, list);
    const int index = findMoveIndex(list, text, pos.chess960);
    return index < 0 ? NO_MOVE : list.moves[index];
}

bool playMoveText(Position& pos, const char* text) {
    const Move m = findCoordinateMove(pos, text);
    if (m == NO_MOVE) return false;
    pos.makeMove(m);
    return true;
}

std::uint64_t perft(Position& pos, int depth) {
    if (depth <= 0) return 1;
    MovePicker picker;
    picker.init(pos, PICK_ALL);
    std::uint64_t nodes = 0;
    while (Move m = picker.next()) {
        const UndoState undo = pos.makeMove(m);
        // At depth 1 a legal move counts as one leaf without recursion. Illegal moves add nothing
        // but are still unmade below.
        if (!pos.moverInCheck()) nodes += (depth == 1) ? 1 : perft(pos, depth - 1);
        pos.unmakeMove(m, undo);
    }
    return nodes;
}
