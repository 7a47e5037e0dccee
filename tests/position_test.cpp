// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "psqt.h"
#include "tune.h"

namespace {

std::vector<std::string> suiteFens() {
    std::vector<std::string> fens;
    std::ifstream in(VALCOR_TEST_DATA "/perft_suite.epd");
    std::string line;
    while (std::getline(in, line)) {
        auto cut = line.find(';');
        if (cut != std::string::npos) fens.push_back(line.substr(0, cut));
    }
    return fens;
}

std::vector<Move> legalMoves(Position& pos) {
    std::vector<Move> moves;
    MoveList list;
    generateMoves(pos, list);
    for (int i = 0; i < list.count; ++i)
        if (pos.isLegal(list.moves[i])) moves.push_back(list.moves[i]);
    return moves;
}

Position fromFen(const char* fen) {
    Position pos;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen << ": " << Position::lastFenError();
    return pos;
}

// Everything make and unmake are responsible for.
bool sameBoard(const Position& a, const Position& b) {
    return a.key() == b.key() && a.side == b.side &&
           !std::memcmp(a.occupancy, b.occupancy, sizeof a.occupancy) &&
           !std::memcmp(a.pieces, b.pieces, sizeof a.pieces) &&
           !std::memcmp(a.kingSquare, b.kingSquare, sizeof a.kingSquare) &&
           !std::memcmp(a.board, b.board, sizeof a.board) && a.pstMg == b.pstMg &&
           a.pstEg == b.pstEg && !std::memcmp(a.pieceCount, b.pieceCount, sizeof a.pieceCount);
}

// The invariants between the bitboards, board, counts and sums.
void expectConsistent(const Position& pos) {
    int mg = 0, eg = 0;
    for (int c = 0; c < 2; ++c) {
        u64 all = 0;
        for (int k = PAWN; k <= KING; ++k) {
            all |= pos.pieces[k][c];
            EXPECT_EQ(popCount(pos.pieces[k][c]), pos.pieceCount[c][k]);
        }
        EXPECT_EQ(all, pos.occupancy[c]);
        EXPECT_EQ(pos.pieces[KING][c], 1ull << pos.kingSquare[c]);
    }
    for (int sq = 0; sq < 64; ++sq) {
        int code = pos.board[sq];
        if (!code) {
            EXPECT_FALSE((pos.occupancy[0] | pos.occupancy[1]) & (1ull << sq));
            continue;
        }
        EXPECT_TRUE(pos.pieces[codeKind(code)][codeColour(code)] & (1ull << sq));
        mg += pieceSquareTable[0][codeKind(code) + 7 * codeColour(code)][sq];
        eg += pieceSquareTable[1][codeKind(code) + 7 * codeColour(code)][sq];
    }
    EXPECT_EQ(pos.pstMg, static_cast<std::int16_t>(mg));
    EXPECT_EQ(pos.pstEg, static_cast<std::int16_t>(eg));
    EXPECT_TRUE(pos.isConsistent()) << pos.toFen();
}

u64 freshKey(const Position& pos) { return pos.computeKey(); }

}  // namespace

TEST(Fen, StartPosition) {
    Position pos;
    EXPECT_EQ(pos.side, WHITE);
    EXPECT_EQ(pos.castleFlags, 0);
    EXPECT_EQ(pos.epSquare, 0);
    EXPECT_EQ(popCount(pos.occupancy[WHITE]), 16);
    EXPECT_EQ(popCount(pos.occupancy[BLACK]), 16);
    EXPECT_STREQ(pos.toFen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ");
    expectConsistent(pos);
}

TEST(Fen, FieldsAreReadAndWrittenBack) {
    struct Case {
        const char* in;
        const char* out;
        int flags, ep, side;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b Kq - ", 0x21, 0, BLACK},
        {"r3k2r/8/8/8/4P3/8/8/R3K2R b Kq e3 0 1", "r3k2r/8/8/8/4P3/8/8/R3K2R b Kq e3 ", 0x21, 20, BLACK},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 ", 0x3f, 43, WHITE},
        // A fitting field is kept even when no pawn could take there.
        {"4k3/8/8/3p4/8/8/8/4K3 w - d6", "4k3/8/8/3p4/8/8/8/4K3 w - d6 ", 0x3f, 43, WHITE},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w - - ", 0x3f, 0, WHITE},
        {"4k3/8/8/8/8/8/8/4K3 w", "4k3/8/8/8/8/8/8/4K3 w - - ", 0x3f, 0, WHITE},
        {"4k3/8/8/8/8/8/8/4K3 b  -", "4k3/8/8/8/8/8/8/4K3 b - - ", 0x3f, 0, BLACK},
        // Unknown letters are skipped or ignored.
        {"4k3/8/8/8/8/8/8/R3K2R w KxQ -", "4k3/8/8/8/8/8/8/R3K2R w KQ - ", 0x38, 0, WHITE},
        {"4k3/8/8/8/8/8/8/4K3x w - -", "4k3/8/8/8/8/8/8/4K3 w - - ", 0x3f, 0, WHITE},
    };
    for (const Case& c : cases) {
        Position pos;
        ASSERT_TRUE(pos.setFromFen(c.in)) << c.in;
        EXPECT_STREQ(pos.toFen(), c.out) << c.in;
        EXPECT_EQ(pos.castleFlags, c.flags) << c.in;
        EXPECT_EQ(pos.epSquare, c.ep) << c.in;
        EXPECT_EQ(pos.side, c.side) << c.in;
        Position again;
        ASSERT_TRUE(again.setFromFen(pos.toFen()));
        EXPECT_STREQ(again.toFen(), c.out);
    }
}

TEST(Fen, UnknownSideLetterKeepsTheSide) {
    Position pos;
    ASSERT_TRUE(pos.setFromFen("4k3/8/8/8/8/8/8/4K3 b - -"));
    ASSERT_TRUE(pos.setFromFen("4k3/8/8/8/8/8/8/4K3 x - -"));
    EXPECT_EQ(pos.side, BLACK);
}

TEST(Fen, EnPassantAndCastlingThatDoNotFitAreDropped) {
    struct Case {
        const char* fen;
        int flags, ep;
    } cases[] = {
        {"4k3/8/8/8/4P3/8/8/4K3 w - e3", 0x3f, 0},        // White to move: e3 is Black's square
        {"4k3/8/8/3p4/8/8/8/4K3 w - e6", 0x3f, 0},        // no pawn in front of e6
        {"4k3/8/3p4/3p4/8/8/8/4K3 w - d6", 0x3f, 0},      // d6 itself is occupied
        {"4k3/3p4/8/3p4/8/8/8/4K3 w - d6", 0x3f, 0},      // d7 holds a pawn: no double step
        {"4k3/8/8/3P4/8/8/8/4K3 w - d6", 0x3f, 0},        // the pawn in front is White's
        {"4k3/8/8/8/8/8/8/4K3 w - z9", 0x3f, 0},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq -", 0x33, 0},        // no rooks
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq -", 0x04, 0},     // white king not at home
        {"r3k3/8/8/8/8/8/8/R3K2R w KQkq -", 0x20, 0},     // no rook on h8
    };
    for (const Case& c : cases) {
        Position pos;
        ASSERT_TRUE(pos.setFromFen(c.fen)) << c.fen;
        EXPECT_EQ(pos.castleFlags, c.flags) << c.fen;
        EXPECT_EQ(pos.epSquare, c.ep) << c.fen;
    }
}

TEST(Fen, UnusableTextIsRefusedAndChangesNothing) {
    const char* bad[] = {
        "",
        "   ",
        "8/8/8/8/8/8/8/8 w - -",                            // no kings
        "4k3/8/8/8/8/8/8/8 w - -",                          // no white king
        "4k3/8/8/8/8/8/8/3KK3 w - -",                       // two white kings
        "4k3/8/8/8/8/8/8/4K3/8 w - -",                      // nine ranks
        "4k3/8/8/8/8/8/4K3 w - -",                          // seven ranks
        "4k3/9/8/8/8/8/8/4K3 w - -",                        // a digit 9 is no square count
        "4k3/8/8/8/8/8/8/4K3p w - -",                       // nine squares
        "4k3/8/8/8/8/8/8/4K2 w - -",                        // seven squares
        "4k3/8/8/8/8/8/8/44K3 w - -",
        "4k3/8/8/8/8/8/8/P3K3 w - -",                       // pawn on the first rank
        "4k2p/8/8/8/8/8/8/4K3 w - -",                       // pawn on the last rank
        "4k3/pppppppp/p7/8/8/8/8/4K3 w - -",                // nine black pawns
        "QQQQQQQQ/QQQk4/8/8/8/8/8/4K3 w - -",               // eleven queens
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq -",
    };
    for (const char* fen : bad) {
        Position pos;
        ASSERT_TRUE(pos.setFromFen("r3k2r/8/8/8/4P3/8/8/R3K2R b Kq e3"));
        std::string before = pos.toFen();
        u64 keyBefore = pos.key();
        EXPECT_FALSE(pos.setFromFen(fen)) << fen;
        EXPECT_STRNE(Position::lastFenError(), "") << fen;
        EXPECT_EQ(before, pos.toFen()) << fen;
        EXPECT_EQ(keyBefore, pos.key()) << fen;
    }
    Position pos;
    EXPECT_FALSE(pos.setFromFen(nullptr));
    // Nine queens of one side are possible and fit.
    EXPECT_TRUE(pos.setFromFen("QQQQQQQQ/Q2k4/8/8/8/8/8/4K3 b - -"));
    EXPECT_EQ(pos.pieceCount[WHITE][QUEEN], 9);
}

TEST(MoveText, CoordinateNotation) {
    EXPECT_STREQ(moveToText(0x600184), "e1g1");
    EXPECT_STREQ(moveToText(makeMoveWord(49, 56, PAWN, ROOK, QUEEN)), "b7a8q");
    EXPECT_STREQ(moveToText(withOrderKey(0x600184, 496)), "e1g1");
    EXPECT_STREQ(moveToText(0), "a1a1");
    const char* first = moveToText(makeMoveWord(12, 28, PAWN));
    const char* second = moveToText(makeMoveWord(52, 36, PAWN));
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "e7e5");
}

// Every move: make, check the key against a fresh one and the board's
// bookkeeping, unmake, and find the position as it was.
void expectEveryMoveUndone(Position& pos, const std::vector<Move>& moves, const std::string& fen, bool chess960) {
    for (Move m : moves) {
        const Position before = pos;
        const UndoState undo = pos.makeMove(m);
        ASSERT_EQ(pos.key(), freshKey(pos)) << fen << " " << moveToText(m, chess960);
        expectConsistent(pos);
        pos.unmakeMove(m, undo);
        ASSERT_TRUE(sameBoard(before, pos)) << fen << " " << moveToText(m, chess960);
        ASSERT_EQ(pos.castleFlags, before.castleFlags);
        ASSERT_EQ(pos.epSquare, before.epSquare);
    }
}

TEST(MakeMove, KeyAndBoardStayRightAlongRandomGames) {
    u64 state = 0x2545F4914F6CDD1Dull;
    for (const std::string& fen : suiteFens()) {
        Position pos = fromFen(fen.c_str());
        for (int ply = 0; ply < 40; ++ply) {
            std::vector<Move> moves = legalMoves(pos);
            if (moves.empty()) break;
            expectEveryMoveUndone(pos, moves, fen, false);
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            pos.makeMove(moves[state % moves.size()]);
            expectConsistent(pos);
            ASSERT_EQ(pos.key(), freshKey(pos));
        }
    }
}

TEST(MakeMove, SpecialMoves) {
    {   // short castling
        Position pos = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
        pos.makeMove(0x600184);
        EXPECT_EQ(pos.kindAt(6), KING);
        EXPECT_EQ(pos.kindAt(5), ROOK);
        EXPECT_EQ(pos.kindAt(7), NO_PIECE);
        EXPECT_EQ(pos.castleFlags & 7, 7);
        expectConsistent(pos);
    }
    {   // en passant: the pawn behind the destination goes, and comes back
        Position pos = fromFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
        Position before = pos;
        Move ep = makeMoveWord(36, 43, PAWN, PAWN) | MOVE_EP_FLAG;
        const UndoState undo = pos.makeMove(ep);
        EXPECT_EQ(pos.kindAt(35), NO_PIECE);
        EXPECT_EQ(pos.kindAt(43), PAWN);
        pos.unmakeMove(ep, undo);
        EXPECT_EQ(pos.board[35], pieceCode(PAWN, BLACK));
        EXPECT_EQ(pos.board[43], 0);
        EXPECT_TRUE(sameBoard(before, pos));
    }
    {   // promotion with capture
        Position pos = fromFen("1r2k3/P7/8/8/8/8/8/4K3 w - -");
        Position before = pos;
        Move m = makeMoveWord(48, 57, PAWN, ROOK, QUEEN);
        const UndoState undo = pos.makeMove(m);
        EXPECT_EQ(pos.board[57], pieceCode(QUEEN, WHITE));
        EXPECT_EQ(pos.pieceCount[WHITE][PAWN], 0);
        EXPECT_EQ(pos.pieceCount[BLACK][ROOK], 0);
        expectConsistent(pos);
        pos.unmakeMove(m, undo);
        EXPECT_TRUE(sameBoard(before, pos));
    }
    {   // a double step marks the square passed even with no capturer near
        Position pos = fromFen("4k3/8/8/8/8/8/P7/4K3 w - -");
        pos.makeMove(makeMoveWord(8, 24, PAWN));
        EXPECT_EQ(pos.epSquare, 16);
    }
    {   // the null move twice changes nothing
        Position pos;
        Position before = pos;
        pos.flipSide();
        EXPECT_NE(pos.key(), before.key());
        pos.flipSide();
        EXPECT_TRUE(sameBoard(before, pos));
    }
}

TEST(MakeMove, ARookArrivingOnAnEmptiedCornerBringsNoRightBack) {
    Position pos = fromFen("1k6/1b6/8/8/7R/8/8/4K2R b K - 0 1");
    ASSERT_TRUE(playMoveText(pos, "b7h1"));
    ASSERT_TRUE(playMoveText(pos, "h4h1"));
    EXPECT_EQ(findCoordinateMove(pos, "e1g1"), NO_MOVE);
    // The same holds when the rook leaves and another comes back.
    Position other = fromFen("4k3/8/8/8/8/8/7R/4K2R w K - 0 1");
    ASSERT_TRUE(playMoveText(other, "h1g1"));
    ASSERT_TRUE(playMoveText(other, "e8d8"));
    ASSERT_TRUE(playMoveText(other, "h2h1"));
    ASSERT_TRUE(playMoveText(other, "d8e8"));
    EXPECT_EQ(findCoordinateMove(other, "e1g1"), NO_MOVE);
}

TEST(Key, EnPassantAndCastlingStateAreInTheKey) {
    // After e2e4 no black pawn can take on e3: the position is the same as one
    // reached by piece moves, and so is its key.
    Position a = fromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    Position b = fromFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
    EXPECT_EQ(a.key(), b.key());
    // With a pawn that can take, the en passant square makes another position.
    Position c = fromFen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    Position d = fromFen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq -");
    EXPECT_NE(c.key(), d.key());
    Position e = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    Position f = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w Kkq -");
    EXPECT_NE(e.key(), f.key());
    // A key reached by moves equals the key read from the FEN.
    Position g;
    ASSERT_TRUE(playMoveText(g, "g1f3"));
    ASSERT_TRUE(playMoveText(g, "g8f6"));
    Position h = fromFen("rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq -");
    EXPECT_EQ(g.key(), h.key());
    for (u64 k : zobristKeys) EXPECT_EQ(k & 0x8080808080808080ull, 0u);
}

// Keys of positions reached by moves from a board whose key nobody asked
// for yet, against the key of the same position read from its FEN.
TEST(Key, MovesFromAFreshBoardGiveTheKeyOfTheFen) {
    struct Case {
        const char* start;  // nullptr: a fresh Position
        const char* moves;
        const char* fen;
    } cases[] = {
        {nullptr, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
        {nullptr, "g1f3 g8f6", "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 2 2"},
        // The double step next to a pawn that can take: the square counts.
        {nullptr, "e2e4 a7a6 e4e5 d7d5", "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
        {nullptr, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1",
         "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1 2"},
        {"4k3/1P6/8/8/8/8/6p1/4K2R w - - 0 1", "b7b8n g2h1q", "1N2k3/8/8/8/8/8/8/4K2q w - - 0 2"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1"},
    };
    for (const Case& c : cases) {
        Position pos;
        if (c.start) {
            ASSERT_TRUE(pos.setFromFen(c.start)) << c.start;
        }
        std::string moves = c.moves;
        for (std::size_t at = 0; at < moves.size();) {
            std::size_t end = moves.find(' ', at);
            if (end == std::string::npos) end = moves.size();
            ASSERT_TRUE(playMoveText(pos, moves.substr(at, end - at).c_str())) << c.moves;
            at = end + 1;
        }
        Position read;
        ASSERT_TRUE(read.setFromFen(c.fen)) << c.fen;
        EXPECT_STREQ(pos.toFen(), read.toFen()) << c.moves;
        EXPECT_EQ(pos.key(), read.key()) << c.moves;
    }
}

namespace {

// The starts of the random games below: the fresh board, positions full of
// castling, en passant and promotions, and Chess960 rights of every shape.
struct GameStart {
    const char* fen;  // nullptr: a fresh Position
    bool chess960;
};
const GameStart GAME_STARTS[] = {
    {nullptr, false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
    {"r3k2r/1p4p1/8/pPp2pPp/PpP2PpP/8/1P4P1/R3K2R w KQkq - 0 1", false},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true},
    {"4k3/8/8/8/8/8/8/rR2K1Rr w GB - 0 1", true},
    {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/R5KR w HAha - 0 1", true},
};

}  // namespace

// The key that makeMove, unmakeMove and the null move keep, against the key
// counted from scratch, after every move and every take-back of random games
// whose start nobody asked the key of.
TEST(Key, KeptRightByMakeUnmakeAndTheNullMoveAlongRandomGames) {
    u64 state = 0x0DDB1A5E5BADC0DEull;
    auto next = [&state]() {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (const GameStart& start : GAME_STARTS) {
        for (int game = 0; game < 6; ++game) {
            Position pos;
            pos.chess960 = start.chess960;
            if (start.fen) {
                ASSERT_TRUE(pos.setFromFen(start.fen)) << start.fen;
            }
            const std::string name = start.fen ? start.fen : "fresh board";
            for (int ply = 0; ply < 150; ++ply) {
                MoveList list;
                generateMoves(pos, list);
                std::vector<Move> legal;
                for (int i = 0; i < list.count; ++i) {
                    const Move m = list.moves[i];
                    // Counted on a copy: this board is never asked before its first move.
                    const u64 before = freshKey(pos);
                    const UndoState undo = pos.makeMove(m);
                    ASSERT_EQ(pos.key(), freshKey(pos)) << name << " ply " << ply << " " << moveToText(m);
                    if (!pos.moverInCheck()) legal.push_back(m);
                    pos.unmakeMove(m, undo);
                    ASSERT_EQ(pos.key(), before) << name << " ply " << ply << " " << moveToText(m);
                    ASSERT_EQ(pos.key(), freshKey(pos)) << name << " ply " << ply << " " << moveToText(m);
                }
                if (legal.empty()) break;
                if (!pos.inCheck()) {
                    const u64 before = pos.key();
                    pos.flipSide();
                    ASSERT_EQ(pos.key(), freshKey(pos)) << name << " ply " << ply << " null move";
                    ASSERT_NE(pos.key(), before);
                    pos.flipSide();
                    ASSERT_EQ(pos.key(), before) << name << " ply " << ply << " null move";
                }
                pos.makeMove(legal[next() % legal.size()]);
                ASSERT_EQ(pos.key(), freshKey(pos)) << name << " ply " << ply;
            }
        }
    }
}

// Each kind of damage to a board is caught; the last cases break nothing
// but the agreement of the kept key with the board.
TEST(Invariants, DamagedBoardsAreCaught) {
    const char* base = "rnbqkbnr/pppp1ppp/8/3Pp3/8/8/PPP1PPPP/RNBQKBNR w KQkq - 0 3";
    // A piece of one kind becomes another, bitboards and counts included.
    auto recode = [](Position& p, int square, int kind) {
        const int colour = codeColour(p.board[square]), old = codeKind(p.board[square]);
        p.pieces[old][colour] &= ~(1ull << square);
        p.pieces[kind][colour] |= 1ull << square;
        p.pieceCount[colour][old] -= 1;
        p.pieceCount[colour][kind] += 1;
        p.board[square] = pieceCode(kind, colour);
    };
    struct Case {
        const char* what;
        std::function<void(Position&)> damage;
    } cases[] = {
        {"a bitboard bit with no piece on the board", [](Position& p) { p.pieces[KNIGHT][WHITE] |= 1ull << 27; }},
        {"a piece missing from its bitboard", [](Position& p) { p.pieces[PAWN][BLACK] &= ~(1ull << 36); }},
        {"a piece in two kinds' bitboards", [](Position& p) { p.pieces[BISHOP][WHITE] |= 1ull << 1; }},
        {"a bit in the bitboard of no kind", [](Position& p) { p.pieces[NO_PIECE][BLACK] |= 1ull << 60; }},
        {"an occupancy bit of an empty square", [](Position& p) { p.occupancy[BLACK] |= 1ull << 27; }},
        {"a wrong piece count", [](Position& p) { p.pieceCount[WHITE][ROOK] += 1; }},
        {"a king square with no king", [](Position& p) { p.kingSquare[BLACK] = 59; }},
        {"a piece code of no kind", [](Position& p) { p.board[35] = 7; }},
        {"a pawn on the first rank", [&](Position& p) { recode(p, 0, PAWN); }},
        {"two white kings", [&](Position& p) { recode(p, 3, KING); }},
        {"castling bits out of range", [](Position& p) { p.castleFlags = 0x40; }},
        {"an en passant square off the double steps' ranks", [](Position& p) { p.epSquare = 27; }},
        {"a side that is no colour", [](Position& p) { p.side = 2; }},
        {"castling bits the key does not hold", [](Position& p) { p.castleFlags = CASTLE_A1; }},
        {"an en passant square the key does not hold", [](Position& p) { p.epSquare = 44; }},
    };
    for (const Case& c : cases) {
        Position pos = fromFen(base);
        ASSERT_TRUE(pos.isConsistent());
        c.damage(pos);
        EXPECT_FALSE(pos.isConsistent()) << c.what;
    }
    // The tuning build changes weights under a standing board.
    if (!TUNING_BUILD) {
        Position pos = fromFen(base);
        pos.pstEg = static_cast<std::int16_t>(pos.pstEg + 1);
        EXPECT_FALSE(pos.isConsistent()) << "a wrong piece-square sum";
    }
}

TEST(Attacks, IsAttackedCases) {
    Position rook = fromFen("4r2k/8/8/8/8/8/8/4K3 w - -");
    EXPECT_TRUE(rook.isAttacked(4, WHITE));
    EXPECT_TRUE(rook.inCheck());
    // A knight of either colour on any square between them blocks the rook.
    for (const char* blocked : {"4r2k/8/8/8/8/8/4N3/4K3 w - -", "4r2k/8/8/8/8/4n3/8/4K3 w - -",
                                "4r2k/8/8/8/4N3/8/8/4K3 w - -", "4r2k/8/8/4n3/8/8/8/4K3 w - -",
                                "4r2k/8/4N3/8/8/8/8/4K3 w - -", "4r2k/4n3/8/8/8/8/8/4K3 w - -"}) {
        EXPECT_FALSE(fromFen(blocked).isAttacked(4, WHITE)) << blocked;
    }
    struct Case {
        const char* fen;
        int square, colour;
        bool attacked;
    } cases[] = {
        {"7k/8/8/3p4/4K3/8/8/8 w - -", 28, WHITE, true},
        {"7k/8/8/5p2/4K3/8/8/8 w - -", 28, WHITE, true},
        {"7k/8/8/4p3/4K3/8/8/8 w - -", 28, WHITE, false},
        {"7k/8/8/8/4K3/3p4/8/8 w - -", 28, WHITE, false},
        {"7k/8/8/8/4K3/5p2/8/8 w - -", 28, WHITE, false},
        {"K7/8/8/4k3/3P4/8/8/8 b - -", 36, BLACK, true},
        {"K7/8/8/4k3/5P2/8/8/8 b - -", 36, BLACK, true},
        {"K7/8/8/4k3/4P3/8/8/8 b - -", 36, BLACK, false},
        {"8/8/8/8/8/8/1k6/K7 w - -", 1, WHITE, true},      // the enemy king covers b1
        {"8/8/8/8/8/2n5/8/K6k w - -", 0, WHITE, false},
        {"8/8/8/8/1n6/8/8/K6k w - -", 0, WHITE, false},
        {"8/8/8/8/8/8/2n5/K6k w - -", 0, WHITE, true},
        {"7k/8/8/8/8/8/8/K6q w - -", 0, WHITE, true},
        {"7k/8/8/8/8/8/6b1/K7 w - -", 0, WHITE, false},
        {"q6k/8/8/8/8/8/8/K7 w - -", 0, WHITE, true},
        {"7k/7b/8/8/8/8/8/K7 w - -", 0, WHITE, false},
        {"7k/6b1/8/8/8/8/8/K7 w - -", 0, WHITE, true},
    };
    for (const Case& c : cases) {
        Position pos = fromFen(c.fen);
        EXPECT_EQ(pos.isAttacked(c.square, c.colour), c.attacked) << c.fen;
    }
}

TEST(MoveList, ListsAndPlaysCoordinateMoves) {
    Position start;
    MoveList list;
    generateMoves(start, list);
    EXPECT_EQ(list.count, 20);

    Position pos = fromFen("k7/4P3/8/8/8/8/8/4K3 w - - 0 1");
    Position knight = pos;
    ASSERT_TRUE(playMoveText(pos, "e7e8"));
    EXPECT_EQ(pos.board[60], pieceCode(QUEEN, WHITE));
    ASSERT_TRUE(playMoveText(knight, "e7e8n"));
    EXPECT_EQ(knight.board[60], pieceCode(KNIGHT, WHITE));

    // Texts that name nothing, including short ones, change nothing.
    Position same;
    for (const char* text : {"", "e", "e2", "e2e", "e2e5", "i2i4", "e2e4x"}) {
        Position copy = same;
        const bool played = playMoveText(copy, text);
        if (std::strcmp(text, "e2e4x") == 0) {
            EXPECT_TRUE(played);   // characters after the fifth are ignored; x is no letter
        } else {
            EXPECT_FALSE(played) << text;
            EXPECT_TRUE(sameBoard(copy, same)) << text;
        }
    }
}

TEST(MoveList, BoardPrinter) {
    Position pos;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);
    printBoard(pos, stream);
    std::fclose(stream);
    std::string board(text, size);
    free(text);
    EXPECT_NE(board.find("    8  |-T-|-C-|-A-|-D-|-R-|-A-|-C-|-T-|\n"), std::string::npos);
    EXPECT_NE(board.find("    1  |<T>|<C>|<A>|<D>|<R>|<A>|<C>|<T>|\n"), std::string::npos);
    EXPECT_NE(board.find("    4  |   | . |   | . |   | . |   | . |\n"), std::string::npos);
    EXPECT_NE(board.find("         a   b   c   d   e   f   g   h\n\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Chess960

namespace {

Position fromFen960(const char* fen) {
    Position pos;
    pos.chess960 = true;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen << ": " << Position::lastFenError();
    return pos;
}

std::vector<std::string> chess960Fens() {
    std::vector<std::string> fens;
    std::ifstream in(VALCOR_TEST_DATA "/perft960.epd");
    std::string line;
    while (std::getline(in, line)) {
        auto cut = line.find(';');
        if (cut != std::string::npos && line[0] != '#') fens.push_back(line.substr(0, cut));
    }
    return fens;
}

// Rights as "colour wing rook": "w s g1 w l b1" and so on.
std::string rightsOf(const Position& pos) {
    std::string out;
    for (int colour = WHITE; colour <= BLACK; ++colour) {
        for (int wing = WING_SHORT; wing <= WING_LONG; ++wing) {
            if (!(pos.castlingRights() & (1 << (2 * colour + wing)))) continue;
            const int rook = pos.castling.rookSquare[colour][wing];
            if (!out.empty()) out += ' ';
            out += colour == WHITE ? "w" : "b";
            out += wing == WING_SHORT ? " s " : " l ";
            out += static_cast<char>('a' + fileOf(rook));
            out += static_cast<char>('1' + rankOf(rook));
        }
    }
    return out;
}

}  // namespace

TEST(Fen960, CastlingFieldsAreReadAndWrittenAsXFen) {
    struct Case {
        const char* fen;
        const char* rights;
        const char* written;  // the castling field toFen writes
    } cases[] = {
        // KQkq: the outermost rook on each side of the king.
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "w s g1 w l b1 b s g8 b l b8", "KQkq"},
        // Shredder letters name the same rooks and are written back as X-FEN.
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "w s g1 w l b1 b s g8 b l b8", "KQkq"},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
         "w s h1 w l f1 b s h8 b l f8", "KQkq"},
        // Two rooks on one wing: K is the outer one, a letter the inner one.
        {"4k3/8/8/8/8/8/8/4KR1R w K - 0 1", "w s h1", "K"},
        {"4k3/8/8/8/8/8/8/4KR1R w F - 0 1", "w s f1", "F"},
        {"rr2k3/8/8/8/8/8/8/4K3 b b - 0 1", "b l b8", "b"},
        // The first letter for a wing stands.
        {"4k3/8/8/8/8/8/8/4KR1R w FH - 0 1", "w s f1", "F"},
        {"4k3/8/8/8/8/8/8/4KR1R w KF - 0 1", "w s h1", "K"},
        // Rights whose rook or king is not there are dropped.
        {"4k3/8/8/8/8/8/8/4K2R w KAQ - 0 1", "w s h1", "K"},
        {"4k3/8/8/8/8/8/8/4K2R w E - 0 1", "", "-"},
        {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", "", "-"},
        {"4k3/8/8/8/8/8/8/R6K w K - 0 1", "", "-"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Xq - 0 1", "b l a8", "q"},
        // A king in the corner castles to one side only.
        {"k7/8/8/8/8/8/8/KR6 w K - 0 1", "w s b1", "K"},
    };
    for (const Case& c : cases) {
        Position pos = fromFen960(c.fen);
        EXPECT_EQ(rightsOf(pos), c.rights) << c.fen;
        std::string fen = pos.toFen();
        std::string field = fen.substr(fen.find(' ') + 3);
        EXPECT_EQ(field.substr(0, field.find(' ')), c.written) << c.fen;
        // Read back, the written FEN gives the same rights and key.
        Position again = fromFen960(fen.c_str());
        EXPECT_EQ(rightsOf(again), c.rights) << fen;
        EXPECT_EQ(again.key(), pos.key()) << fen;
        EXPECT_STREQ(again.toFen(), fen.c_str());
    }
}

TEST(Fen960, StandardPositionsReadTheSameUnderBothRules) {
    // Same flags, same key, same text: bench and the table see no difference.
    for (const std::string& fen : suiteFens()) {
        Position standard = fromFen(fen.c_str());
        Position wide = fromFen960(fen.c_str());
        EXPECT_EQ(standard.castleFlags, wide.castleFlags) << fen;
        EXPECT_EQ(standard.key(), wide.key()) << fen;
        EXPECT_STREQ(standard.toFen(), wide.toFen());
        EXPECT_FALSE(wide.castling.chess960Rights) << fen;
    }
    // Standard rules know no file letters and no rook off its corner.
    Position shredder = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
    EXPECT_EQ(shredder.castlingRights(), 0);
    Position inner = fromFen("4k3/8/8/8/8/8/8/R3K1R1 w KQ - 0 1");
    EXPECT_EQ(rightsOf(inner), "w l a1");
    Position shredder960 = fromFen960("r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
    EXPECT_EQ(shredder960.castlingRights(), 15);
    EXPECT_EQ(shredder960.castleFlags, 0);
}

TEST(Key960, TheCastlingRookIsPartOfTheKey) {
    // Same pieces, same flags, different rook: different positions.
    Position outer = fromFen960("4k3/8/8/8/8/8/8/4KR1R w K - 0 1");
    Position inner = fromFen960("4k3/8/8/8/8/8/8/4KR1R w F - 0 1");
    Position none = fromFen960("4k3/8/8/8/8/8/8/4KR1R w - - 0 1");
    EXPECT_EQ(outer.castleFlags, inner.castleFlags);
    EXPECT_NE(outer.key(), inner.key());
    EXPECT_NE(inner.key(), none.key());
    // Once the right is gone the rook file no longer counts.
    ASSERT_TRUE(playMoveText(inner, "e1d1"));
    ASSERT_TRUE(playMoveText(none, "e1d1"));
    EXPECT_EQ(inner.key(), none.key());
}

TEST(MakeMove960, KeyBoardAndFenStayRightAlongRandomGames) {
    u64 state = 0x9E3779B97F4A7C15ull;
    std::vector<std::string> fens = chess960Fens();
    ASSERT_GE(fens.size(), 50u);
    int castlings = 0;
    for (const std::string& fen : fens) {
        Position pos = fromFen960(fen.c_str());
        for (int ply = 0; ply < 60; ++ply) {
            std::vector<Move> moves = legalMoves(pos);
            if (moves.empty()) break;
            expectEveryMoveUndone(pos, moves, fen, true);
            // Castle whenever possible, so that many castlings are played.
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            Move chosen = moves[state % moves.size()];
            for (Move m : moves) {
                if (moveIsRookCastling(m) || (movePiece(m) == KING && (moveTo(m) == moveFrom(m) + 2 ||
                                                                         moveTo(m) == moveFrom(m) - 2))) {
                    chosen = m;
                    ++castlings;
                }
            }
            pos.makeMove(chosen);
            ASSERT_EQ(pos.key(), freshKey(pos)) << fen;
            // The FEN written now reads back as the same position. (The key
            // may differ: it follows the flags, and a read FEN sets every
            // flag of a lost right, as in standard chess.)
            const std::string written = pos.toFen();
            Position again = fromFen960(written.c_str());
            ASSERT_EQ(again.castlingRights(), pos.castlingRights()) << written;
            ASSERT_EQ(rightsOf(again), rightsOf(pos)) << written;
            ASSERT_EQ(again.toFen(), written);
        }
    }
    EXPECT_GT(castlings, 50);
}

TEST(MakeMove960, CastlingPutsKingAndRookOnTheirFiles) {
    struct Case {
        const char* fen;
        const char* move;   // Chess960 text
        const char* after;  // placement and castling field
    } cases[] = {
        {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", "g1h1", "4k3/8/8/8/8/8/8/R4RK1 b -"},      // king stays
        {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", "g1a1", "4k3/8/8/8/8/8/8/2KR3R b -"},
        {"4k3/8/8/8/8/8/8/4KR2 w F - 0 1", "e1f1", "4k3/8/8/8/8/8/8/5RK1 b -"},        // rook stays
        {"4k3/8/8/8/8/8/8/4K1R1 w G - 0 1", "e1g1", "4k3/8/8/8/8/8/8/5RK1 b -"},       // rook on g1
        {"4k3/8/8/8/8/8/8/2RK4 w C - 0 1", "d1c1", "4k3/8/8/8/8/8/8/2KR4 b -"},        // they swap
        {"1r2k1r1/8/8/8/8/8/8/4K3 b gb - 0 1", "e8b8", "2kr2r1/8/8/8/8/8/8/4K3 w -"},
        {"rk5r/8/8/8/8/8/8/4K3 b ha - 0 1", "b8h8", "r4rk1/8/8/8/8/8/8/4K3 w -"},
    };
    for (const Case& c : cases) {
        Position pos = fromFen960(c.fen);
        const Position before = pos;
        const Move m = findCoordinateMove(pos, c.move) & MOVE_IDENTITY_MASK;
        ASSERT_NE(m, NO_MOVE) << c.fen << " " << c.move;
        const UndoState undo = pos.makeMove(m);
        EXPECT_EQ(std::string(pos.toFen()).substr(0, std::strlen(c.after)), c.after) << c.fen;
        expectConsistent(pos);
        EXPECT_EQ(pos.key(), freshKey(pos));
        pos.unmakeMove(m, undo);
        EXPECT_TRUE(sameBoard(before, pos)) << c.fen;
        EXPECT_STREQ(pos.toFen(), before.toFen());
    }
}

TEST(MoveText960, CastlingIsKingTakesRookInChess960Text) {
    // Standard castling keeps its word; only its text changes with the mode.
    EXPECT_STREQ(moveToText(0x600184, true), "e1h1");
    EXPECT_STREQ(moveToText(0x600084, true), "e1a1");
    EXPECT_STREQ(moveToText(0x600FBC, true), "e8h8");
    EXPECT_STREQ(moveToText(0x600EBC, true), "e8a8");
    EXPECT_STREQ(moveToText(0x600184, false), "e1g1");
    // A rook castling word: standard text names the king's destination.
    const Move kingStays = makeMoveWord(6, 7, KING) | MOVE_CASTLING_FLAG;
    EXPECT_STREQ(moveToText(kingStays, true), "g1h1");
    EXPECT_STREQ(moveToText(kingStays, false), "g1g1");
    const Move swap = makeMoveWord(59, 58, KING) | MOVE_CASTLING_FLAG;
    EXPECT_STREQ(moveToText(swap, true), "d8c8");
    EXPECT_STREQ(moveToText(swap, false), "d8c8");
    // Other moves read the same in both modes, king steps included.
    EXPECT_STREQ(moveToText(makeMoveWord(4, 5, KING), true), "e1f1");
    EXPECT_STREQ(moveToText(makeMoveWord(49, 56, PAWN, ROOK, QUEEN), true), "b7a8q");

    // Reading: each mode reads its own text only.
    Position standard = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    auto find = [](Position& pos, const char* text) { return findCoordinateMove(pos, text) & MOVE_IDENTITY_MASK; };
    EXPECT_EQ(find(standard, "e1g1"), 0x600184u);
    EXPECT_EQ(find(standard, "e1h1"), NO_MOVE);
    Position wide = fromFen960("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    EXPECT_EQ(find(wide, "e1h1"), 0x600184u);
    EXPECT_EQ(find(wide, "e1a1"), 0x600084u);
    EXPECT_EQ(find(wide, "e1g1"), NO_MOVE);
    // Standard text of a Chess960 castling that reads like a king step is the step.
    Position step = fromFen960("4k3/8/8/8/8/8/8/5K1R w H - 0 1");
    EXPECT_EQ(find(step, "f1g1"), makeMoveWord(5, 6, KING));
    EXPECT_EQ(find(step, "f1h1"), makeMoveWord(5, 7, KING) | MOVE_CASTLING_FLAG);
    step.chess960 = false;
    EXPECT_EQ(find(step, "f1g1"), makeMoveWord(5, 6, KING));
    EXPECT_EQ(find(step, "f1h1"), NO_MOVE);
    Position stays = fromFen960("4k3/8/8/8/8/8/8/6KR w H - 0 1");
    stays.chess960 = false;
    EXPECT_EQ(find(stays, "g1g1"), makeMoveWord(6, 7, KING) | MOVE_CASTLING_FLAG);
}
