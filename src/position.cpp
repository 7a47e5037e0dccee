// SPDX-License-Identifier: GPL-3.0-or-later
#include "position.h"

#include <cassert>
#include <cstring>
#include <string>

#include "psqt.h"
#include "text.h"


namespace {

// A fixed set of well-mixed keys, produced by the compiler with splitmix64;
// the top bit of every byte is cleared, so each byte lies in 0..127.
constexpr std::array<u64, 1500> makeZobristKeys() {
    std::array<u64, 1500> keys{};
    u64 state = 0x5641'4C43'4F52'2021ull;
    for (u64& k : keys) {
        // The state steps by a fixed odd constant and the lines below mix a copy of it, so each
        // key depends only on its place in the array. Changing the start value or the order
        // changes all later keys.
        state += 0x9E3779B97F4A7C15ull;
        u64 z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        k = z & 0x7F7F7F7F7F7F7F7Full;
    }
    return keys;
}

// Entry i belongs to square i / 16, so each of the 64 squares owns 16 entries: entry 35 gets the
// bit of square 2. This holds only while zobristPieceIndex keeps the square in the index divided
// by 16. The added bit may be the top bit of a byte, which the plain keys keep clear.
constexpr std::array<u64, 1024> makePieceKeys(const std::array<u64, 1500>& keys) {
    std::array<u64, 1024> withSquare{};
    for (int i = 0; i < 1024; ++i) withSquare[i] = keys[i] ^ (1ull << (i / 16));
    return withSquare;
}

// The tuning build sets weights while a board stands, whose piece-square
// sums then follow the table it was set up with.
#ifdef VALCOR_TUNE
constexpr bool WEIGHTS_CHANGE_UNDER_A_BOARD = true;
#else
// With false, isConsistent also checks the piece-square sums against the table; with true it skips
// that check.
constexpr bool WEIGHTS_CHANGE_UNDER_A_BOARD = false;
#endif

// Holds the reason of the latest refused FEN, shared by all positions and threads. It points at
// string literals, so nobody frees it, and a FEN that is accepted leaves the previous reason
// standing.
const char* fenError = "";

// Indexed by colour and then by kind; the blank in front stands for NO_PIECE, so that the kinds
// can index the letters directly.
const char FEN_LETTERS[2][8] = {" PNBRQK", " pnbrqk"};


// NO_PIECE must stay zero: setFromFen uses the result as a condition and takes zero to mean that
// the letter names no piece.
int letterKind(char c) {
    switch (c) {
        case 'p': case 'P': return PAWN;
        case 'n': case 'N': return KNIGHT;
        case 'b': case 'B': return BISHOP;
        case 'r': case 'R': return ROOK;
        case 'q': case 'Q': return QUEEN;
        case 'k': case 'K': return KING;
        default: return NO_PIECE;
    }
}

}  // namespace

// A const at namespace scope is local to its file by default; extern gives these arrays external
// linkage.
extern const std::array<u64, 1500> zobristKeys = makeZobristKeys();
// The keys are made a second time rather than read from zobristKeys, which is const but not
// constexpr and so could not be read in a constant expression. Both tables thus stay compile-time
// constants, with no order of initialisation to mind.
extern const std::array<u64, 1024> pieceKeys = makePieceKeys(makeZobristKeys());

// The text after the en passant field is not read by setFromFen, which stops there.
const char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm 1;id 1;";

// The text lives in a buffer of the calling thread and is overwritten by that thread's next call,
// so use or copy it before asking for another move.
const char* moveToText(Move m, bool chess960) {
    thread_local char text[10];  // every search thread writes variations
    // Clearing the whole buffer supplies the terminator after four characters, or after five when
    // a promotion letter follows.
    std::memset(text, 0, sizeof text);
    int from = moveFrom(m), to = moveTextTarget(m, chess960);
    text[0] = static_cast<char>('a' + (from & 7));
    text[1] = static_cast<char>('1' + (from >> 3));
    text[2] = static_cast<char>('a' + (to & 7));
    text[3] = static_cast<char>('1' + (to >> 3));
    int promotion = movePromotion(m);
    if (promotion != 0) text[4] = " pnbrqk "[promotion];
    return text;
}

Position::Position() {
    // setFromFen copies the whole object before it starts and reads chess960, so the members need
    // values first. Zero selects the standard castling rules.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    setFromFen(START_FEN);
}

const char* Position::lastFenError() { return fenError; }

// Leaves side alone, since a FEN with an unknown side letter keeps it, and leaves kingSquare and
// castling to setFromFen. A set castling flag is a lost right, so the zero written here means that
// no right is lost; setFromFen replaces it with CASTLE_NONE before it reads the rights.
void Position::clearBoard() {
    epSquare = 0;
    std::memset(pieceCount, 0, sizeof pieceCount);
    std::memset(board, 0, sizeof board);
    pstMg = pstEg = 0;
    castleFlags = 0;
    std::memset(pieces, 0, sizeof pieces);
    occupancy[0] = occupancy[1] = 0;
    positionKey = 0;
}

// ---------------------------------------------------------------------------
// Pieces

// A piece's key holds its square's occupancy bit too (pieceKeys): no square
// ever holds two pieces, so the bit comes and goes with the piece.
inline void Position::putPiece(int kind, int colour, int square, u64& key) {
    // The square must be empty. Bitboards, board code, key, count and both sums change together
    // here, and isConsistent checks that they agree.
    occupancy[colour] |= squareBit[square];
    pieces[kind][colour] |= squareBit[square];
    board[square] = kind + 8 * colour;
    key ^= pieceKeys[zobristPieceIndex(square, kind, colour)];
    pieceCount[colour][kind] += 1;
    // The board code steps by 8 per colour but the rows of pieceSquareTable by 7: a black knight
    // (kind 2) is code 10 on the board and row 9 in the table.
    int code = kind + 7 * colour;
    // The sums are cut back to 16 bits after each step. Adding and subtracting the same weight
    // still cancel out, and isConsistent cuts its own sums the same way before it compares.
    pstMg = static_cast<std::int16_t>(pstMg + pieceSquareTable[0][code][square]);
    pstEg = static_cast<std::int16_t>(pstEg + pieceSquareTable[1][code][square]);
}

// Kind and colour are taken on trust from the caller and not read from the board. A pair that does
// not match the piece standing there would leave its bitboard bit behind and spoil key, count and
// sums.
inline void Position::removePiece(int kind, int colour, int square, u64& key) {
    occupancy[colour] &= squareClear[square];
    pieces[kind][colour] &= squareClear[square];
    board[square] = 0;
    key ^= pieceKeys[zobristPieceIndex(square, kind, colour)];
    pieceCount[colour][kind] -= 1;
    int code = kind + 7 * colour;
    pstMg = static_cast<std::int16_t>(pstMg - pieceSquareTable[0][code][square]);
    pstEg = static_cast<std::int16_t>(pstEg - pieceSquareTable[1][code][square]);
}

// Moves a piece in one step, leaving its count alone. The XOR needs the piece on `from`, an empty
// `to`, and two different squares: with from equal to to the single bit would be flipped off and
// the piece lost from the bitboards. That is why castling onto the own rook uses removePiece and
// putPiece instead.
inline void Position::shiftPiece(int kind, int colour, int from, int to, u64& key) {
    const u64 both = squareBit[from] | squareBit[to];
    occupancy[colour] ^= both;
    pieces[kind][colour] ^= both;
    board[from] = 0;
    board[to] = kind + 8 * colour;
    key ^= pieceKeys[zobristPieceIndex(from, kind, colour)] ^ pieceKeys[zobristPieceIndex(to, kind, colour)];
    const int code = kind + 7 * colour;
    pstMg = static_cast<std::int16_t>(pstMg + pieceSquareTable[0][code][to] - pieceSquareTable[0][code][from]);
    pstEg = static_cast<std::int16_t>(pstEg + pieceSquareTable[1][code][to] - pieceSquareTable[1][code][from]);
}

// ---------------------------------------------------------------------------
// FEN

bool Position::setFromFen(const char* text) {
    if (text == nullptr) {
        fenError = "no FEN text";
        return false;
    }
    // Parsing writes straight into this object, so each later refusal puts this copy back and the
    // caller keeps the position it had.
    const Position saved = *this;
    auto refuse = [&](const char* why) {
        *this = saved;
        fenError = why;
        return false;
    };
    clearBoard();

    // Placement: eight ranks of eight squares, from a8 downwards.
    const char* p = text;
    while (isBlank(*p)) ++p;
    int rank = 7, file = 0;
    int kings[2] = {0, 0};
    for (; *p != '\0' && !isBlank(*p); ++p) {
        char c = *p;
        if (c == '/') {
            // A slash is accepted only after exactly eight files, so a short rank is caught here
            // and the last one by the check after the loop.
            if (file != 8) return refuse("a rank does not hold eight squares");
            if (rank == 0) return refuse("more than eight ranks");
            --rank;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            // A digit skips that many empty squares: "3p4" gives 3, then 4 after the pawn, then 8.
            file += c - '0';
            if (file > 8) return refuse("a rank holds more than eight squares");
        } else if (int kind = letterKind(c)) {
            if (file >= 8) return refuse("a rank holds more than eight squares");
            // Lower-case letters come after upper-case ones in ASCII, so one comparison tells the
            // colours apart.
            int colour = (c >= 'a') ? BLACK : WHITE;
            int square = rank * 8 + file;
            if (kind == PAWN && (rank == 0 || rank == 7))
                return refuse("a pawn stands on the first or last rank");
            // The general limit is the length of the move picker's lists, which isConsistent
            // checks again. It is tested before the piece is placed, so a count cannot pass it.
            int limit = (kind == PAWN) ? 8 : (kind == KING ? 1 : MAX_PIECES_OF_KIND);
            if (pieceCount[colour][kind] >= limit) {
                return refuse(kind == KING ? "more than one king of a colour"
                                           : "too many pieces of one kind and colour");
            }
            // The key gathered here is only a by-product; computeKey writes the full one once all
            // fields are known.
            putPiece(kind, colour, square, positionKey);
            if (kind == KING) {
                kingSquare[colour] = square;
                ++kings[colour];
            }
            ++file;
        }
        // Any other character is skipped without moving on.
    }
    // No slash follows the last rank, so a complete placement ends with rank 0 and file 8. An
    // empty text stops at rank 7 and file 0 and is refused here.
    if (rank != 0 || file != 8) return refuse("the placement does not cover eight ranks of eight squares");
    if (kings[WHITE] != 1 || kings[BLACK] != 1) return refuse("each side needs exactly one king");

    // Side to move: an unknown letter keeps the side.
    if (*p != '\0') ++p;
    // The comparison is with lower-case letters only; anything else leaves side as it was before
    // the call.
    if (*p == 'w') side = WHITE;
    else if (*p == 'b') side = BLACK;
    if (*p != '\0') ++p;

    // Castling: an empty or missing field forbids all castling.
    castleFlags = CASTLE_NONE;
    // One character is stepped over here, as before the side letter. A second blank would make
    // this field empty and so forbid castling.
    if (*p != '\0') ++p;
    const char* field = p;
    while (*p != '\0' && !isBlank(*p)) ++p;
    // describeCastling adds to lossBits and only ever sets chess960Rights, so both must start from
    // zero.
    std::memset(&castling, 0, sizeof castling);
    if (chess960) {
        readChess960Castling(field, p);
    } else {
        for (const char* c = field; c < p; ++c) {
            switch (*c) {
                // A right lives when both its king bit and its rook bit are clear. The king bit is
                // shared by the two wings: a lone K clears it too, but CASTLE_A1 stays set and
                // long castling stays forbidden.
                case 'K': castleFlags &= ~(CASTLE_H1 | CASTLE_WHITE_KING); break;
                case 'Q': castleFlags &= ~(CASTLE_A1 | CASTLE_WHITE_KING); break;
                case 'k': castleFlags &= ~(CASTLE_H8 | CASTLE_BLACK_KING); break;
                case 'q': castleFlags &= ~(CASTLE_A8 | CASTLE_BLACK_KING); break;
                default: break;
            }
        }
        // A right whose king or rook is not at home cannot be used: castling
        // would move pieces that are not there.
        if (board[4] != pieceCode(KING, WHITE)) castleFlags |= CASTLE_WHITE_KING;
        // Squares count from a1 = 0 along the ranks: 0 and 7 are White's corners, 56 and 63
        // Black's, 4 and 60 the kings' home squares.
        if (board[0] != pieceCode(ROOK, WHITE)) castleFlags |= CASTLE_A1;
        if (board[7] != pieceCode(ROOK, WHITE)) castleFlags |= CASTLE_H1;
        if (board[60] != pieceCode(KING, BLACK)) castleFlags |= CASTLE_BLACK_KING;
        if (board[56] != pieceCode(ROOK, BLACK)) castleFlags |= CASTLE_A8;
        if (board[63] != pieceCode(ROOK, BLACK)) castleFlags |= CASTLE_H8;
        // Standard chess: every corner counts, whether its right is alive or not.
        for (int colour = WHITE; colour <= BLACK; ++colour) {
            const int base = colour == WHITE ? 0 : 56;
            describeCastling(colour, WING_SHORT, base + 4, base + 7);
            describeCastling(colour, WING_LONG, base + 4, base);
        }
    }

    // En passant: kept only where a pawn has just made its double step past it.
    while (isBlank(*p)) ++p;
    // The second character is looked at only when the first is a file letter, so the read cannot
    // pass the end of the text.
    if (p[0] >= 'a' && p[0] <= 'h' && p[1] >= '1' && p[1] <= '8') {
        // For example e6 is 4 + 8 * 5 = 44. With White to move the pawn must stand on 36 (e5) and
        // have come from 52 (e7), with 44 and 52 empty.
        int ep = (p[0] - 'a') + 8 * (p[1] - '1');
        int pusher = (side == WHITE) ? ep - 8 : ep + 8;   // the pawn that moved
        int origin = (side == WHITE) ? ep + 8 : ep - 8;   // where it came from
        int epRank = (side == WHITE) ? 5 : 2;
        // The rank is tested first, which keeps the squares one rank above and below within the
        // board. A field that fails the test is ignored rather than refused, and epSquare stays 0,
        // meaning none; a1 can never be such a square.
        if (rankOf(ep) == epRank && board[pusher] == pieceCode(PAWN, side ^ 1) &&
            board[ep] == 0 && board[origin] == 0) {
            epSquare = ep;
        }
    }
    // The key depends on the side, the flags, the castling description and the en passant square,
    // so it is computed after all of them.
    positionKey = computeKey();
    assert(isConsistent());
    return true;
}

// Joins the words with single blanks, the separator setFromFen expects. No words at all make an
// empty text, which is refused.
bool Position::setFromFenWords(int count, char** words) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += words[i];
    }
    return setFromFen(text.c_str());
}

// Works out once per right what castling needs, so that making a move is a matter of lookups.
// Needs the king's and the rook's starting squares, and is called for a dead right too in standard
// chess.
void Position::describeCastling(int colour, int wing, int king, int rook) {
    const int kingTo = castlingKingTarget(king, rook), rookTo = castlingRookTarget(king, rook);
    const u64 path = betweenSquares[king][kingTo] | squareBit[king] | squareBit[kingTo];
    const u64 rookSpan = betweenSquares[rook][rookTo] | squareBit[rook] | squareBit[rookTo];
    const int base = colour == WHITE ? 0 : 56;
    const bool standard = king == base + 4 && rook == base + (wing == WING_SHORT ? 7 : 0);
    castling.kingSquare[colour] = king;
    castling.rookSquare[colour][wing] = rook;
    castling.kingPath[colour][wing] = path;
    // King and rook do not block themselves, so their own squares are taken out. With king e1 and
    // rook a1 the king's path is c1 to e1 and the rook's span a1 to d1, which leaves b1, c1 and
    // d1; b1 comes from the rook's span alone.
    castling.mustBeEmpty[colour][wing] = (path | rookSpan) & ~(squareBit[king] | squareBit[rook]);
    // From the usual squares castling is a plain two-square king move, which makeMove knows by its
    // squares. Elsewhere such a move could be an ordinary step, so the word names the rook's
    // square as target and carries a flag.
    castling.move[colour][wing] = standard ? makeMoveWord(king, kingTo, KING)
                                           : makeMoveWord(king, rook, KING) | MOVE_CASTLING_FLAG;
    // makeMove adds these bits for both squares of a move, so the right ends when the rook leaves
    // its square and also when it is captured there.
    castling.lossBits[rook] |= CASTLE_ROOK_BIT[colour][wing];
    if (!standard) castling.chess960Rights = true;
}

// Relies on castleFlags being CASTLE_NONE and on kingSquare being set: each accepted letter clears
// its bits and describes its right, and wings without one keep a zeroed description.
void Position::readChess960Castling(const char* field, const char* end) {
    for (const char* c = field; c < end; ++c) {
        const char letter = *c;
        // Anything that is not a lower-case letter counts as White's. A '-' becomes 'M' in the
        // next line, matches no branch and is dropped for want of a rook.
        const int colour = (letter >= 'a' && letter <= 'z') ? BLACK : WHITE;
        const char lower = static_cast<char>(colour == WHITE ? letter - 'A' + 'a' : letter);
        const int base = colour == WHITE ? 0 : 56;
        const int king = kingSquare[colour];
        // Masking with 56 removes the file and leaves the first square of the rank: a king on 60
        // gives 56.
        if ((king & 56) != base) continue;  // a king off its first rank has no rights
        const int rookCode = pieceCode(ROOK, colour);
        int rook = -1;
        // The search runs from the board's edge towards the king, so it finds the outermost rook;
        // toFen writes K or Q under the same rule.
        if (lower == 'k') {
            for (int f = 7; f > fileOf(king) && rook < 0; --f)
                if (board[base + f] == rookCode) rook = base + f;
        } else if (lower == 'q') {
            for (int f = 0; f < fileOf(king) && rook < 0; ++f)
                if (board[base + f] == rookCode) rook = base + f;
        } else if (lower >= 'a' && lower <= 'h') {
            const int square = base + (lower - 'a');
            if (square != king && board[square] == rookCode) rook = square;
        }
        if (rook < 0) continue;  // no rook where the letter points: the right is dropped
        const int wing = rook > king ? WING_SHORT : WING_LONG;
        // The first letter for a wing stands; a second one cannot add a rook.
        if (!(castleFlags & CASTLE_ROOK_BIT[colour][wing])) continue;
        castleFlags &= ~(CASTLE_KING_BIT[colour] | CASTLE_ROOK_BIT[colour][wing]);
        describeCastling(colour, wing, king, rook);
    }
}

// Answers one bit per usable right, at 2 * colour + wing.
int Position::castlingRights() const {
    int rights = 0;
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        for (int wing = WING_SHORT; wing <= WING_LONG; ++wing) {
            if (castleFlags & (CASTLE_KING_BIT[colour] | CASTLE_ROOK_BIT[colour][wing])) continue;
            if (board[castling.rookSquare[colour][wing]] != pieceCode(ROOK, colour)) continue;
            rights |= 1 << (2 * colour + wing);
        }
    }
    return rights;
}

// The buffer is shared by all positions and threads, so the text holds until the next call from
// anywhere. The placement takes at most 64 letters and 7 slashes, which leaves ample room for the
// other fields.
const char* Position::toFen() const {
    static char text[250];
    char* out = text;
    for (int r = 7; r >= 0; --r) {
        int empty = 0;
        for (int f = 0; f < 8; ++f) {
            int code = board[r * 8 + f];
            if (code == 0) {
                ++empty;
                continue;
            }
            // A run of empty squares is written when a piece ends it; a run that reaches the end
            // of the rank is written after the loop.
            if (empty) *out++ = static_cast<char>('0' + empty);
            empty = 0;
            *out++ = FEN_LETTERS[codeColour(code)][codeKind(code)];
        }
        if (empty) *out++ = static_cast<char>('0' + empty);
        if (r > 0) *out++ = '/';
    }
    *out++ = ' ';
    *out++ = (side == WHITE) ? 'w' : 'b';
    *out++ = ' ';
    char* rights = out;
    // X-FEN: K or Q for the outermost rook of a side, the rook's file where
    // another rook stands further out.
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        for (int wing = WING_SHORT; wing <= WING_LONG; ++wing) {
            if (!(castlingRights() & (1 << (2 * colour + wing)))) continue;
            const int rook = castling.rookSquare[colour][wing];
            const int base = rook & 56;
            bool outermost = true;
            // Looks only at the squares between the rook and the edge on its wing. With the right
            // on a white rook on f1 and another rook on h1, the letter is F instead of K.
            for (int f = wing == WING_SHORT ? fileOf(rook) + 1 : 0; f < (wing == WING_SHORT ? 8 : fileOf(rook)); ++f)
                if (board[base + f] == pieceCode(ROOK, colour)) outermost = false;
            char letter = outermost ? (wing == WING_SHORT ? 'k' : 'q') : static_cast<char>('a' + fileOf(rook));
            if (colour == WHITE) letter = static_cast<char>(letter - 'a' + 'A');
            *out++ = letter;
        }
    }
    if (out == rights) *out++ = '-';
    *out++ = ' ';
    if (epSquare == 0) {
        *out++ = '-';
    } else {
        *out++ = static_cast<char>('a' + fileOf(epSquare));
        *out++ = static_cast<char>('1' + rankOf(epSquare));
    }
    *out++ = ' ';
    *out = '\0';
    // The text ends in a blank after the en passant field and carries no move counters.
    return text;
}

u64 Position::computeKey() const {
    // The occupancy is folded in whole because the loop uses the plain keys, while putPiece and
    // its fellows use pieceKeys with the square's bit inside. Both ways must give the same key,
    // which isConsistent checks.
    u64 k = zobristKeys[ZOBRIST_SIDE + side] ^ (occupancy[WHITE] | occupancy[BLACK]);
    for (int sq = 0; sq < 64; ++sq) {
        const int code = board[sq];
        if (code) k ^= zobristKeys[zobristPieceIndex(sq, codeKind(code), codeColour(code))];
    }
    // The en passant square only makes a different position when a pawn of
    // the side to move can really take there; otherwise a repetition after a
    // double step would go unseen.
    k ^= zobristKeys[ZOBRIST_EP];
    // The same XOR that brings a square's part in takes it out again, which makeMove relies on.
    if (epSquare != 0) k ^= enPassantKeyChange();
    return k ^ castlingKey(castleFlags);
}

// Takes the flags as an argument so that makeMove can ask for the old and the new state and XOR
// the difference into the key.
u64 Position::castlingKey(int flags) const {
    const u64 k = zobristKeys[ZOBRIST_CASTLE + flags];
    return castling.chess960Rights ? k ^ castlingFileKey(flags) : k;
}

u64 Position::castlingFileKey(int flags) const {
    // The flags say which rights live; with two rooks on one wing they do not
    // say which rook castles, so a rook off its corner adds its file.
    u64 k = 0;
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        for (int wing = WING_SHORT; wing <= WING_LONG; ++wing) {
            if (flags & (CASTLE_KING_BIT[colour] | CASTLE_ROOK_BIT[colour][wing])) continue;
            const int rook = castling.rookSquare[colour][wing];
            // A rook on its corner adds nothing, so the key is the same as without the file part.
            // A black rook on f8 with a living right adds entry 8 + 5 = 13 of the file keys.
            if (fileOf(rook) != (wing == WING_SHORT ? 7 : 0))
                k ^= zobristKeys[ZOBRIST_CASTLE_FILE + colour * 8 + fileOf(rook)];
        }
    }
    return k;
}

// Expects a move that fits the board; whether it leaves the own king in check is found afterwards,
// as isLegal does. The caller must keep the returned record and give it to unmakeMove with the
// same move.
UndoState Position::makeMove(const Move& move) {
    // Only what the move word cannot tell is saved: the captured kind is part of the word, and the
    // rest is reversed step by step.
    const UndoState undo{castleFlags, epSquare, positionKey};
    int from = moveFrom(move), to = moveTo(move);
    int piece = movePiece(move), captured = moveCaptured(move), promotion = movePromotion(move);
    int us = side, them = side ^ 1;
    u64 key = positionKey;
    // The old square's part of the key depends on the pawns that could take
    // there: it goes before any of them moves.
    if (epSquare != 0) key ^= enPassantKeyChange();

    // The captured piece goes before the mover arrives, since removePiece clears the board code of
    // the square and would erase the newcomer. An en passant word must carry its captured pawn, or
    // this branch is missed.
    if (captured != 0) {
        // The pawn taken stands one rank behind the target: White taking on d6 (43) removes the
        // pawn on d5 (35).
        if (moveIsEnPassant(move)) removePiece(PAWN, them, us == WHITE ? to - 8 : to + 8, key);
        else removePiece(captured, them, to, key);
    } else if (piece == KING) {
        // One flag serves both meanings: on a capture it is en passant, on a king move without one
        // it is castling onto the own rook. Hence the order of these tests.
        if (moveIsEnPassant(move)) {  // no piece has moved yet
            makeRookCastling(move, key);
            assert(isConsistent());
            return undo;
        }
        // A king cannot otherwise move two files, so these squares alone identify standard
        // castling; the king itself is moved below.
        if (from == 4 && to == 6) shiftPiece(ROOK, WHITE, 7, 5, key);
        else if (from == 60 && to == 62) shiftPiece(ROOK, BLACK, 63, 61, key);
        else if (from == 4 && to == 2) shiftPiece(ROOK, WHITE, 0, 3, key);
        else if (from == 60 && to == 58) shiftPiece(ROOK, BLACK, 56, 59, key);
    }
    if (promotion) {
        removePiece(piece, us, from, key);
        putPiece(promotion, us, to, key);
    } else {
        shiftPiece(piece, us, from, to, key);
    }

    epSquare = 0;
    castleFlags |= castling.lossBits[from] | castling.lossBits[to];
    if (piece == KING) {
        kingSquare[us] = to;
        castleFlags |= (us == WHITE) ? (CASTLE_A1 | CASTLE_H1 | CASTLE_WHITE_KING)
                                     : (CASTLE_A8 | CASTLE_H8 | CASTLE_BLACK_KING);
    }
    // castlingKey covers all rights at once, so the old value is taken out and the new one put in.
    if (castleFlags != undo.castleFlags) key ^= castlingKey(undo.castleFlags) ^ castlingKey(castleFlags);
    side = them;
    // XOR with both side keys swaps one for the other, whichever side was to move.
    key ^= zobristKeys[ZOBRIST_SIDE] ^ zobristKeys[ZOBRIST_SIDE + 1];
    if (piece == PAWN && (to - from == 16 || from - to == 16)) {
        // The square passed over is the mean of the two: e2 to e4 is (12 + 28) / 2 = 20, e3. Its
        // key part is taken after side has changed and the pawn has landed, the state computeKey
        // would see.
        epSquare = (from + to) / 2;
        key ^= enPassantKeyChange();
    }
    positionKey = key;
    assert(isConsistent());
    return undo;
}

// Moves must be taken back in reverse order, each with its own record. The mover steps back first,
// because clearing the target's board code would erase a captured piece already put back there.
void Position::unmakeMove(const Move& move, const UndoState& undo) {
    int from = moveFrom(move), to = moveTo(move);
    int piece = movePiece(move), captured = moveCaptured(move), promotion = movePromotion(move);
    // makeMove has passed the turn, so the mover is the side not to move.
    int us = side ^ 1, them = side;
    u64 dropped = 0;  // the key comes back whole from the undo record

    // One test sorts out the rare words: promotions, en passant, rook castling.
    constexpr Move PROMOTION_OR_FLAG = 0xF000;
    if (!(move & PROMOTION_OR_FLAG)) {
        shiftPiece(piece, us, to, from, dropped);
    } else if (promotion) {
        removePiece(promotion, us, to, dropped);
        putPiece(piece, us, from, dropped);
    } else if (moveIsRookCastling(move)) {
        // The helper restores the whole state itself, so nothing below may run.
        unmakeRookCastling(move, undo);
        return;
    } else {
        // En passant: the capturing pawn goes back like any other piece, and its victim returns
        // below.
        shiftPiece(piece, us, to, from, dropped);
    }
    if (captured != 0) {
        if (moveIsEnPassant(move)) putPiece(PAWN, them, us == WHITE ? to - 8 : to + 8, dropped);
        else putPiece(captured, them, to, dropped);
    } else if (piece == KING) {
        if (from == 4 && to == 6) shiftPiece(ROOK, WHITE, 5, 7, dropped);
        else if (from == 60 && to == 62) shiftPiece(ROOK, BLACK, 61, 63, dropped);
        else if (from == 4 && to == 2) shiftPiece(ROOK, WHITE, 3, 0, dropped);
        else if (from == 60 && to == 58) shiftPiece(ROOK, BLACK, 59, 56, dropped);
    }
    side = us;
    if (piece == KING) kingSquare[us] = from;
    castleFlags = undo.castleFlags;
    epSquare = undo.epSquare;
    positionKey = undo.key;
    assert(isConsistent());
}

// King takes own rook: both leave their squares before either lands, since
// the king may land on the rook's square or stay where it is.
void Position::makeRookCastling(Move move, u64 key) {
    // The key arrives with the old en passant part already removed. The flags are kept because
    // castlingKey is needed for both states.
    const int flagsBefore = castleFlags;
    const int us = side, king = moveFrom(move), rook = moveTo(move);
    const int kingTo = castlingKingTarget(king, rook);
    removePiece(KING, us, king, key);
    removePiece(ROOK, us, rook, key);
    // With the king on f1 and the rook on g1 the two swap places, which works only because both
    // squares were cleared first.
    putPiece(KING, us, kingTo, key);
    putPiece(ROOK, us, castlingRookTarget(king, rook), key);
    kingSquare[us] = kingTo;
    epSquare = 0;
    castleFlags |= CASTLE_KING_BIT[us] | CASTLE_ROOK_BIT[us][WING_SHORT] | CASTLE_ROOK_BIT[us][WING_LONG];
    side = us ^ 1;
    positionKey = key ^ castlingKey(flagsBefore) ^ castlingKey(castleFlags) ^ zobristKeys[ZOBRIST_SIDE] ^
                  zobristKeys[ZOBRIST_SIDE + 1];
}

void Position::unmakeRookCastling(const Move& move, const UndoState& undo) {
    const int us = side ^ 1, king = moveFrom(move), rook = moveTo(move);
    u64 dropped = 0;
    removePiece(KING, us, castlingKingTarget(king, rook), dropped);
    removePiece(ROOK, us, castlingRookTarget(king, rook), dropped);
    putPiece(KING, us, king, dropped);
    putPiece(ROOK, us, rook, dropped);
    kingSquare[us] = king;
    side = us;
    castleFlags = undo.castleFlags;
    epSquare = undo.epSquare;
    positionKey = undo.key;
    assert(isConsistent());
}

// Reads the piece from the square the move starts on, so it must be asked before the move is made.
// Ranks count from 0: 6 for White and 1 for Black, one step short of promotion.
bool Position::pawnReachesSeventh(Move m) const {
    int code = board[moveFrom(m)];
    int toRank = rankOf(moveTo(m));
    return (code == pieceCode(PAWN, WHITE) && toRank == 6) ||
           (code == pieceCode(PAWN, BLACK) && toRank == 1);
}

// `colour` is the side that would be hit; the attackers sought are of the other colour. The square
// itself may be empty.
bool Position::isAttacked(int square, int colour) const {
    int enemy = colour ^ 1;
    u64 occ = occupancy[WHITE] | occupancy[BLACK];
    u64 rq = pieces[ROOK][enemy] | pieces[QUEEN][enemy];
    // The lines of an empty board are a quick first test: with no rook or queen on them, the
    // lookups that take blockers into account are skipped.
    if (rq & emptyBoardAttacks[ROOK][square]) {
        if ((rankAttacks(occ, square) & rq) || (fileAttacks(occ, square) & rq)) return true;
    }
    u64 bq = pieces[BISHOP][enemy] | pieces[QUEEN][enemy];
    if (bq & emptyBoardAttacks[BISHOP][square]) {
        if ((diagonalAttacks(occ, square) & bq) || (antiDiagonalAttacks(occ, square) & bq)) return true;
    }
    // A white piece on s is hit by black pawns on the squares a white pawn on s would attack.
    if (emptyBoardAttacks[colour == WHITE ? 7 : 1][square] & pieces[PAWN][enemy]) return true;
    if (emptyBoardAttacks[KNIGHT][square] & pieces[KNIGHT][enemy]) return true;
    return (emptyBoardAttacks[KING][square] & pieces[KING][enemy]) != 0;
}

// Plays the move on this very board and takes it back, so it cannot be const and no other thread
// may use the position meanwhile. Only the final position is tested, not the squares a castling
// king crosses.
bool Position::isLegal(Move m) {
    const UndoState undo = makeMove(m);
    const bool legal = !moverInCheck();
    unmakeMove(m, undo);
    return legal;
}

// Rebuilds from the board array what the other members should hold and compares. It is called from
// assert, so a build with NDEBUG skips those checks.
bool Position::isConsistent() const {
    u64 seen[2] = {0, 0};
    int counts[2][8] = {};
    int mg = 0, eg = 0;
    for (int sq = 0; sq < 64; ++sq) {
        const int code = board[sq];
        if (code == 0) continue;
        const int kind = codeKind(code), colour = codeColour(code);
        if (kind < PAWN || kind > KING || colour > BLACK) return false;
        if (!(pieces[kind][colour] & squareBit[sq])) return false;
        if (kind == PAWN && (rankOf(sq) == 0 || rankOf(sq) == 7)) return false;
        seen[colour] |= squareBit[sq];
        counts[colour][kind] += 1;
        mg += pieceSquareTable[0][kind + 7 * colour][sq];
        eg += pieceSquareTable[1][kind + 7 * colour][sq];
    }
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        if (occupancy[colour] != seen[colour]) return false;
        if (pieces[NO_PIECE][colour] != 0 || pieces[7][colour] != 0) return false;
        u64 all = 0;
        for (int kind = PAWN; kind <= KING; ++kind) {
            if (all & pieces[kind][colour]) return false;  // two kinds on one square
            all |= pieces[kind][colour];
        }
        // A bitboard bit without its board code would pass the board scan.
        if (all != seen[colour]) return false;
        // The range takes in the unused kinds on both ends, whose counts must stay zero.
        for (int kind = NO_PIECE; kind < 8; ++kind) {
            if (pieceCount[colour][kind] != counts[colour][kind]) return false;
            if (counts[colour][kind] > MAX_PIECES_OF_KIND) return false;  // the picker's lists hold no more
        }
        if (counts[colour][KING] != 1 || board[kingSquare[colour]] != pieceCode(KING, colour)) return false;
    }
    if (side != WHITE && side != BLACK) return false;
    if (castleFlags < 0 || castleFlags > CASTLE_NONE) return false;
    // The null move keeps the square for the other side, so either rank will do.
    if (epSquare != 0 && rankOf(epSquare) != 2 && rankOf(epSquare) != 5) return false;
    if (!WEIGHTS_CHANGE_UNDER_A_BOARD &&
        (pstMg != static_cast<std::int16_t>(mg) || pstEg != static_cast<std::int16_t>(eg)))
        return false;
    // This full recomputation catches a step of makeMove that changed the position but not the
    // key, or the reverse.
    return positionKey == computeKey();
}

void printBoard(const Position& pos, std::FILE* stream) {
    // Spanish letters: Peon, Caballo, Alfil, Torre, Dama, Rey.
    static const char pieceLetters[] = " PCATDR";
    const char* rule = "       +---+---+---+---+---+---+---+---+\n";
    std::fprintf(stream, "\n%s", rule);
    for (int r = 7; r >= 0; --r) {
        std::fprintf(stream, "   %2d  ", r + 1);
        for (int f = 0; f < 8; ++f) {
            int sq = r * 8 + f;
            int code = pos.board[sq];
            char cell[4] = {' ', ' ', ' ', '\0'};
            if (code == 0) {
                // The sum of square and rank is even on dark squares: a1 gives 0 and gets a dot,
                // b1 gives 1 and stays blank, a2 gives 8 + 1 = 9 and stays blank.
                if (((sq + (sq >> 3)) & 1) == 0) cell[1] = '.';
            } else {
                // The frame shows the colour, as the letters are the same for both: a white pawn
                // prints as <P>, a black one as -P-.
                char edge = codeColour(code) == WHITE ? '<' : '-';
                cell[0] = edge;
                cell[1] = pieceLetters[codeKind(code)];
                cell[2] = codeColour(code) == WHITE ? '>' : '-';
            }
            std::fprintf(stream, "|%s", cell);
        }
        std::fprintf(stream, "|\n%s", rule);
    }
    std::fprintf(stream, "         a   b   c   d   e   f   g   h\n\n");
}
