#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "movegen.h"
#include "position.h"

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
    pos.key();
    return pos;
}

// Everything make and unmake are responsible for.
bool sameBoard(const Position& a, const Position& b) {
    return a.zobrist == b.zobrist && a.side == b.side &&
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
}

u64 freshKey(Position pos) {
    pos.zobrist = 0;
    return pos.key();
}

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

TEST(MakeMove, KeyAndBoardStayRightAlongRandomGames) {
    u64 state = 0x2545F4914F6CDD1Dull;
    for (const std::string& fen : suiteFens()) {
        Position pos = fromFen(fen.c_str());
        for (int ply = 0; ply < 40; ++ply) {
            std::vector<Move> moves = legalMoves(pos);
            if (moves.empty()) break;
            // Every move: make, check the key against a fresh one, unmake.
            for (Move m : moves) {
                Position before = pos;
                const UndoState undo = pos.makeMove(m);
                ASSERT_EQ(pos.zobrist, [&] { Position p = pos; p.zobrist = 0; p.key(); return p.zobrist; }())
                    << fen << " " << moveToText(m);
                pos.unmakeMove(m, undo);
                ASSERT_TRUE(sameBoard(before, pos)) << fen << " " << moveToText(m);
            }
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
        pos.key();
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
    EXPECT_EQ(findMove(pos, "e1g1"), NO_MOVE);
    // The same holds when the rook leaves and another comes back.
    Position other = fromFen("4k3/8/8/8/8/8/7R/4K2R w K - 0 1");
    ASSERT_TRUE(playMoveText(other, "h1g1"));
    ASSERT_TRUE(playMoveText(other, "e8d8"));
    ASSERT_TRUE(playMoveText(other, "h2h1"));
    ASSERT_TRUE(playMoveText(other, "d8e8"));
    EXPECT_EQ(findMove(other, "e1g1"), NO_MOVE);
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
    g.key();
    ASSERT_TRUE(playMoveText(g, "g1f3"));
    ASSERT_TRUE(playMoveText(g, "g8f6"));
    Position h = fromFen("rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq -");
    EXPECT_EQ(g.key(), h.key());
    for (u64 k : zobristKeys) EXPECT_EQ(k & 0x8080808080808080ull, 0u);
}

TEST(Attacks, IsAttackedCases) {
    Position rook = fromFen("4r2k/8/8/8/8/8/8/4K3 w - -");
    EXPECT_TRUE(rook.isAttacked(4, WHITE));
    EXPECT_TRUE(rook.inCheck());
    for (int blocker = 12; blocker <= 52; blocker += 8) {
        Position pos = rook;
        pos.putPiece(KNIGHT, blocker % 16 == 12 ? WHITE : BLACK, blocker);
        EXPECT_FALSE(pos.isAttacked(4, WHITE)) << blocker;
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
    same.key();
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
