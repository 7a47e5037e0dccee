// SPDX-License-Identifier: GPL-3.0-or-later
// Polyglot opening books: the position's book key, the book file read by
// bisection, and the choice of a legal move among the book's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitboard.h"
#include "platform.h"
#include "position.h"

// A book entry is 16 bytes, every field big-endian: key (8), move (2),
// weight (2), learn (4). Entries are sorted by key.
constexpr std::size_t BOOK_ENTRY_BYTES = 16;
// Moves one position may have in a book that the engine looks at.
constexpr int MAX_BOOK_MOVES = 64;

// The book key of a position: pieces, castling rights, an en passant file
// when a pawn of the side to move stands beside the pawn that has just made
// its double step, and the side (white to move adds the turn number).
u64 bookKey(const Position& pos);

// The 16-bit move field of a legal move as the book writes it: to file and
// rank in bits 0-5, from file and rank in bits 6-11, promotion (knight 1 ..
// queen 4) in bits 12-14; castling is the king taking its rook (e1h1).
std::uint16_t bookMoveCode(Move move);

// One candidate of a position: the legal move, its raw field and its weight.
struct BookMove {
    Move move;
    std::uint16_t code;
    std::uint16_t weight;
};

// Why a book could not be used.
enum class BookStatus { Ok, Missing, NotAFile, Unreadable, Empty, Truncated, Unsorted, Crowded, Blank };
const char* bookStatusText(BookStatus status);

// No position has more legal moves than this (218 is the most known): a key
// that fills more entries marks a file that is no book.
constexpr std::size_t BOOK_MOST_ENTRIES_OF_A_KEY = 256;

class OpeningBook {
public:
    OpeningBook() = default;
    ~OpeningBook();
    OpeningBook(const OpeningBook&) = delete;
    OpeningBook& operator=(const OpeningBook&) = delete;

    // Opens a regular file and keeps it open: a probe reads the few entries
    // it needs from it, so that a book of any size costs no memory. What
    // cannot be a book is refused (the status says why) and leaves none.
    BookStatus load(const std::string& path);
    // The same from bytes in memory, which the book copies (the fuzz target
    // and the tests).
    BookStatus loadBytes(const std::uint8_t* data, std::size_t size);
    void clear();
    bool loaded() const { return entries > 0; }
    std::size_t entryCount() const { return entries; }

    // The book's moves of the position, in file order, legal ones only.
    // illegalCode is set to the field of the first entry that names no
    // legal move (0 when every entry does).
    int probe(const Position& pos, BookMove* out, int capacity, std::uint16_t* illegalCode = nullptr) const;

private:
    // Sizes and key order, from every entry of a small book and from runs
    // spread over a large one; the book is usable only after it.
    BookStatus check(std::size_t count);
    // Entries [first, first + count) into out, 16 bytes each.
    bool read(std::size_t first, std::size_t count, std::uint8_t* out) const;
    bool keyAt(std::size_t index, u64& key) const;

    std::vector<std::uint8_t> bytes;  // a book given in memory
    long long file = NO_FILE;         // or the open file
    std::size_t entries = 0;          // 0 until the book has passed its check
};

// The move to play from the candidates: with variety off the heaviest (the
// first of equal ones), with variety on a move with the probability of its
// weight, roll being a number in [0, sum of weights). Entries of weight 0
// are never played; NO_MOVE when nothing may be.
Move chooseBookMove(const BookMove* moves, int count, bool variety, std::uint64_t roll);
std::uint64_t bookWeightSum(const BookMove* moves, int count);

// The move field as text (e1h1, e7e8q), for messages.
std::string bookMoveText(std::uint16_t code);

// The book a game plays from: the file of the Book File option and the
// chance behind Book Variety.
class BookPlayer {
public:
    BookPlayer();
    // Reads the book; a fault gets one "info string" and leaves no book.
    void setFile(const std::string& path);
    const OpeningBook& book() const { return openingBook; }
    // The book's move for the position, NO_MOVE for none: the heaviest, or
    // with variety one drawn by the weights. With report, an entry that
    // names no legal move is said in one "info string".
    Move choose(const Position& pos, bool variety, bool report);

private:
    OpeningBook openingBook;
    std::mt19937_64 random;
};
