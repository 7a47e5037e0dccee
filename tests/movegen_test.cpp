// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "movegen.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "generated_moves.h"

namespace {

Position fromFen(const char* fen) {
    Position pos;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen;
    return pos;
}

// A table move checked on a fresh copy of the board, as the picker checks it.
bool hashMoveValid(const Position& pos, Move m) {
    MoveGenerator generator;
    generator.setBoard(pos);
    return generator.isHashMoveValid(m);
}

}  // namespace

struct PerftCase {
    const char* fen;
    int depth;
    std::uint64_t nodes;
};

std::string perftCaseName(const ::testing::TestParamInfo<PerftCase>& param) {
    return "position" + std::to_string(param.index) + "_depth" + std::to_string(param.param.depth);
}

class Perft : public ::testing::TestWithParam<PerftCase> {};

TEST_P(Perft, MatchesPublishedCounts) {
    Position pos = fromFen(GetParam().fen);
    EXPECT_EQ(perft(pos, GetParam().depth), GetParam().nodes) << GetParam().fen;
}

INSTANTIATE_TEST_SUITE_P(
    StandardPositions, Perft,
    ::testing::Values(
        PerftCase{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
        PerftCase{"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4, 4085603},
        PerftCase{"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
        PerftCase{"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
        PerftCase{"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 4, 422333},
        PerftCase{"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487},
        PerftCase{"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4, 3894594},
        // A rook captured on its corner takes the right with it for good.
        PerftCase{"1k6/1b6/8/8/7R/8/8/4K2R b K - 0 1", 4, 85765}),
    perftCaseName);

TEST(Generators, PromotionOrderEnPassantAndCastlingRules) {
    Position promo = fromFen("n1n5/1P6/8/8/8/8/8/k3K3 w - - 0 1");
    std::vector<std::string> expected = {"b7a8q", "b7a8r", "b7a8b", "b7a8n", "b7c8q", "b7c8r",
                                         "b7c8b", "b7c8n", "b7b8q", "b7b8r", "b7b8b", "b7b8n"};
    MoveGenerator raw;
    raw.setBoard(promo);
    raw.buildAttackMaps();
    int end = raw.generateCaptures(0);
    std::vector<std::string> rawOrder;
    for (int i = 0; i < end; ++i) rawOrder.push_back(moveToText(raw.moves[i]));
    rawOrder.erase(std::remove_if(rawOrder.begin(), rawOrder.end(),
                                  [](const std::string& t) { return t.rfind("b7", 0) != 0; }),
                   rawOrder.end());
    EXPECT_EQ(rawOrder, expected);

    Position ep = fromFen("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");
    Move m = generated(ep, "d5e6");
    EXPECT_TRUE(m & MOVE_EP_FLAG);
    EXPECT_EQ(moveCaptured(m), PAWN);

    // A king attacked by a pawn may not castle; a king step onto a square
    // only a pawn covers is generated (the search rejects it later).
    Position pawnCheck = fromFen("4k3/8/8/8/8/8/3p4/R3K2R w KQ - 0 1");
    std::vector<std::string> moves = texts(generatedMoves(pawnCheck));
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "e1g1"), 0);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "e1c1"), 0);
    Position pawnCover = fromFen("4k3/8/8/8/8/4p3/8/4K3 w - - 0 1");
    moves = texts(generatedMoves(pawnCover));
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "e1d2"), 1);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "e1e2"), 1);

    // Black left its king attacked: the generated captures include taking it.
    Position kingCapture = fromFen("4k3/8/8/8/8/8/8/4RK2 w - - 0 1");
    bool found = false;
    for (Move mv : generatedMoves(kingCapture)) found |= moveCaptured(mv) == KING;
    EXPECT_TRUE(found);
}

TEST(Generators, CheckBits) {
    struct Case {
        const char* fen;
        const char* move;
        bool check;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3", false},
        {"4k3/8/8/8/8/8/8/3NK3 w - - 0 1", "d1f2", false},
        {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4d6", true},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", true},
        {"4k3/8/8/8/8/8/8/B3K3 w - - 0 1", "a1b2", false},
        {"7k/8/8/8/8/8/8/B3K3 w - - 0 1", "a1b2", true},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1h5", true},
        {"4k3/8/3P4/8/8/8/8/4K3 w - - 0 1", "d6d7", true},
        {"4k3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7c8q", true},
        {"4k3/2P5/8/8/8/8/8/4K3 w - - 0 1", "c7c8n", false},
        {"8/2P1k3/8/8/8/8/8/4K3 w - - 0 1", "c7c8n", true},
        {"r3k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false},
    };
    for (const Case& c : cases) {
        Position pos = fromFen(c.fen);
        EXPECT_EQ(moveGivesCheck(generated(pos, c.move)), c.check) << c.fen << " " << c.move;
    }
}

TEST(HashMoveCheck, AcceptsExactlyWhatTheGeneratorsProduce) {
    // Every generated move passes; every other word that passes must be one of
    // the generated moves. Random words give plenty of near misses.
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/1R2K1R1 w kq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    std::uint64_t state = 88172645463325252ull;
    for (const char* fen : fens) {
        Position pos = fromFen(fen);
        std::vector<Move> all = generatedMoves(pos);
        for (Move m : all) {
            if (m & MOVE_EP_FLAG) {
                EXPECT_FALSE(hashMoveValid(pos, m));
                continue;
            }
            EXPECT_TRUE(hashMoveValid(pos, withOrderKey(m, 300))) << fen << " " << moveToText(m);
        }
        for (int i = 0; i < 200000; ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            Move m = static_cast<Move>(state) & MOVE_IDENTITY_MASK;
            if (i % 2) {   // keep the squares of a real move, vary the rest
                Move base = all[state % all.size()];
                m = (base & 0xFFF) | (m & ~0xFFFu & MOVE_IDENTITY_MASK);
            }
            if (!hashMoveValid(pos, m)) continue;
            bool known = std::any_of(all.begin(), all.end(), [&](Move g) { return sameMove(g, m); });
            ASSERT_TRUE(known) << fen << " accepted " << std::hex << m << " " << moveToText(m);
        }
    }
}

TEST(HashMoveCheck, RefusesMovesTheRulesForbid) {
    struct Case {
        const char* fen;
        Move move;
    } cases[] = {
        // pawn capture onto an empty square, double step from rank 3, short promotion
        {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", makeMoveWord(11, 20, PAWN)},
        {"4k3/8/8/8/8/3P4/8/4K3 w - - 0 1", makeMoveWord(19, 35, PAWN)},
        {"4k3/8/3P4/8/8/8/8/4K3 w - - 0 1", makeMoveWord(43, 51, PAWN, 0, QUEEN)},
        {"4k3/3P4/8/8/8/8/8/4K3 w - - 0 1", makeMoveWord(51, 59, PAWN)},   // promotion without a kind
        // castling without the right, in check, through an occupied or attacked square
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", makeMoveWord(4, 6, KING)},
        {"4k3/8/8/8/8/8/8/4K1NR w K - 0 1", makeMoveWord(4, 6, KING)},
        {"4r1k1/8/8/8/8/8/8/4K2R w K - 0 1", makeMoveWord(4, 6, KING)},
        {"5rk1/8/8/8/8/8/8/4K2R w K - 0 1", makeMoveWord(4, 6, KING)},
        {"4k3/8/8/8/8/8/8/RN2K3 w Q - 0 1", makeMoveWord(4, 2, KING)},
        // wrong moving kind, a rook over a piece, en passant
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", makeMoveWord(0, 8, QUEEN)},
        {"r3k3/8/8/8/P7/8/8/R3K3 w - - 0 1", makeMoveWord(0, 56, ROOK, ROOK)},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", makeMoveWord(36, 43, PAWN, PAWN) | MOVE_EP_FLAG},
        // a king step onto a square a rook covers
        {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", makeMoveWord(4, 3, KING)},
        // a capture word for an empty square, a missing check bit
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", makeMoveWord(0, 8, ROOK, KNIGHT)},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", makeMoveWord(0, 56, ROOK)},
    };
    for (const Case& c : cases) {
        Position pos = fromFen(c.fen);
        EXPECT_FALSE(hashMoveValid(pos, c.move)) << c.fen << " " << moveToText(c.move);
    }
    Position open = fromFen("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    EXPECT_TRUE(hashMoveValid(open, makeMoveWord(0, 56, ROOK, ROOK) | MOVE_CHECK_FLAG));
}

namespace {

Position fromFen960(const char* fen) {
    Position pos;
    pos.chess960 = true;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen;
    return pos;
}

bool isCastling(Move m) {
    return moveIsRookCastling(m) ||
           (movePiece(m) == KING && (moveTo(m) == moveFrom(m) + 2 || moveTo(m) == moveFrom(m) - 2));
}

// The legal castlings of the side to move in Chess960 text, short first.
std::string legalCastlings(Position& pos) {
    std::vector<Move> found;
    for (Move m : generatedMoves(pos))
        if (isCastling(m) && pos.isLegal(m)) found.push_back(m);
    std::sort(found.begin(), found.end(), [](Move a, Move b) { return moveTo(a) > moveTo(b); });
    std::string out;
    for (Move m : found) {
        if (!out.empty()) out += ' ';
        out += moveToText(m, true);
    }
    return out;
}

}  // namespace

void expectChess960Perft(const PerftCase& c) {
    Position pos = fromFen960(c.fen);
    EXPECT_EQ(perft(pos, c.depth), c.nodes) << c.fen;
}

TEST_P(Perft, MatchesPublishedChess960Counts) {
    // The same cases read under Chess960 rules: standard positions count the same.
    expectChess960Perft(GetParam());
}

class Perft960 : public ::testing::TestWithParam<PerftCase> {};

TEST_P(Perft960, MatchesPublishedCounts) { expectChess960Perft(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Chess960Positions, Perft960,
    ::testing::Values(
        PerftCase{"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 4, 326672},
        PerftCase{"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", 4, 667366},
        PerftCase{"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", 4, 273318},
        PerftCase{"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", 4, 382958},
        PerftCase{"n1bb1rkr/qpnppppp/2p5/p7/P1P5/5P2/1P1PPRPP/NQBBN1KR w Hhf - 1 9", 4, 505089},
        PerftCase{"bnqnrbkr/1pp2pp1/p7/3pP2p/4P1P1/8/PPPP3P/BNQNRBKR w HEhe d6 0 9", 4, 962591},
        PerftCase{"nnqr1krb/p1p1pppp/2bp4/8/1p1P4/4P3/PPP2PPP/NNQRBKRB w GDgd - 0 9", 4, 728628},
        PerftCase{"1nqr1rbb/pppkp1pp/1n3p2/3p4/1P6/5P1P/P1PPPKP1/NNQR1RBB w - - 1 9", 4, 429446},
        PerftCase{"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 4, 201143},
        PerftCase{"rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1", 4, 201143},
        // King on g1 castles without moving; a rook stands beside the king.
        PerftCase{"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", 3, 12297},
        PerftCase{"4k3/8/8/8/8/8/8/rR2K1Rr w GB - 0 1", 4, 80533}),
    perftCaseName);

TEST(Generators960, CastlingCases) {
    struct Case {
        const char* fen;
        const char* castlings;  // legal ones, Chess960 text
    } cases[] = {
        // The king does not move, or goes the long way.
        {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", "g1h1 g1a1"},
        // The rook does not move.
        {"4k3/8/8/8/8/8/8/4KR2 w F - 0 1", "e1f1"},
        {"4k3/8/8/8/8/8/8/3RK3 w D - 0 1", "e1d1"},
        // The rook stands on the king's destination; king and rook swap.
        {"4k3/8/8/8/8/8/8/4K1R1 w G - 0 1", "e1g1"},
        {"4k3/8/8/8/8/8/8/2RK4 w C - 0 1", "d1c1"},
        // The other rook blocks the king's way, or stands outside every path.
        {"4k3/8/8/8/8/8/8/1K3R1R w H - 0 1", ""},
        {"4k3/8/8/8/8/8/8/1KR4R w H - 0 1", ""},
        {"4k3/8/8/8/8/8/8/RR4K1 w B - 0 1", "g1b1"},
        // Any piece on the king's or the rook's way blocks.
        {"4k3/8/8/8/8/8/8/RN4KR w HA - 0 1", "g1h1"},
        {"4k3/8/8/8/8/8/8/1R1BK3 w B - 0 1", ""},
        // An attacked square on the king's path forbids; one on the rook's path does not.
        {"4r1k1/8/8/8/8/8/8/1K5R w H - 0 1", ""},
        {"6k1/8/8/8/8/8/8/1K5R w H - 0 1", "b1h1"},
        {"1r2k3/8/8/8/8/8/8/R4K2 w A - 0 1", "f1a1"},
        {"6k1/8/8/8/8/8/8/R4K1r w A - 0 1", ""},                   // in check
        {"5rk1/8/8/8/8/8/8/4K1R1 w G - 0 1", ""},                  // destination g1 covered
        {"6k1/8/8/8/8/8/8/4K1Rr w G - 0 1", ""},                   // the rook on g1 shields g1
        // The castling rook shields the king along the rank: illegal after all.
        {"4k3/8/8/8/8/8/8/rR1K4 w B - 0 1", ""},
        {"4k3/8/8/8/8/8/8/rR2K1Rr w GB - 0 1", ""},
        // Black, both wings; a right for a rook that has gone is not used.
        {"rk5r/8/8/8/8/8/8/4K3 b ha - 0 1", "b8h8 b8a8"},
        {"1r2k1r1/8/8/8/8/8/8/4K3 b gb - 0 1", "e8g8 e8b8"},
    };
    for (const Case& c : cases) {
        Position pos = fromFen960(c.fen);
        EXPECT_EQ(legalCastlings(pos), c.castlings) << c.fen;
    }
    // Rights end when their rook moves; the rook on g8 covers g1, the rook
    // on f2 covers f8.
    Position pos = fromFen960("r3k1r1/8/8/8/8/8/8/1R2KR2 w FBga - 0 1");
    EXPECT_EQ(legalCastlings(pos), "e1b1");
    ASSERT_TRUE(playMoveText(pos, "f1f2"));
    EXPECT_EQ(legalCastlings(pos), "e8a8");
    ASSERT_TRUE(playMoveText(pos, "g8g7"));
    EXPECT_EQ(legalCastlings(pos), "e1b1");
    EXPECT_EQ(std::string(pos.toFen()), "r3k3/6r1/8/8/8/8/5R2/1R2K3 w Qq - ");
    // A castling rook taken on its square takes the right with it.
    ASSERT_TRUE(playMoveText(pos, "b1b8"));
    ASSERT_TRUE(playMoveText(pos, "a8b8"));
    EXPECT_EQ(std::string(pos.toFen()), "1r2k3/6r1/8/8/8/8/5R2/4K3 w - - ");
    Position taken = fromFen960("1r2k3/8/8/8/8/8/8/1R2K3 b Bb - 0 1");
    ASSERT_TRUE(playMoveText(taken, "b8b1"));
    EXPECT_EQ(std::string(taken.toFen()), "4k3/8/8/8/8/8/8/1r2K3 w - - ");
}

TEST(HashMoveCheck960, AcceptsExactlyWhatTheGeneratorsProduce) {
    const char* fens[] = {
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9",
        "4k3/8/8/8/8/8/8/R5KR w HA - 0 1",
        "4k3/8/8/8/8/8/8/2RK4 w C - 0 1",
        "1r2k1r1/8/8/8/8/8/8/1R2K1R1 b GBgb - 0 1",
        "4k3/8/8/8/8/8/8/rR2K1Rr w GB - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "rk5r/8/8/8/8/8/8/4K3 b ha - 0 1",
    };
    std::uint64_t state = 0x5DEECE66Dull;
    for (const char* fen : fens) {
        Position pos = fromFen960(fen);
        std::vector<Move> all = generatedMoves(pos);
        std::vector<int> own;
        for (u64 set = pos.occupancy[pos.side]; set;) own.push_back(popLowestBit(set));
        for (Move m : all) {
            EXPECT_EQ(hashMoveValid(pos, withOrderKey(m, 300)), !moveIsEnPassant(m) || isCastling(m))
                << fen << " " << moveToText(m, true);
        }
        for (int i = 0; i < 300000; ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            Move m = static_cast<Move>(state) & MOVE_IDENTITY_MASK;
            if (i % 3 == 1) {   // keep the squares of a real move, vary the rest
                Move base = all[state % all.size()];
                m = (base & 0xFFF) | (m & ~0xFFFu & MOVE_IDENTITY_MASK);
            } else if (i % 3 == 2) {  // a king word onto one of the side's own squares
                m = makeMoveWord(pos.kingSquare[pos.side], own[state % own.size()], KING) |
                    (m & (MOVE_EP_FLAG | MOVE_CHECK_FLAG));
            }
            if (!hashMoveValid(pos, m)) continue;
            bool known = std::any_of(all.begin(), all.end(), [&](Move g) { return sameMove(g, m); });
            ASSERT_TRUE(known) << fen << " accepted " << std::hex << m << " " << moveToText(m, true);
        }
    }
    // Castling words the position has no right for, or whose squares are taken.
    struct Case {
        const char* fen;
        Move move;
    } refused[] = {
        {"4k3/8/8/8/8/8/8/4KR1R w K - 0 1", makeMoveWord(4, 5, KING) | MOVE_CASTLING_FLAG},
        {"4k3/8/8/8/8/8/8/1K3R1R w H - 0 1", makeMoveWord(1, 7, KING) | MOVE_CASTLING_FLAG},
        {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", makeMoveWord(6, 7, KING) | MOVE_CASTLING_FLAG | MOVE_CHECK_FLAG},
        {"4k3/8/8/8/8/8/8/R5KR w H - 0 1", makeMoveWord(6, 0, KING) | MOVE_CASTLING_FLAG},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", makeMoveWord(4, 7, KING) | MOVE_CASTLING_FLAG},
        {"4r1k1/8/8/8/8/8/8/1K5R w H - 0 1", makeMoveWord(1, 7, KING) | MOVE_CASTLING_FLAG},
    };
    for (const Case& c : refused) {
        Position pos = fromFen960(c.fen);
        EXPECT_FALSE(hashMoveValid(pos, c.move)) << c.fen << " " << moveToText(c.move, true);
    }
}
