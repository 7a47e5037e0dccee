// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the generator's and the picker's tests: the moves the
// generators write, as words and as texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movegen.h"
#include "position.h"

// What the generators write for the position, in their order.
inline std::vector<Move> generatedMoves(const Position& pos) {
    MoveGenerator generator;
    generator.setBoard(pos);
    generator.buildAttackMaps();
    generator.generateCaptures(0);
    generator.generateQuiet();
    return std::vector<Move>(generator.moves, generator.moves + generator.end);
}

inline std::vector<std::string> texts(const std::vector<Move>& moves) {
    std::vector<std::string> out;
    for (Move m : moves) out.push_back(moveToText(m));
    return out;
}

// The generated word for the move the text names (no hash move, no killers).
inline Move generated(Position& pos, const char* text) {
    for (Move m : generatedMoves(pos))
        if (moveToText(m) == std::string(text)) return m & MOVE_IDENTITY_MASK;
    ADD_FAILURE() << "no move " << text;
    return 0;
}
