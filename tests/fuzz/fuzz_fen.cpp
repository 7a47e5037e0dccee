// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary text as a FEN record, then move texts.
//
// The first line of the input goes to Position::setFromFen; the words of the
// following lines are played as coordinate moves the way the front end plays
// them (a move that leaves the mover's king attacked is taken back). Beyond
// the sanitizers' own reports, the target aborts when
//   - a refused FEN changed the position,
//   - an accepted one does not survive toFen -> setFromFen unchanged,
//   - the board, bitboards, piece counts, king squares or the piece-square
//     sums disagree with each other,
//   - the incremental key differs from the key computed from scratch,
//   - Position::isConsistent refuses a board that passed the checks above,
//   - makeMove + unmakeMove of any generated move does not restore the board.
// Every position reached is also evaluated and searched by a small perft.
// Each input runs twice: under standard rules and under Chess960 rules.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "eval.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "psqt.h"

namespace {

[[noreturn]] void fail(const char* what, const Position& pos) {
    std::fprintf(stderr, "fuzz_fen: %s\nposition: %s\n", what, pos.toFen());
    std::abort();
}

// The parts of a position that making and unmaking a move must restore.
bool sameBoard(const Position& a, const Position& b) {
    return a.side == b.side && a.key() == b.key() && a.castleFlags == b.castleFlags &&
           a.epSquare == b.epSquare && a.pstMg == b.pstMg && a.pstEg == b.pstEg &&
           std::memcmp(a.board, b.board, sizeof a.board) == 0 &&
           std::memcmp(a.pieces, b.pieces, sizeof a.pieces) == 0 &&
           std::memcmp(a.occupancy, b.occupancy, sizeof a.occupancy) == 0 &&
           std::memcmp(a.kingSquare, b.kingSquare, sizeof a.kingSquare) == 0 &&
           std::memcmp(a.pieceCount, b.pieceCount, sizeof a.pieceCount) == 0;
}

void checkConsistent(Position& pos) {
    u64 seen[2] = {0, 0};
    int counts[2][8] = {};
    int mg = 0, eg = 0;
    for (int sq = 0; sq < 64; ++sq) {
        int code = pos.board[sq];
        if (code == 0) continue;
        int kind = codeKind(code), colour = codeColour(code);
        if (kind < PAWN || kind > KING || colour > 1) fail("bad piece code on the board", pos);
        if (!(pos.pieces[kind][colour] & squareBit[sq])) fail("board and bitboards disagree", pos);
        if (kind == PAWN && (rankOf(sq) == 0 || rankOf(sq) == 7)) fail("pawn on a back rank", pos);
        seen[colour] |= squareBit[sq];
        counts[colour][kind] += 1;
        mg += pieceSquareTable[0][kind + 7 * colour][sq];
        eg += pieceSquareTable[1][kind + 7 * colour][sq];
    }
    for (int colour = 0; colour < 2; ++colour) {
        if (seen[colour] != pos.occupancy[colour]) fail("occupancy disagrees with the board", pos);
        u64 all = 0;
        for (int kind = PAWN; kind <= KING; ++kind) {
            all |= pos.pieces[kind][colour];
            if (counts[colour][kind] != pos.pieceCount[colour][kind]) fail("piece count is wrong", pos);
            if (counts[colour][kind] > MAX_PIECES_OF_KIND) fail("more pieces than the lists hold", pos);
        }
        if (all != seen[colour]) fail("a bitboard holds a square the board does not", pos);
        if (counts[colour][KING] != 1) fail("not exactly one king", pos);
        if (pos.board[pos.kingSquare[colour]] != pieceCode(KING, colour)) fail("king square is wrong", pos);
    }
    if (static_cast<std::int16_t>(mg) != pos.pstMg || static_cast<std::int16_t>(eg) != pos.pstEg)
        fail("piece-square sums are wrong", pos);
    if (pos.epSquare < 0 || pos.epSquare > 63) fail("en passant square off the board", pos);
    if (pos.castleFlags < 0 || pos.castleFlags > CASTLE_NONE) fail("castling flags out of range", pos);

    if (pos.key() != pos.computeKey()) fail("incremental key differs from the recomputed one", pos);
    // The board's own check agrees with the one above.
    if (!pos.isConsistent()) fail("the board's invariant check refuses it", pos);
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Positions the front end would refuse: the side not to move is in check.
bool kingCapturable(const Position& pos) {
    return pos.isAttacked(pos.kingSquare[pos.side ^ 1], pos.side ^ 1);
}

void exercise(Position& pos) {
    checkConsistent(pos);
    if (kingCapturable(pos)) return;
    evaluate(pos);
    evaluateMaterial(pos);
    MoveList list;
    generateMoves(pos, list);
    if (list.count < 0 || list.count > MAX_MOVES) fail("move count out of range", pos);
    for (int i = 0; i < list.count; ++i) {
        Position before = pos;
        Move m = list.moves[i];
        const UndoState undo = pos.makeMove(m);
        pos.unmakeMove(m, undo);
        if (!sameBoard(pos, before)) fail("makeMove + unmakeMove did not restore the board", before);
        pos = before;
    }
    perft(pos, 2);
}

void run(const std::string& text, bool chess960) {
    static Position* references[2] = {nullptr, nullptr};
    Position*& reference = references[chess960 ? 1 : 0];
    if (!reference) {
        reference = new Position();
        reference->chess960 = chess960;
    }
    std::size_t newline = text.find('\n');
    std::string fen = text.substr(0, newline);
    std::string rest = newline == std::string::npos ? std::string() : text.substr(newline + 1);

    Position pos = *reference;
    if (!pos.setFromFen(fen.c_str())) {
        if (!sameBoard(pos, *reference) || std::strcmp(pos.toFen(), reference->toFen()) != 0)
            fail("a refused FEN changed the position", pos);
        // Moves go on from the start position, as after a refused "position".
    } else {
        std::string once = pos.toFen();
        Position again = *reference;
        if (!again.setFromFen(once.c_str())) fail("toFen wrote a FEN that setFromFen refuses", pos);
        if (once != again.toFen()) fail("toFen -> setFromFen -> toFen is not stable", pos);
        if (again.castlingRights() != pos.castlingRights()) fail("toFen lost or added a castling right", pos);
    }
    exercise(pos);

    std::size_t at = 0;
    int played = 0;
    while (at < rest.size() && played < 64) {
        while (at < rest.size() && isSeparator(rest[at])) ++at;
        std::size_t end = at;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        if (end == at) break;
        std::string word = rest.substr(at, end - at);
        at = end;
        ++played;
        if (kingCapturable(pos)) break;
        Position before = pos;
        if (findCoordinateMove(pos, word.c_str()) == NO_MOVE) continue;
        if (!playMoveText(pos, word.c_str())) fail("a move that was found could not be played", before);
        if (pos.moverInCheck()) {
            pos = before;  // the front end does not play a move into check
            continue;
        }
        exercise(pos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    run(text, false);
    run(text, true);
    return 0;
}
