// SPDX-License-Identifier: GPL-3.0-or-later
// The game: the position the GUI has set up, the moves played since, and the
// keys of the positions they passed through, which the search needs to see
// repetitions of the game.
#pragma once

#include "bitboard.h"
#include "position.h"

constexpr int HISTORY_CAPACITY = 1024;
// Text of one move in coordinate notation, with room to spare.
constexpr int MOVE_TEXT_SIZE = 16;

// Keys of the game's positions: entry 0 is the set-up position, entry count
// the present one. Entries before start come before an irreversible move and
// cannot recur.
struct GameHistory {
    u64 keys[HISTORY_CAPACITY];
    int count;
    int start;

    void reset(u64 key);
    void append(u64 key, bool irreversible);
    // An earlier position of the game, since its last irreversible move,
    // has this key (the present one not counted).
    bool repeats(u64 key) const {
        for (int i = start; i < count; ++i) {
            if (keys[i] == key) return true;
        }
        return false;
    }
};

// What playing a move text does.
enum class PlayResult { Played, NoSuchMove, LeavesKingInCheck };

class Game {
public:
    Position position;
    // Plies of the game position since its last capture or pawn move, as
    // far as the set-up text and the moves tell.
    int halfmoves;
    GameHistory history;

    Game();

    void newGame();
    // Sets the position from FEN text; refuses text the board refuses and
    // positions whose side not to move is in check, keeping the present
    // position and history. reason (may be null) says why.
    bool setPosition(const char* fen, const char** reason = nullptr);
    // The legal move of the position that the text names (castling words
    // included), or 0.
    Move readMove(const char* text) const;
    // Plays one move text. The key of the position after it (unchanged when
    // not played) is appended to the history.
    PlayResult play(const char* text);
};
