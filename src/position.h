// SPDX-License-Identifier: GPL-3.0-or-later
// The board: Position with its FEN text, key, making and unmaking moves and
// attack queries; the Move word and its text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bitboard.h"

// ---------------------------------------------------------------------------
// Move: one 32-bit word.
//
//   31        23 22  20  19  18  16  15  14  12 11     6 5      0
//  +------------+------+---+-------+---+-------+--------+--------+
//  | order key  |piece |chk|capture|ep | promo |   to   |  from  |
//  +------------+------+---+-------+---+-------+--------+--------+
//
// 0 is no move. Castling with the king on e1/e8 and the rook in the corner
// is the king's two-square move. Any other castling (Chess960) is written as
// the king taking its own rook, marked by the en passant bit on a king move:
// `to` is the rook's square, so the king may stay put or the rook may stand
// on the king's destination. The identity of a move is bits 0-22; the picker
// writes the ordering key into bits 23-31.

using Move = std::uint32_t;

constexpr Move NO_MOVE = 0;
constexpr Move MOVE_IDENTITY_MASK = 0x7FFFFF;
constexpr Move MOVE_EP_FLAG = 1u << 15;
constexpr Move MOVE_CHECK_FLAG = 1u << 19;
constexpr Move MOVE_CAPTURE_OR_CHECK = 0xF0000;   // bits 16-19
constexpr Move MOVE_TACTICAL = 0xF7000;           // promotion, capture or check
constexpr Move MOVE_CAPTURE_MASK = 0x70000;       // bits 16-18

constexpr Move MOVE_CASTLING_FLAG = MOVE_EP_FLAG;  // on a king move
constexpr Move MOVE_PIECE_MASK = 7u << 20;

inline int moveFrom(Move m) { return static_cast<int>(m & 63); }
inline int moveTo(Move m) { return static_cast<int>((m >> 6) & 63); }
inline int movePromotion(Move m) { return static_cast<int>((m >> 12) & 7); }
inline bool moveIsEnPassant(Move m) { return (m & MOVE_EP_FLAG) != 0; }
inline int moveCaptured(Move m) { return static_cast<int>((m >> 16) & 7); }
inline bool moveGivesCheck(Move m) { return (m & MOVE_CHECK_FLAG) != 0; }
inline int movePiece(Move m) { return static_cast<int>((m >> 20) & 7); }
inline int moveOrderKey(Move m) { return static_cast<int>(m >> 23); }
inline Move withOrderKey(Move m, int key) {
    return (m & MOVE_IDENTITY_MASK) | (static_cast<Move>(key) << 23);
}
inline bool sameMove(Move a, Move b) {
    return ((a ^ b) & MOVE_IDENTITY_MASK) == 0;
}
inline Move makeMoveWord(int from, int to, int piece, int captured = 0, int promotion = 0) {
    return static_cast<Move>(from) | (static_cast<Move>(to) << 6) |
           (static_cast<Move>(promotion) << 12) | (static_cast<Move>(captured) << 16) |
           (static_cast<Move>(piece) << 20);
}

// Castling written as king takes own rook (the Chess960 form).
inline bool moveIsRookCastling(Move m) {
    return (m & (MOVE_CASTLING_FLAG | MOVE_PIECE_MASK)) ==
           (MOVE_CASTLING_FLAG | (static_cast<Move>(KING) << 20));
}
// Where a rook castling puts the king and the rook: the g and f files on the
// rook's right of the king, the c and d files on its left.
inline int castlingKingTarget(int king, int rook) { return (king & 56) + (rook > king ? 6 : 2); }
inline int castlingRookTarget(int king, int rook) { return (king & 56) + (rook > king ? 5 : 3); }

// The destination that coordinate text names: in Chess960 text every
// castling is the king taking its rook (e1h1), in standard text the king's
// destination (e1g1).
inline int moveTextTarget(Move m, bool chess960) {
    if (movePiece(m) != KING) return moveTo(m);
    const int from = moveFrom(m), to = moveTo(m);
    if (moveIsRookCastling(m)) return chess960 ? to : castlingKingTarget(from, to);
    if (chess960 && (to == from + 2 || to == from - 2)) return (from & 56) + (to > from ? 7 : 0);
    return to;
}

// Coordinate text (e2e4, e7e8q) in a buffer of the calling thread that its
// next call overwrites; castling in the Chess960 form when asked.
const char* moveToText(Move m, bool chess960 = false);

// ---------------------------------------------------------------------------
// Capacities. Nine queens and ten of any minor or rook kind fit the piece
// lists; the pseudo-legal move count of no reachable position comes near 256.

constexpr int MAX_MOVES = 256;
constexpr int MAX_PIECES_OF_KIND = 10;

// castleFlags bits: a set bit forbids the castlings that need that piece.
constexpr int CASTLE_A1 = 1;
constexpr int CASTLE_H1 = 2;
constexpr int CASTLE_WHITE_KING = 4;
constexpr int CASTLE_BLACK_KING = 8;
constexpr int CASTLE_A8 = 0x10;
constexpr int CASTLE_H8 = 0x20;
constexpr int CASTLE_NONE = 0x3f;

// The two castlings of a side: toward the h-file (the king ends on g) and
// toward the a-file (the king ends on c).
constexpr int WING_SHORT = 0;
constexpr int WING_LONG = 1;
constexpr int CASTLE_KING_BIT[2] = {CASTLE_WHITE_KING, CASTLE_BLACK_KING};
constexpr int CASTLE_ROOK_BIT[2][2] = {{CASTLE_H1, CASTLE_A1}, {CASTLE_H8, CASTLE_A8}};

// Where castling starts from and what it needs, fixed when a FEN is read:
// standard chess has the e-file king and the corner rooks; a Chess960
// position has the king and its rooks wherever they stood. castleFlags keeps
// the standard bit layout for both (king bit, one bit per wing), so a
// standard position has the same key under both rules.
struct CastlingRules {
    int kingSquare[2];          // the castling king's square, per colour
    int rookSquare[2][2];       // [colour][wing]
    u64 mustBeEmpty[2][2];      // empty but for the castling king and rook
    u64 kingPath[2][2];         // from the king to its destination, both ends: never attacked
    Move move[2][2];            // the word the generators produce
    int lossBits[64];           // castleFlags bits that a move from or to the square sets
    bool chess960Rights;        // some right has its king or rook off the standard squares
};

// The key of a position is the XOR of the keys of its pieces (each with its
// square's bit of the occupancy), of the side to move, of the en passant
// square where a pawn can really take there (ZOBRIST_EP + 0 otherwise), of
// the castling bits and, for Chess960 rights, of the castling rooks' files.
extern const std::array<u64, 1500> zobristKeys;
constexpr int ZOBRIST_EP = 1024;
constexpr int ZOBRIST_CASTLE = 1090;
constexpr int ZOBRIST_SIDE = 1100;
constexpr int ZOBRIST_CASTLE_FILE = 1160;  // + colour x 8 + file of a rook off its corner
inline int zobristPieceIndex(int square, int kind, int colour) {
    return square * 16 + kind * 2 + colour;
}
// A piece's key with its square's occupancy bit, by zobristPieceIndex: what
// putting the piece down or taking it away changes in the key.
extern const std::array<u64, 1024> pieceKeys;

extern const char START_FEN[];

// What makeMove changes beyond the pieces and that unmakeMove cannot work out
// from the move: the castling bits, the en passant square and the key before it.
struct UndoState {
    int castleFlags;
    int epSquare;
    u64 key;
};

class Position {
    // Kept by every change of the position, so that reading it costs nothing.
    u64 positionKey;

public:
    int side;                // side to move
    u64 occupancy[2];        // all pieces of each colour
    u64 pieces[8][2];        // [kind][colour]; only kinds 1..6 are set
    int kingSquare[2];
    int board[64];           // piece code per square
    int castleFlags;         // castling-forbidden bits
    int epSquare;            // square passed by the last double step, 0 = none
    std::int16_t pstMg;      // piece-square sums, white minus black
    std::int16_t pstEg;
    int pieceCount[2][8];    // [colour][kind]
    bool chess960;           // castling fields and moves are read and written the Chess960 way
    CastlingRules castling;

    Position();

    // FEN in and out ------------------------------------------------------
    // Reads the placement, side, castling and en passant fields. Text that
    // cannot stand for a position is refused: the position stays as it was
    // and the result is false. An en passant field that does not fit is
    // dropped; rights whose king or rook is not at home are dropped too.
    bool setFromFen(const char* text);
    // The same for a FEN given as separate words (a command line's arguments).
    bool setFromFenWords(int count, char** words);
    // The reason of the last refusal, for messages.
    static const char* lastFenError();
    // In Chess960 mode the castling field is X-FEN (KQkq for the outermost
    // rook, a file letter for another) or Shredder-FEN (HAha); in standard
    // mode KQkq name the corner rooks and the e-file king. toFen writes X-FEN,
    // which is the standard field for a standard position.
    const char* toFen() const;
    // The rights still alive: bit 2 x colour + wing.
    int castlingRights() const;
    u64 key() const { return positionKey; }
    // The key counted from the board, for checks of the one kept.
    u64 computeKey() const;
    int kindAt(int square) const { return board[square] & 7; }

    // Making and unmaking moves ---------------------------------------------
    // makeMove answers what unmakeMove needs to restore the position.
    UndoState makeMove(const Move& move);
    void unmakeMove(const Move& move, const UndoState& undo);
    // The null move. It keeps the en passant square, whose part of the key
    // is judged again by the pawns of the side now to move.
    void flipSide() {
        if (epSquare != 0) positionKey ^= enPassantKeyChange();
        side ^= 1;
        positionKey ^= zobristKeys[ZOBRIST_SIDE] ^ zobristKeys[ZOBRIST_SIDE + 1];
        if (epSquare != 0) positionKey ^= enPassantKeyChange();
    }
    int nonPawnPieces() const {
        const int* c = pieceCount[side];
        return c[KNIGHT] + c[BISHOP] + c[ROOK] + c[QUEEN];
    }
    bool pawnReachesSeventh(Move m) const;

    // Attack queries --------------------------------------------------------
    bool isAttacked(int square, int colour) const;
    bool inCheck() const { return isAttacked(kingSquare[side], side); }

    // Legality ------------------------------------------------------------
    // Whether the last move made left the mover's king attacked.
    bool moverInCheck() const { return isAttacked(kingSquare[side ^ 1], side ^ 1); }
    // Whether a pseudo-legal move leaves the mover's king safe; the position
    // is the same afterwards.
    bool isLegal(Move m);

    // Invariants ----------------------------------------------------------
    // Bitboards, board, piece counts and king squares agree; each side has
    // one king; no pawn stands on the first or last rank; the castling bits
    // and the en passant square are in range; the kept key is the counted
    // one, and (outside the tuning build, whose weights change under a
    // standing board) so are the piece-square sums. A debug build asserts
    // it after every move, take-back and FEN read.
    bool isConsistent() const;

private:
    // Pieces: each keeps the bitboards, board, counts and piece-square sums
    // and changes `key` by the piece's key. makeMove keeps the key in a local
    // word while it works, which the compiler holds in a register; unmakeMove
    // takes the whole key back from the undo record and drops the word.
    void putPiece(int kind, int colour, int square, u64& key);
    void removePiece(int kind, int colour, int square, u64& key);
    // removePiece on one square and putPiece on another, in one pass.
    void shiftPiece(int kind, int colour, int from, int to, u64& key);

    // What the en passant square adds to the key beyond ZOBRIST_EP + 0: only a
    // pawn of the side to move that can take there makes it count.
    u64 enPassantKeyChange() const {
        const u64 capturers = emptyBoardAttacks[side == WHITE ? 1 : 7][epSquare] & pieces[PAWN][side];
        return capturers ? zobristKeys[ZOBRIST_EP + epSquare] ^ zobristKeys[ZOBRIST_EP] : 0;
    }
    u64 castlingKey(int flags) const;
    u64 castlingFileKey(int flags) const;
    void clearBoard();
    void readChess960Castling(const char* field, const char* end);
    void describeCastling(int colour, int wing, int king, int rook);
    void makeRookCastling(Move move, u64 key);
    void unmakeRookCastling(const Move& move, const UndoState& undo);
};

// Board printer (development aid): the board as text, white pieces <P>,
// black ones -p-.
void printBoard(const Position& pos, std::FILE* stream);
