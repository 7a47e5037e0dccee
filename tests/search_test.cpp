// SPDX-License-Identifier: GPL-3.0-or-later
// Killers, the node and quiescence search, the driver and the helper
// threads, run in process on engines of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "engine.h"
#include "search.h"

namespace {

// ---------------------------------------------------------------------------
// Killers

TEST(Killers, SlotsAlternateOnOneToggleForTheTable) {
    KillerTable table{};
    table.store(5, BLACK, 0x0F8001C4 | (300u << 23));
    EXPECT_EQ(table.get(5, BLACK, 1), 0x0F8001C4u & MOVE_IDENTITY_MASK);  // key bits dropped
    EXPECT_EQ(table.get(5, BLACK, 0), 0u);
    table.store(5, BLACK, 0x200345);
    EXPECT_EQ(table.get(5, BLACK, 0), 0x200345u);
    // Already present: nothing changes, not even the toggle.
    table.store(5, BLACK, 0x200345);
    EXPECT_EQ(table.toggle, 0);
    // The toggle is shared by every ply and side.
    table.store(9, WHITE, 0x100111);
    EXPECT_EQ(table.get(9, WHITE, 1), 0x100111u);
    table.store(2, WHITE, 0x100222);
    EXPECT_EQ(table.get(2, WHITE, 0), 0x100222u);
    EXPECT_EQ(table.get(5, BLACK, 1), 0x0F8001C4u & MOVE_IDENTITY_MASK);
}

TEST(Killers, EmptiedWithTheTable) {
    std::unique_ptr<SearchEngine> engine(new SearchEngine);
    engine->mainWorker().killers.store(3, WHITE, 0x600184);
    engine->clearTable();
    EXPECT_EQ(engine->mainWorker().killers.get(3, WHITE, 1), 0u);
    engine->mainWorker().killers.store(3, WHITE, 0x600184);
    engine->resizeTable(4);
    EXPECT_EQ(engine->mainWorker().killers.get(3, WHITE, 0) | engine->mainWorker().killers.get(3, WHITE, 1), 0u);
}

// ---------------------------------------------------------------------------
// Search

class SearchTest : public ::testing::Test {
protected:
    SearchTest() : engine(new SearchEngine) {
        engine->outputEnabled = false;
        engine->resizeTable(8);
    }

    void setUp(const char* fen) {
        engine->newGame();
        ASSERT_TRUE(engine->game.setPosition(fen)) << fen;
    }

    // Searches the game position within the limits and returns the answer.
    std::string search(const SearchLimits& limits) {
        engine->go(limits);
        return engine->bestMoveText();
    }
    std::string searchDepth(int depth) {
        SearchLimits limits;
        limits.depth = depth;
        return search(limits);
    }
    std::string searchNodes(std::int64_t nodes) {
        SearchLimits limits;
        limits.nodes = nodes;
        return search(limits);
    }

    std::unique_ptr<SearchEngine> engine;
};

// Short mates, distances checked with Stockfish.
struct MateCase {
    const char* fen;
    const char* move;
    int mateIn;
};
const MateCase SHORT_MATES[] = {
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8", 1},
    {"r5rk/6pp/7N/8/8/8/1Q6/6K1 w - - 0 1", "h6f7", 1},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "h1h7", 2},
    {"2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1", "b1g6", 3},
};

TEST_F(SearchTest, FindsShortMates) {
    for (const MateCase& c : SHORT_MATES) {
        setUp(c.fen);
        EXPECT_EQ(searchDepth(7), c.move) << c.fen;
        EXPECT_EQ(engine->rootScore(), MATE_SCORE - 2 * c.mateIn) << c.fen;
    }
}

TEST_F(SearchTest, MatedSideSeesTheDistance) {
    // Black to move is mated after any reply: Qg7 mate or Qh7 mate follow.
    setUp("7k/8/5K2/8/8/8/8/6Q1 b - - 0 1");
    searchDepth(6);
    EXPECT_EQ(engine->rootScore(), -MATE_SCORE + 3);
}

TEST_F(SearchTest, NoLegalMoveAnswersTheNullMove) {
    setUp("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
    EXPECT_EQ(searchDepth(5), "0000");
    EXPECT_EQ(engine->rootScore(), 0);
    setUp("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");  // mate
    EXPECT_EQ(searchDepth(5), "0000");
    EXPECT_EQ(engine->rootScore(), -MATE_SCORE + 1);
}

TEST_F(SearchTest, ForcedStalemateScoresZero) {
    // White, a queen and a knight down, gives the queen: Qg7+ Kxg7 leaves
    // White without a move (drawn according to Stockfish).
    setUp("7k/8/8/6Q1/8/p1n5/P1q5/K7 w - - 0 1");
    searchDepth(8);
    EXPECT_EQ(engine->rootScore(), 0);
}

TEST_F(SearchTest, PerpetualCheckScoresZero) {
    // A queen and two rooks against a queen, White checks forever on e8
    // and h5 (drawn according to Stockfish).
    setUp("6k1/3Q2p1/8/8/8/1q6/rr3PPP/6K1 w - - 0 1");
    searchDepth(9);
    EXPECT_EQ(engine->rootScore(), 0);
}

TEST_F(SearchTest, RepetitionOfTheGameHistoryScoresZero) {
    // After Qe8+ Kh7 Qh5+ Kg8 the check on e8 recreates a position of the
    // game: even a two-ply search must see the draw.
    setUp("6k1/3Q2p1/8/8/8/1q6/rr3PPP/6K1 w - - 0 1");
    for (const char* m : {"d7e8", "g8h7", "e8h5", "h7g8"}) ASSERT_EQ(engine->game.play(m), PlayResult::Played) << m;
    EXPECT_EQ(searchDepth(2), "h5e8");
    EXPECT_EQ(engine->rootScore(), 0);
}

TEST_F(SearchTest, SameSearchTwiceCountsTheSameNodes) {
    setUp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    engine->clearTable();
    const std::string first = searchDepth(6);
    const std::int64_t nodes = engine->mainNodes();
    engine->clearTable();
    setUp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    EXPECT_EQ(searchDepth(6), first);
    EXPECT_EQ(engine->mainNodes(), nodes);
    EXPECT_GT(nodes, 1000);
}

// Two searches of one position, the second after the first without a clear
// between them: the nodes of each and the second's depth and answer.
struct TwoSearches {
    std::int64_t firstNodes, secondNodes;
    int secondDepth;
    std::string secondMove;
};

// Reuse Hash and analysis mode let the second search go on from what the
// first stored; off, and at a strength level whatever the option says, each
// search ignores what the one before left (the counts of a table that
// empties the entries of earlier searches, 63600 then 60726).
TEST_F(SearchTest, SecondSearchGoesOnFromTheFirstOnlyWhenTheTableIsKept) {
    const char* fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";
    auto twice = [&](bool reuse, bool analyse, bool limited) {
        engine->settings.reuseHash = reuse;
        engine->settings.analyseMode = analyse;
        engine->settings.strength.limited = limited;
        engine->settings.strength.elo = 1800;
        engine->clearTable();
        TwoSearches result{};
        setUp(fen);
        searchDepth(7);
        result.firstNodes = engine->mainNodes();
        setUp(fen);
        result.secondMove = searchDepth(7);
        result.secondNodes = engine->mainNodes();
        result.secondDepth = engine->completedDepth();
        return result;
    };
    const TwoSearches off = twice(false, false, false);
    EXPECT_EQ(off.firstNodes, 63600);
    EXPECT_EQ(off.secondNodes, 60726);
    for (bool analyse : {false, true}) {
        const TwoSearches kept = twice(!analyse, analyse, false);
        EXPECT_EQ(kept.firstNodes, off.firstNodes) << analyse;
        EXPECT_LT(kept.secondNodes, off.secondNodes / 2) << analyse;
        EXPECT_EQ(kept.secondDepth, 7) << analyse;
        EXPECT_EQ(kept.secondMove, off.secondMove) << analyse;
    }
    const TwoSearches level = twice(false, false, true);
    EXPECT_NE(level.secondNodes, level.firstNodes);
    for (bool analyse : {false, true}) {
        const TwoSearches keptLevel = twice(!analyse, analyse, true);
        EXPECT_EQ(keptLevel.firstNodes, level.firstNodes) << analyse;
        EXPECT_EQ(keptLevel.secondNodes, level.secondNodes) << analyse;
    }
    engine->settings.strength.limited = false;
    engine->settings.reuseHash = true;
    // Cleared between them, the second search is the first one again.
    engine->clearTable();
    setUp(fen);
    searchDepth(7);
    engine->clearTable();
    setUp(fen);
    searchDepth(7);
    EXPECT_EQ(engine->mainNodes(), off.firstNodes);
}

// Both rooks have left their corners but the king has not moved: castling
// bits that name no right. The search's root must keep the game's key, or a
// repetition of an earlier game position goes unseen.
TEST_F(SearchTest, RootKeepsTheGameKeyWithLostCastlingRights) {
    setUp("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    for (const char* m : {"a1a2", "e8d8", "h1h2", "d8e8", "a2a1", "e8d8", "a1a2", "d8e8"})
        ASSERT_EQ(engine->game.play(m), PlayResult::Played) << m;
    searchDepth(1);
    SearchWorker& worker = engine->mainWorker();
    EXPECT_EQ(worker.searchPos.key(), engine->game.position.key());
    EXPECT_TRUE(worker.isRepetition(worker.searchPos.key()));
}

TEST_F(SearchTest, SearchLeavesTheGameAndPathAsFound) {
    setUp("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1");
    const std::string fen = engine->game.position.toFen();
    searchDepth(5);
    EXPECT_EQ(engine->mainWorker().pathHeight(), 0);
    EXPECT_EQ(fen, engine->game.position.toFen());
    EXPECT_EQ(fen, engine->mainWorker().searchPos.toFen());
}

TEST_F(SearchTest, NodeLimitStopsTheSearch) {
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    searchNodes(20000);
    EXPECT_EQ(engine->mainNodes(), 20000);
    Position pos;
    ASSERT_TRUE(pos.setFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    EXPECT_NE(findCoordinateMove(pos, engine->bestMoveText()), NO_MOVE) << engine->bestMoveText();
}

// The clock travels in the limits: go() alone allocates the move's time
// from it, as "go wtime ..." has it allocated, and keeps to it.
TEST_F(SearchTest, TheClockInTheLimitsTimesTheSearch) {
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    SearchLimits limits;
    limits.clock.clockGiven = true;
    limits.clock.time = 3000;
    limits.clock.increment = 20;
    limits.moveOverheadMs = 50;
    const std::string answer = search(limits);
    EXPECT_EQ(engine->limits().moveTime, allocateTime(limits.clock, 50));
    EXPECT_GT(engine->limits().moveTime, 0);
    Position pos;
    ASSERT_TRUE(pos.setFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    EXPECT_NE(findCoordinateMove(pos, answer.c_str()), NO_MOVE) << answer;
}

TEST_F(SearchTest, SearchMovesRestrictTheRoot) {
    // Only the quiet a-pawn move may be played although Rd8 mates.
    setUp("6k1/5ppp/8/8/8/8/P4PPP/3R2K1 w - - 0 1");
    SearchLimits limits;
    limits.depth = 4;
    limits.searchMoves.push_back(engine->game.readMove("a2a3"));
    EXPECT_EQ(search(limits), "a2a3");
    EXPECT_EQ(searchDepth(4), "d1d8");
}

// The engine's answer names a legal move of the position.
void expectLegalAnswer(const char* fen, const char* answer) {
    Position pos;
    ASSERT_TRUE(pos.setFromFen(fen));
    const Move best = findCoordinateMove(pos, answer);
    ASSERT_NE(best, NO_MOVE) << answer;
    EXPECT_TRUE(pos.isLegal(best)) << answer;
}

TEST_F(SearchTest, FallbackAnswerIsLegal) {
    // The first pseudo-legal move, the pinned knight's capture, is illegal;
    // a single node is not enough to search anything.
    const char* fen = "4k3/8/8/8/1b6/5p2/3N4/4K3 w - - 0 1";
    setUp(fen);
    searchNodes(1);
    expectLegalAnswer(fen, engine->bestMoveText());
}

// ---------------------------------------------------------------------------
// Several threads

// With one thread the search is exactly what it was before helpers ever
// ran: a pool that was started and taken down again leaves no trace.
TEST_F(SearchTest, OneThreadAfterSeveralCountsTheSameNodes) {
    const char* fen = "r1bq1rk1/pp2ppbp/2n2np1/3p4/3NP3/2N1BP2/PPPQ2PP/2KR1B1R w - - 0 10";
    setUp(fen);
    engine->clearTable();
    const std::string first = searchDepth(7);
    const std::int64_t nodes = engine->mainNodes();
    const int score = engine->rootScore();

    EXPECT_EQ(engine->setThreadCount(4), 4);
    EXPECT_EQ(engine->threadCount(), 4);
    setUp(fen);
    searchDepth(7);
    EXPECT_EQ(engine->setThreadCount(1), 1);

    engine->clearTable();
    setUp(fen);
    EXPECT_EQ(searchDepth(7), first);
    EXPECT_EQ(engine->mainNodes(), nodes);
    EXPECT_EQ(engine->totalNodes(), nodes);
    EXPECT_EQ(engine->rootScore(), score);
}

TEST_F(SearchTest, ThreadCountIsKeptInRange) {
    EXPECT_EQ(engine->setThreadCount(0), 1);
    EXPECT_EQ(engine->setThreadCount(-3), 1);
    EXPECT_EQ(engine->setThreadCount(3), 3);
    EXPECT_EQ(engine->setThreadCount(1000), MAX_THREADS);
    EXPECT_EQ(engine->threadCount(), MAX_THREADS);
    EXPECT_EQ(engine->setThreadCount(2), 2);
}

TEST_F(SearchTest, SeveralThreadsFindTheSameMates) {
    engine->setThreadCount(4);
    for (int round = 0; round < 3; ++round) {
        for (const MateCase& c : SHORT_MATES) {
            setUp(c.fen);
            EXPECT_EQ(searchDepth(9), c.move) << c.fen;
            EXPECT_EQ(engine->rootScore(), MATE_SCORE - 2 * c.mateIn) << c.fen;
            EXPECT_GE(engine->totalNodes(), engine->mainNodes());
        }
    }
}

// Asks for "stop" at the main thread's 200th look at its input.
struct StopAfterAWhile final : SearchInput {
    int pollsBeforeStop = 0;
    void listen(SearchEngine& engine, bool wait) override {
        if (wait || --pollsBeforeStop <= 0) engine.requestStop();
    }
};

TEST_F(SearchTest, SeveralThreadsStopOnRequestWithALegalMove) {
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    engine->setThreadCount(4);
    for (int round = 0; round < 3; ++round) {
        setUp(fen);
        StopAfterAWhile stopAfterAWhile;
        stopAfterAWhile.pollsBeforeStop = 200;
        engine->input = &stopAfterAWhile;
        SearchLimits limits;
        limits.infinite = true;
        engine->go(limits);
        engine->input = nullptr;
        EXPECT_TRUE(engine->stopRequested());
        EXPECT_EQ(engine->mainWorker().pathHeight(), 0);
        expectLegalAnswer(fen, engine->bestMoveText());
        // The helpers worked, and once they have stopped, none is still at it.
        engine->waitForHelpers();
        const std::int64_t total = engine->totalNodes();
        EXPECT_GT(total, engine->mainNodes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(engine->totalNodes(), total);
    }
}

TEST_F(SearchTest, NodeLimitCountsEveryThread) {
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    engine->setThreadCount(4);
    searchNodes(400000);
    EXPECT_GE(engine->totalNodes(), 400000);
    // One thread alone would have run to the limit: the helpers' nodes count.
    EXPECT_LT(engine->mainNodes(), 400000);
    EXPECT_LT(engine->totalNodes(), 800000);
}

// The engine plays a won queen ending against itself to the end.
TEST_F(SearchTest, QueenEndingIsPlayedToMate) {
    setUp("8/8/8/3k4/8/8/8/2Q1K3 w - - 0 1");
    int plies = 0;
    for (; plies < 120; ++plies) {
        const std::string answer = searchNodes(200000);
        if (answer == "0000") break;
        ASSERT_EQ(engine->game.play(answer.c_str()), PlayResult::Played) << answer;
    }
    ASSERT_LT(plies, 120) << "no mate: " << engine->game.position.toFen();
    EXPECT_EQ(engine->game.position.side, BLACK);
    EXPECT_TRUE(engine->game.position.inCheck()) << engine->game.position.toFen();
}

}  // namespace
