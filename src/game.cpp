// SPDX-License-Identifier: GPL-3.0-or-later
// The game position and its history.
#include "game.h"

#include <cstring>

#include "movelist.h"
#include "movepick.h"

void GameHistory::reset(u64 key) {
    count = 0;
    start = 0;
    keys[0] = key;
}

void GameHistory::append(u64 key, bool irreversible) {
    if (count + 1 >= HISTORY_CAPACITY) {
        // Positions before an irreversible move can never come back; drop
        // them, and if that is not enough, the older half of the rest.
        int drop = start;
        if (count - drop + 1 >= HISTORY_CAPACITY) drop = count / 2;
        std::memmove(keys, keys + drop, static_cast<std::size_t>(count - drop + 1) * sizeof(u64));
        count -= drop;
        start = start > drop ? start - drop : 0;
    }
    count += 1;
    keys[count] = key;
    if (irreversible) start = count;
}

Game::Game() : position(), halfmoves(0), history{} {}

void Game::newGame() {
    position.setFromFen(START_FEN);
    history.reset(position.key());
    halfmoves = 0;
}

bool Game::setPosition(const char* fen, const char** reason) {
    Position trial(position);
    if (!trial.setFromFen(fen)) {
        if (reason) *reason = Position::lastFenError();
        return false;
    }
    // Both searches would score the capture of a king in check, with
    // opposite signs, and the fallback answer could be that capture.
    if (trial.isAttacked(trial.kingSquare[trial.side ^ 1], trial.side ^ 1)) {
        if (reason) *reason = "the side not to move is in check";
        return false;
    }
    position = trial;
    history.reset(position.key());
    // The halfmove clock is the fifth field; the board does not keep it.
    halfmoves = 0;
    const char* p = fen;
    for (int field = 0; field < 4 && *p; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    for (; *p >= '0' && *p <= '9' && halfmoves < 10000; ++p) halfmoves = halfmoves * 10 + (*p - '0');
    return true;
}

Move Game::readMove(const char* text) const {
    // Castling words name the side's castling in the text of the mode:
    // e1g1 in standard chess, king takes rook in Chess960.
    int wing = -1;
    if (std::strcmp(text, "0-0") == 0 || std::strcmp(text, "O-O") == 0 ||
        std::strcmp(text, "00") == 0 || std::strcmp(text, "OO") == 0) {
        wing = WING_SHORT;
    } else if (std::strcmp(text, "0-0-0") == 0 || std::strcmp(text, "O-O-O") == 0 ||
               std::strcmp(text, "000") == 0 || std::strcmp(text, "OOO") == 0) {
        wing = WING_LONG;
    }
    char castlingText[MOVE_TEXT_SIZE];
    if (wing >= 0) {
        std::strncpy(castlingText, moveToText(position.castling.move[position.side][wing], position.chess960),
                     sizeof castlingText - 1);
        castlingText[sizeof castlingText - 1] = '\0';
        text = castlingText;
    }
    if (std::strlen(text) < 4) return NO_MOVE;
    return findCoordinateMove(position, text);
}

PlayResult Game::play(const char* text) {
    Move move = readMove(text);
    if (move == NO_MOVE) {
        history.append(position.key(), false);
        return PlayResult::NoSuchMove;
    }
    const UndoState undo = position.makeMove(move);
    if (position.moverInCheck()) {
        position.unmakeMove(move, undo);
        history.append(position.key(), false);
        return PlayResult::LeavesKingInCheck;
    }
    const bool resetsClock = moveCaptured(move) != 0 || movePiece(move) == PAWN;
    halfmoves = resetsClock ? 0 : halfmoves + 1;
    const bool irreversible = resetsClock || position.castleFlags != undo.castleFlags;
    history.append(position.key(), irreversible);
    return PlayResult::Played;
}
