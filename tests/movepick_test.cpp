// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "movegen.h"
#include "movepick.h"
#include "position.h"
#include "generated_moves.h"

namespace {

Position fromFen(const char* fen) {
    Position pos;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen;
    return pos;
}

std::vector<Move> pickAll(Position& pos, Move hash = 0, Move killer0 = 0, Move killer1 = 0) {
    MovePicker picker;
    picker.init(pos, PICK_ALL, hash, killer0, killer1);
    std::vector<Move> moves;
    while (Move m = picker.next()) moves.push_back(m);
    EXPECT_EQ(picker.next(), 0u);
    return moves;
}

int keyOf(Position& pos, const char* text) {
    for (Move m : pickAll(pos))
        if (moveToText(m) == std::string(text)) return moveOrderKey(m);
    ADD_FAILURE() << "no move " << text;
    return -1;
}

// Move words without their keys, in a fixed order.
std::vector<Move> identities(std::vector<Move> moves) {
    for (Move& m : moves) m &= MOVE_IDENTITY_MASK;
    std::sort(moves.begin(), moves.end());
    return moves;
}

}  // namespace

TEST(Picker, StartPositionComesOutInGenerationOrder) {
    Position pos;
    std::vector<Move> moves = pickAll(pos);
    std::vector<std::string> expected = {"b1a3", "b1c3", "g1f3", "g1h3", "a2a3", "a2a4", "b2b3",
                                         "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
                                         "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4"};
    EXPECT_EQ(texts(moves), expected);
    for (Move m : moves) EXPECT_EQ(moveOrderKey(m), 64);
}

TEST(Picker, HashMoveComesFirstAndOnlyOnce) {
    Position pos;
    Move hash = withOrderKey(generated(pos, "e2e4"), 321);   // as the table hands it back
    std::vector<Move> moves = pickAll(pos, hash);
    ASSERT_EQ(moves.size(), 20u);
    EXPECT_EQ(std::string(moveToText(moves[0])), "e2e4");
    EXPECT_EQ(moveOrderKey(moves[0]), 496);
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [&](Move m) { return sameMove(m, hash); }), 1);
}

TEST(Picker, EnPassantHashMoveIsStillSearchedAsAGeneratedMove) {
    // The only legal move is the en passant capture; a hash move that names it
    // is refused by the check, but the capture must not get lost.
    Position pos = fromFen("8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 1");
    Move ep = generated(pos, "c4d3");
    ASSERT_TRUE(ep & MOVE_EP_FLAG);
    std::vector<Move> moves = pickAll(pos, ep);
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [&](Move m) { return sameMove(m, ep); }), 1);
}

TEST(Picker, UnderPromotionHashMoveLeavesTheQueenPromotionIn) {
    Position pos = fromFen("8/1P6/8/8/8/8/8/k3K3 w - - 0 1");
    Move knight = generated(pos, "b7b8n");
    std::vector<std::string> moves = texts(pickAll(pos, knight));
    EXPECT_EQ(moves[0], "b7b8n");
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "b7b8n"), 1);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "b7b8q"), 1);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "b7b8r"), 1);
}

TEST(Picker, OnlySixPicksAreSortedAndALowKeyEndsTheCaptureStage) {
    // A queen in a crowd of undefended black pieces: many good captures.
    Position pos = fromFen("k7/8/8/2nnn3/2nQn3/2nnn3/8/K7 w - - 0 1");
    std::vector<Move> moves = pickAll(pos);
    std::vector<int> keys;
    for (Move m : moves) keys.push_back(moveOrderKey(m));
    for (int i = 1; i < 6; ++i) EXPECT_GE(keys[i - 1], keys[i]);
    // The queen's eight captures are all there exactly once.
    int captures = 0;
    for (Move m : moves) captures += moveCaptured(m) != 0 && movePiece(m) == QUEEN;
    EXPECT_EQ(captures, 8);
}

TEST(Picker, HandsOutEveryGeneratedMoveExactlyOnce) {
    // Whatever the hints, the stages lose no move and repeat none: the hash
    // move and the killers only change the order.
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "n1n5/1P6/8/8/8/8/8/k3K3 w - - 0 1",
        "k7/8/8/2nnn3/2nQn3/2nnn3/8/K7 w - - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    };
    for (const char* fen : fens) {
        Position pos = fromFen(fen);
        const std::vector<Move> all = identities(generatedMoves(pos));
        EXPECT_EQ(identities(pickAll(pos)), all) << fen;
        // Every generated move as the hash move, the next two as killers.
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Move hash = all[i], killerA = all[(i + 1) % all.size()], killerB = all[(i + 2) % all.size()];
            ASSERT_EQ(identities(pickAll(pos, hash, killerA, killerB)), all) << fen << " " << moveToText(hash);
        }
    }
}

TEST(Picker, CaptureModeYieldsCapturesAndPromotionsOnly) {
    Position pos = fromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    MovePicker picker;
    picker.init(pos, PICK_CAPTURES);
    int count = 0;
    int previous = 511;
    while (Move m = picker.nextCapture()) {
        EXPECT_TRUE(moveCaptured(m) || movePromotion(m)) << moveToText(m);
        if (count < 6) {
            EXPECT_LE(moveOrderKey(m), previous);
        }
        previous = moveOrderKey(m);
        ++count;
    }
    EXPECT_EQ(count, 8);
    EXPECT_EQ(picker.nextCapture(), 0u);

    Position bare = fromFen("8/8/8/8/8/8/8/k1K5 w - - 0 1");
    EXPECT_EQ(pickAll(bare).size(), 3u);   // b1 and b2 are covered by the black king
}

TEST(OrderingKeys, ExchangeTests) {
    struct Case {
        const char* fen;
        const char* move;
        int key;
    } cases[] = {
        {"4k3/8/8/3q4/2P1p3/8/8/4K3 w - - 0 1", "c4d5", 325},   // pawn takes a defended queen
        {"4k3/8/4p3/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 18},     // rook takes a pawn-guarded knight
        {"4k3/8/8/3n4/8/4N3/8/4K3 w - - 0 1", "e3d5", 322},     // knight takes a lone knight
        {"4k3/2n5/8/3n4/8/4N3/8/4K3 w - - 0 1", "e3d5", 258},   // defended once, one attacker
        {"4k3/3P4/8/8/8/8/8/4K3 b - - 0 1", "e8d7", 321},
        {"3k4/8/8/8/8/8/8/3RK3 w - - 0 1", "d1d8", 326},        // the king itself
        {"4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1", "b1c3", 64},     // into a pawn's reach
    };
    for (const Case& c : cases) {
        Position pos = fromFen(c.fen);
        EXPECT_EQ(keyOf(pos, c.move), c.key) << c.fen << " " << c.move;
    }
    Position pos = fromFen("4k3/8/8/8/3p4/8/8/1N2K3 w - - 0 1");
    MovePicker picker;
    picker.init(pos, PICK_ALL);
    picker.buildAttackMaps();
    picker.computeThreatened();
    EXPECT_FALSE(picker.isSafeSquare(generated(pos, "b1c3")));
    EXPECT_EQ(picker.threatened, 0u);

    // A killer that is also a capture keeps the killer key.
    Position killerPos = fromFen("4k3/8/8/3q4/2P5/8/8/4K3 w - - 0 1");
    Move capture = generated(killerPos, "c4d5");
    std::vector<Move> moves = pickAll(killerPos, 0, capture);
    for (Move m : moves)
        if (sameMove(m, capture)) {
            EXPECT_EQ(moveOrderKey(m), 240);
        }
}

TEST(OrderingKeys, PawnPushesIntoAttack) {
    // White's single step into attack is never safe; Black's is when not outnumbered.
    Position white = fromFen("4k3/8/8/2p5/8/3P4/8/4K3 w - - 0 1");
    MovePicker picker;
    picker.init(white, PICK_ALL);
    picker.buildAttackMaps();
    EXPECT_FALSE(picker.isSafeSquare(generated(white, "d3d4")));
    Position black = fromFen("4k3/8/3pp3/8/2P5/8/8/4K3 b - - 0 1");
    MovePicker blackPicker;
    blackPicker.init(black, PICK_ALL);
    blackPicker.buildAttackMaps();
    EXPECT_TRUE(blackPicker.isSafeSquare(generated(black, "d6d5")));
}
