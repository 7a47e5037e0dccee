// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as a Polyglot book.
//
// The bytes are loaded as a book image; whatever the reader accepts is
// probed along a short game from the start position, playing each time the
// move the book chooses (with and without variety) or, out of book, the
// first legal move. Beyond the sanitizers' own reports, the target aborts
// when a probe offers a move that is not legal in its position or a choice
// that is not among the offered moves.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "book.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"

namespace {

constexpr int GAME_PLIES = 24;

[[noreturn]] void fail(const char* what, const Position& pos) {
    std::fprintf(stderr, "fuzz_book: %s\nposition: %s\n", what, pos.toFen());
    std::abort();
}

bool isLegalHere(const Position& pos, Move move) {
    MoveList list;
    generateMoves(pos, list);
    Position board = pos;
    for (int i = 0; i < list.count; ++i) {
        if (sameMove(list.moves[i], move)) return board.isLegal(list.moves[i]);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OpeningBook book;
    if (book.loadBytes(data, size) != BookStatus::Ok) return 0;
    Position pos;
    pos.setFromFen(START_FEN);
    for (int ply = 0; ply < GAME_PLIES; ++ply) {
        BookMove moves[MAX_BOOK_MOVES];
        std::uint16_t illegal = 0;
        const int count = book.probe(pos, moves, MAX_BOOK_MOVES, &illegal);
        for (int i = 0; i < count; ++i) {
            if (!isLegalHere(pos, moves[i].move)) fail("the book offers an illegal move", pos);
        }
        Move chosen = chooseBookMove(moves, count, ply % 2 == 1, static_cast<std::uint64_t>(ply) * 2654435761u);
        bool offered = chosen == NO_MOVE;
        for (int i = 0; i < count && !offered; ++i) offered = sameMove(moves[i].move, chosen);
        if (!offered) fail("the choice is no move the book offers", pos);
        if (chosen == NO_MOVE) {
            MoveList list;
            generateMoves(pos, list);
            Position board = pos;
            for (int i = 0; i < list.count && chosen == NO_MOVE; ++i) {
                if (board.isLegal(list.moves[i])) chosen = list.moves[i];
            }
            if (chosen == NO_MOVE) return 0;
        }
        pos.makeMove(chosen);
    }
    return 0;
}
