// SPDX-License-Identifier: GPL-3.0-or-later
// The game: set-up, moves played, and the history of keys that repetitions
// are found in.
#include <gtest/gtest.h>

#include <string>

#include "game.h"

namespace {

TEST(GameHistory, RepetitionsSinceTheLastIrreversibleMove) {
    Game game;
    game.newGame();
    const u64 start = game.position.key();
    ASSERT_EQ(game.play("g1f3"), PlayResult::Played);
    const u64 afterKnight = game.position.key();
    for (const char* m : {"g8f6", "f3g1", "f6g8"}) ASSERT_EQ(game.play(m), PlayResult::Played);
    EXPECT_EQ(game.position.key(), start);
    EXPECT_TRUE(game.history.repeats(start));
    EXPECT_TRUE(game.history.repeats(afterKnight));
    EXPECT_FALSE(game.history.repeats(start ^ 1));
    // A pawn move can never be undone: what came before it is no longer
    // looked at.
    ASSERT_EQ(game.play("e2e4"), PlayResult::Played);
    EXPECT_FALSE(game.history.repeats(start));
    EXPECT_FALSE(game.history.repeats(afterKnight));
}

TEST(GameHistory, EnPassantSquareWithoutCaptureDoesNotHideRepetition) {
    // e2e4 leaves an en passant square that no black pawn can use: the
    // position after it is the one reached again by knight moves.
    Game game;
    game.newGame();
    ASSERT_EQ(game.play("e2e4"), PlayResult::Played);
    const u64 afterPawn = game.position.key();
    for (const char* m : {"g8f6", "g1f3", "f6g8", "f3g1"}) ASSERT_EQ(game.play(m), PlayResult::Played);
    EXPECT_EQ(game.position.key(), afterPawn);
    EXPECT_TRUE(game.history.repeats(afterPawn));
}

TEST(GameHistory, LongGamesKeepTheirHistoryInBounds) {
    Game game;
    game.newGame();
    const char* shuffle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 3002; ++i) ASSERT_EQ(game.play(shuffle[i % 4]), PlayResult::Played) << i;
    EXPECT_LT(game.history.count, HISTORY_CAPACITY);
    EXPECT_STREQ(game.position.toFen(), "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - ");
    EXPECT_TRUE(game.history.repeats(game.history.keys[game.history.count - 4]));
}

TEST(Game, RefusedMovesAndPositionsLeaveTheGameAsItWas) {
    Game game;
    game.newGame();
    ASSERT_EQ(game.play("e2e4"), PlayResult::Played);
    const std::string fen = game.position.toFen();
    const char* reason = nullptr;
    EXPECT_FALSE(game.setPosition("8/8/8/8/8/8/8/8 w - - 0 1", &reason));
    EXPECT_NE(reason, nullptr);
    EXPECT_FALSE(game.setPosition("4k3/8/8/8/8/8/4Q3/4K3 w - - 0 1", &reason));  // black, not to move, in check
    EXPECT_STREQ(reason, "the side not to move is in check");
    EXPECT_EQ(game.position.toFen(), fen);
    EXPECT_EQ(game.play("h7h1"), PlayResult::NoSuchMove);
    EXPECT_EQ(game.play("e1e2"), PlayResult::NoSuchMove);  // not black's piece
    EXPECT_EQ(game.position.toFen(), fen);
    // The pinned knight may not move.
    ASSERT_TRUE(game.setPosition("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1"));
    EXPECT_EQ(game.play("e2c3"), PlayResult::LeavesKingInCheck);
    EXPECT_STREQ(game.position.toFen(), "4k3/4r3/8/8/8/8/4N3/4K3 w - - ");
}

TEST(Game, HalfmoveClockFromTheFenAndTheMoves) {
    struct Case {
        const char* fen;
        const char* moves[3];
        int halfmoves;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 37 60", {"a1a2", "e8d8", nullptr}, 39},
        {"4k3/8/8/8/8/8/P7/4K3 w - - 12 40", {"a2a3", nullptr, nullptr}, 0},
        {"4k3/8/8/8/8/8/8/R3K3 w Q -", {"a1a2", nullptr, nullptr}, 1},
    };
    for (const Case& c : cases) {
        Game game;
        ASSERT_TRUE(game.setPosition(c.fen)) << c.fen;
        for (const char* m : c.moves) {
            if (!m) break;
            ASSERT_EQ(game.play(m), PlayResult::Played) << m;
        }
        EXPECT_EQ(game.halfmoves, c.halfmoves) << c.fen;
    }
}

TEST(Game, CastlingWordsNameTheSidesCastling) {
    Game game;
    ASSERT_TRUE(game.setPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"));
    EXPECT_EQ(game.readMove("O-O"), game.readMove("e1g1"));
    EXPECT_EQ(game.readMove("0-0-0"), game.readMove("e1c1"));
    EXPECT_NE(game.readMove("OO"), NO_MOVE);
    EXPECT_EQ(game.readMove("e1"), NO_MOVE);
}

}  // namespace
