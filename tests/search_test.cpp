// SPDX-License-Identifier: GPL-3.0-or-later
// Transposition table, node and quiescence search, and the driver, run in
// process on engines of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "movepick.h"
#include "position.h"
#include "search.h"

namespace {

// ---------------------------------------------------------------------------
// Transposition table

TEST(HashTableSize, BucketsFollowTheSizeRule) {
    struct Case {
        int megabytes;
        long long buckets;
    };
    const Case cases[] = {
        {-5, 65535}, {0, 65535},      {1, 65535},         {4, 65535},         {5, 81919},
        {32, 524287}, {64, 1048575}, {8192, 134217727}, {9000, 134217727}, {2147483647, 134217727},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashTable::bucketsFor(c.megabytes), c.buckets) << c.megabytes << " MB";
    }
}

TEST(HashTableSize, ResizeAllocatesAndEmpties) {
    HashTable table(1);
    EXPECT_EQ(table.bucketCount, 65535);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.entries) % 64, 0u);
    EXPECT_EQ(table.resize(5), 5);
    EXPECT_EQ(table.bucketCount, 81919);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.entries) % 64, 0u);
    table.newSearch();
    table.store(12345, hashData(4, BOUND_EXACT, 17), 0x600184);
    table.clear();
    EXPECT_EQ(table.bucketCount, 81919);
    EXPECT_EQ(table.generation, 0);
    table.newSearch();
    std::uint32_t data;
    Move move;
    table.probe(12345, data, move);
    EXPECT_EQ(data, 0u);  // a claimed but never written entry
    EXPECT_EQ(move, 0u);
}

class HashTableTest : public ::testing::Test {
protected:
    HashTableTest() : table(4) { table.newSearch(); }
    // Keys of one bucket other than bucket 0.
    u64 keyInBucket(u64 bucket, u64 n) const {
        return bucket + n * static_cast<u64>(table.bucketCount);
    }
    HashTable table;
};

TEST_F(HashTableTest, StoredResultComesBackWithItsMove) {
    const u64 key = keyInBucket(77, 3);
    table.store(key, hashData(5, BOUND_LOWER, -123), 0x12345678);
    std::uint32_t data;
    Move move;
    table.probe(key, data, move);
    EXPECT_EQ(hashDepth(data), 5);
    EXPECT_EQ(hashBound(data), BOUND_LOWER);
    EXPECT_EQ(hashScore(data), -123);
    EXPECT_EQ(data >> 28, 0u);  // the generation does not come back
    EXPECT_EQ(move, 0x12345678u);
}

TEST_F(HashTableTest, NextSearchSeesNothingOfThePreviousOne) {
    const u64 key = keyInBucket(900, 1);
    table.store(key, hashData(6, BOUND_EXACT, 40), 0x600184);
    table.newSearch();
    std::uint32_t data;
    Move move;
    table.probe(key, data, move);
    EXPECT_EQ(data, HASH_EMPTY);
    EXPECT_EQ(move, 0u);
}

TEST_F(HashTableTest, GenerationsRunOneToSixAndWrap) {
    HashTable fresh(1);
    int seen[8];
    for (int i = 0; i < 8; ++i) {
        fresh.newSearch();
        seen[i] = fresh.generation;
    }
    const int expected[8] = {1, 2, 3, 4, 5, 6, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], expected[i]);
}

TEST_F(HashTableTest, DeeperDataStaysButTheNewMoveIsTaken) {
    const u64 key = keyInBucket(1234, 2);
    table.store(key, hashData(3, BOUND_EXACT, 55), 0x111);
    table.store(key, hashData(2, BOUND_UPPER, -9), 0x222);
    std::uint32_t data;
    Move move;
    table.probe(key, data, move);
    EXPECT_EQ(hashDepth(data), 3);
    EXPECT_EQ(hashScore(data), 55);
    EXPECT_EQ(move, 0x222u);
    table.store(key, hashData(7, BOUND_LOWER, 80), 0x333);
    table.probe(key, data, move);
    EXPECT_EQ(hashDepth(data), 7);
    EXPECT_EQ(hashScore(data), 80);
}

TEST_F(HashTableTest, FullBucketDropsTheFifthKey) {
    for (u64 n = 0; n < 4; ++n) {
        table.store(keyInBucket(4321, n), hashData(1, BOUND_EXACT, static_cast<int>(n)), 0x100 + n);
    }
    const u64 fifth = keyInBucket(4321, 4);
    table.store(fifth, hashData(9, BOUND_EXACT, 99), 0x999);
    std::uint32_t data;
    Move move;
    table.probe(fifth, data, move);
    EXPECT_EQ(data, HASH_EMPTY);
    EXPECT_EQ(move, 0u);
    for (u64 n = 0; n < 4; ++n) {
        table.probe(keyInBucket(4321, n), data, move);
        EXPECT_EQ(hashScore(data), static_cast<int>(n));
        EXPECT_EQ(move, 0x100 + n);
    }
}

TEST_F(HashTableTest, NewKeyReplacesAnEntryOfAnotherSearch) {
    for (u64 n = 0; n < 4; ++n) {
        table.store(keyInBucket(600, n), hashData(8, BOUND_EXACT, 1), 0x100 + n);
    }
    table.newSearch();
    const u64 newcomer = keyInBucket(600, 9);
    table.store(newcomer, hashData(1, BOUND_UPPER, -5), 0x555);
    std::uint32_t data;
    Move move;
    table.probe(newcomer, data, move);
    EXPECT_EQ(hashScore(data), -5);
    EXPECT_EQ(move, 0x555u);
}

TEST_F(HashTableTest, FirstEntryOfBucketZeroIsNeverAnswered) {
    const u64 key = static_cast<u64>(table.bucketCount) * 5;  // bucket 0
    table.store(key, hashData(4, BOUND_EXACT, 12), 0x777);
    std::uint32_t data;
    Move move;
    table.probe(key, data, move);
    EXPECT_EQ(data, HASH_EMPTY);
    EXPECT_EQ(move, 0u);
    EXPECT_EQ(table.entries[0].key(), key);  // claimed all the same
    table.probe(key, data, move);
    EXPECT_EQ(data, HASH_EMPTY);
    EXPECT_EQ(table.entries[0].key(), key);
}

// An entry caught half written, one word from each of two writes, must
// answer for neither key: a probe of either finds no result there.
TEST_F(HashTableTest, TornEntryReadsAsAMiss) {
    const u64 first = keyInBucket(3210, 1);
    const u64 second = keyInBucket(3210, 2);
    const std::uint32_t firstData = hashData(9, BOUND_EXACT, 250);
    const std::uint32_t secondData = hashData(3, BOUND_LOWER, -40);
    const Move firstMove = 0x600184, secondMove = 0x200345;
    enum Torn { NEW_PAYLOAD_OLD_CHECK, NEW_CHECK_OLD_PAYLOAD };
    for (Torn torn : {NEW_PAYLOAD_OLD_CHECK, NEW_CHECK_OLD_PAYLOAD}) {
        HashTable fresh(4);
        fresh.newSearch();
        fresh.store(first, firstData, firstMove);
        const std::uint32_t index = fresh.find(first);
        ASSERT_NE(index, 0u);
        // The second key's write into the same slot, caught halfway.
        const u64 secondPayload =
            hashPayload((static_cast<std::uint32_t>(fresh.generation) << 28) | secondData, secondMove);
        HashEntry& e = fresh.entries[index];
        if (torn == NEW_PAYLOAD_OLD_CHECK) {
            e.payload.store(secondPayload);
        } else {
            e.check.store(second ^ secondPayload);
        }
        for (u64 key : {first, second}) {
            std::uint32_t data;
            Move move;
            fresh.probe(key, data, move);
            EXPECT_TRUE(data == 0 || data == HASH_EMPTY) << "torn " << torn << ", key " << key << ": " << data;
            EXPECT_EQ(move, 0u) << "torn " << torn << ", key " << key;
        }
    }
}

// Threads writing and reading the same few buckets at once: whatever a
// probe answers belongs to the key probed, never to a neighbour written at
// the same moment, and (in the ThreadSanitizer build) no word is shared
// other than as an atomic. Entries keep their keys once written within a
// search and change hands at its start, so the threads run many short
// searches, all starting together. (Tears are rare here; the test above
// makes one on purpose.)
TEST(HashTableShared, ConcurrentStoresNeverAnswerForAnotherKey) {
    HashTable table(4);
    constexpr int THREADS = 4;
    constexpr int KEYS = 12;  // three buckets of four entries, twice over
    constexpr int SEARCHES = 3000;
    constexpr int ROUNDS = 64;
    auto keyOf = [&](int i) { return static_cast<u64>(101 + i % 3) + static_cast<u64>(i + 1) * table.bucketCount; };
    auto scoreOf = [](int i) { return 37 * i - 400; };
    auto moveOf = [](int i) { return static_cast<Move>(0x1000 + i); };
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            std::uint32_t seed = 12345u + 777u * static_cast<std::uint32_t>(t);
            for (int search = 1; search <= SEARCHES; ++search) {
                while (started.load(std::memory_order_acquire) < search) std::this_thread::yield();
                for (int r = 0; r < ROUNDS; ++r) {
                    seed = seed * 1664525u + 1013904223u;
                    const int i = static_cast<int>((seed >> 8) % KEYS);
                    if (seed & 0x10000) {
                        table.store(keyOf(i), hashData(1 + (r & 7), BOUND_EXACT, scoreOf(i)), moveOf(i));
                        continue;
                    }
                    std::uint32_t data;
                    Move move;
                    table.probe(keyOf(i), data, move);
                    if (data == 0 || data == HASH_EMPTY) continue;
                    found.fetch_add(1, std::memory_order_relaxed);
                    if (hashScore(data) != scoreOf(i) || hashBound(data) != BOUND_EXACT || move != moveOf(i)) {
                        wrong.fetch_add(1, std::memory_order_relaxed);
                    }
                }
                finished.fetch_add(1, std::memory_order_release);
            }
        });
    }
    for (int search = 1; search <= SEARCHES; ++search) {
        while (finished.load(std::memory_order_acquire) < THREADS * (search - 1)) std::this_thread::yield();
        table.newSearch();
        started.store(search, std::memory_order_release);
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0);
}

TEST(HashScore, SixteenBitFieldRoundTrips) {
    const int scores[] = {-35535, -29999, -29000, -1, 0, 1, 29000, 29998, 29999, 30000};
    for (int s : scores) EXPECT_EQ(hashScore(hashData(12, BOUND_EXACT, s)), s) << s;
}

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
    engine->killers.store(3, WHITE, 0x600184);
    engine->clearTable();
    EXPECT_EQ(engine->killers.get(3, WHITE, 1), 0u);
    engine->killers.store(3, WHITE, 0x600184);
    engine->resizeTable(4);
    EXPECT_EQ(engine->killers.get(3, WHITE, 0) | engine->killers.get(3, WHITE, 1), 0u);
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
        ASSERT_TRUE(engine->setPosition(fen)) << fen;
    }

    // Searches the game position to a fixed depth and returns the answer.
    std::string searchDepth(int depth) {
        engine->depthLimit = depth;
        engine->timeLimit = 0;
        engine->nodeLimit = INT64_MAX;
        engine->waitForStop = false;
        engine->startSearch();
        return engine->bestMoveText;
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
        EXPECT_EQ(engine->rootScore, MATE_SCORE - 2 * c.mateIn) << c.fen;
    }
}

TEST_F(SearchTest, MatedSideSeesTheDistance) {
    // Black to move is mated after any reply: Qg7 mate or Qh7 mate follow.
    setUp("7k/8/5K2/8/8/8/8/6Q1 b - - 0 1");
    searchDepth(6);
    EXPECT_EQ(engine->rootScore, -MATE_SCORE + 3);
}

TEST_F(SearchTest, NoLegalMoveAnswersTheNullMove) {
    setUp("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
    EXPECT_EQ(searchDepth(5), "0000");
    EXPECT_EQ(engine->rootScore, 0);
    setUp("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");  // mate
    EXPECT_EQ(searchDepth(5), "0000");
    EXPECT_EQ(engine->rootScore, -MATE_SCORE + 1);
}

TEST_F(SearchTest, ForcedStalemateScoresZero) {
    // White, a queen and a knight down, gives the queen: Qg7+ Kxg7 leaves
    // White without a move (drawn according to Stockfish).
    setUp("7k/8/8/6Q1/8/p1n5/P1q5/K7 w - - 0 1");
    searchDepth(8);
    EXPECT_EQ(engine->rootScore, 0);
}

TEST_F(SearchTest, PerpetualCheckScoresZero) {
    // A queen and two rooks against a queen, White checks forever on e8
    // and h5 (drawn according to Stockfish).
    setUp("6k1/3Q2p1/8/8/8/1q6/rr3PPP/6K1 w - - 0 1");
    searchDepth(9);
    EXPECT_EQ(engine->rootScore, 0);
}

TEST_F(SearchTest, RepetitionOfTheGameHistoryScoresZero) {
    // After Qe8+ Kh7 Qh5+ Kg8 the check on e8 recreates a position of the
    // game: even a two-ply search must see the draw.
    setUp("6k1/3Q2p1/8/8/8/1q6/rr3PPP/6K1 w - - 0 1");
    for (const char* m : {"d7e8", "g8h7", "e8h5", "h7g8"}) ASSERT_EQ(engine->playGameMove(m), 0) << m;
    EXPECT_EQ(searchDepth(2), "h5e8");
    EXPECT_EQ(engine->rootScore, 0);
}

TEST_F(SearchTest, HistoryRepetitionTest) {
    engine->newGame();
    const u64 start = engine->gamePos.key();
    ASSERT_EQ(engine->playGameMove("g1f3"), 0);
    const u64 afterKnight = engine->gamePos.key();
    for (const char* m : {"g8f6", "f3g1", "f6g8"}) ASSERT_EQ(engine->playGameMove(m), 0);
    EXPECT_EQ(engine->gamePos.key(), start);
    engine->clearPath();
    EXPECT_NE(engine->isRepetition(start), 0);
    EXPECT_NE(engine->isRepetition(afterKnight), 0);
    EXPECT_EQ(engine->isRepetition(start ^ 1), 0);
    // A pawn move can never be undone: what came before it is no longer
    // looked at.
    ASSERT_EQ(engine->playGameMove("e2e4"), 0);
    EXPECT_EQ(engine->isRepetition(start), 0);
    EXPECT_EQ(engine->isRepetition(afterKnight), 0);
}

TEST_F(SearchTest, EnPassantSquareWithoutCaptureDoesNotHideRepetition) {
    // e2e4 leaves an en passant square that no black pawn can use: the
    // position after it is the one reached again by knight moves.
    engine->newGame();
    ASSERT_EQ(engine->playGameMove("e2e4"), 0);
    const u64 afterPawn = engine->gamePos.key();
    for (const char* m : {"g8f6", "g1f3", "f6g8", "f3g1"}) ASSERT_EQ(engine->playGameMove(m), 0);
    EXPECT_EQ(engine->gamePos.key(), afterPawn);
    engine->clearPath();
    EXPECT_NE(engine->isRepetition(afterPawn), 0);
}

TEST_F(SearchTest, LongGamesKeepTheirHistoryInBounds) {
    engine->newGame();
    const char* shuffle[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 3002; ++i) ASSERT_EQ(engine->playGameMove(shuffle[i % 4]), 0) << i;
    EXPECT_LT(engine->historyCount, HISTORY_CAPACITY);
    EXPECT_STREQ(engine->gamePos.toFen(), "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - ");
    engine->clearPath();
    EXPECT_NE(engine->isRepetition(engine->historyKey[engine->historyCount - 4]), 0);
}

TEST_F(SearchTest, SameSearchTwiceCountsTheSameNodes) {
    setUp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    engine->clearTable();
    const std::string first = searchDepth(6);
    const std::int64_t nodes = engine->nodes;
    engine->clearTable();
    setUp("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    EXPECT_EQ(searchDepth(6), first);
    EXPECT_EQ(engine->nodes, nodes);
    EXPECT_GT(nodes, 1000);
}

// Both rooks have left their corners but the king has not moved: castling
// bits that name no right. The search's root must keep the game's key, or a
// repetition of an earlier game position goes unseen.
TEST_F(SearchTest, RootKeepsTheGameKeyWithLostCastlingRights) {
    setUp("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    for (const char* m : {"a1a2", "e8d8", "h1h2", "d8e8", "a2a1", "e8d8", "a1a2", "d8e8"})
        ASSERT_EQ(engine->playGameMove(m), 0) << m;
    searchDepth(1);
    EXPECT_EQ(engine->searchPos.key(), engine->gamePos.key());
    engine->clearPath();
    EXPECT_NE(engine->isRepetition(engine->searchPos.key()), 0);
}

TEST_F(SearchTest, SearchLeavesTheGameAndPathAsFound) {
    setUp("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1");
    const std::string fen = engine->gamePos.toFen();
    searchDepth(5);
    EXPECT_EQ(engine->ply, 0);
    EXPECT_EQ(fen, engine->gamePos.toFen());
    EXPECT_EQ(fen, engine->searchPos.toFen());
}

TEST_F(SearchTest, NodeLimitStopsTheSearch) {
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    engine->depthLimit = 0;
    engine->timeLimit = 0;
    engine->nodeLimit = 20000;
    engine->waitForStop = false;
    engine->startSearch();
    EXPECT_EQ(engine->nodes, 20000);
    Position pos;
    ASSERT_TRUE(pos.setFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    EXPECT_NE(findMove(pos, engine->bestMoveText), NO_MOVE) << engine->bestMoveText;
}

TEST_F(SearchTest, SearchMovesRestrictTheRoot) {
    // Only the quiet a-pawn move may be played although Rd8 mates.
    setUp("6k1/5ppp/8/8/8/8/P4PPP/3R2K1 w - - 0 1");
    engine->rootMoves[0] = engine->findGameMove("a2a3");
    engine->rootMoveCount = 1;
    EXPECT_EQ(searchDepth(4), "a2a3");
    engine->rootMoveCount = 0;
    EXPECT_EQ(searchDepth(4), "d1d8");
}

// The engine's answer names a legal move of the position.
void expectLegalAnswer(const char* fen, const char* answer) {
    Position pos;
    ASSERT_TRUE(pos.setFromFen(fen));
    const Move best = findMove(pos, answer);
    ASSERT_NE(best, NO_MOVE) << answer;
    EXPECT_TRUE(pos.isLegal(best)) << answer;
}

TEST_F(SearchTest, FallbackAnswerIsLegal) {
    // The first pseudo-legal move, the pinned knight's capture, is illegal;
    // a single node is not enough to search anything.
    const char* fen = "4k3/8/8/8/1b6/5p2/3N4/4K3 w - - 0 1";
    setUp(fen);
    engine->depthLimit = 0;
    engine->timeLimit = 0;
    engine->nodeLimit = 1;
    engine->waitForStop = false;
    engine->startSearch();
    expectLegalAnswer(fen, engine->bestMoveText);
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
    const std::int64_t nodes = engine->nodes;
    const int score = engine->rootScore;

    EXPECT_EQ(engine->setThreadCount(4), 4);
    EXPECT_EQ(engine->threadCount(), 4);
    setUp(fen);
    searchDepth(7);
    EXPECT_EQ(engine->setThreadCount(1), 1);

    engine->clearTable();
    setUp(fen);
    EXPECT_EQ(searchDepth(7), first);
    EXPECT_EQ(engine->nodes, nodes);
    EXPECT_EQ(engine->totalNodes(), nodes);
    EXPECT_EQ(engine->rootScore, score);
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
            EXPECT_EQ(engine->rootScore, MATE_SCORE - 2 * c.mateIn) << c.fen;
            EXPECT_GE(engine->totalNodes(), engine->nodes);
        }
    }
}

// Asks for "stop" at the main thread's 200th look at its input.
int pollsBeforeStop;
void stopAfterAWhile(SearchEngine& engine, bool wait) {
    if (wait || --pollsBeforeStop <= 0) engine.requestStop();
}

TEST_F(SearchTest, SeveralThreadsStopOnRequestWithALegalMove) {
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    engine->setThreadCount(4);
    for (int round = 0; round < 3; ++round) {
        setUp(fen);
        pollsBeforeStop = 200;
        engine->inputHook = &stopAfterAWhile;
        engine->depthLimit = 0;
        engine->timeLimit = 0;
        engine->nodeLimit = INT64_MAX;
        engine->waitForStop = true;  // as "go infinite"
        engine->startSearch();
        engine->inputHook = nullptr;
        EXPECT_TRUE(engine->stopRequested());
        EXPECT_EQ(engine->ply, 0);
        expectLegalAnswer(fen, engine->bestMoveText);
        // The helpers worked, and none is still at it.
        const std::int64_t total = engine->totalNodes();
        EXPECT_GT(total, engine->nodes);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(engine->totalNodes(), total);
    }
}

TEST_F(SearchTest, NodeLimitCountsEveryThread) {
    setUp("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    engine->setThreadCount(4);
    engine->depthLimit = 0;
    engine->timeLimit = 0;
    engine->nodeLimit = 400000;
    engine->waitForStop = false;
    engine->startSearch();
    EXPECT_GE(engine->totalNodes(), 400000);
    // One thread alone would have run to the limit: the helpers' nodes count.
    EXPECT_LT(engine->nodes, 400000);
    EXPECT_LT(engine->totalNodes(), 800000);
}

// The engine plays a won queen ending against itself to the end.
TEST_F(SearchTest, QueenEndingIsPlayedToMate) {
    setUp("8/8/8/3k4/8/8/8/2Q1K3 w - - 0 1");
    int plies = 0;
    for (; plies < 120; ++plies) {
        engine->depthLimit = 0;
        engine->timeLimit = 0;
        engine->nodeLimit = 200000;
        engine->waitForStop = false;
        engine->startSearch();
        if (std::strcmp(engine->bestMoveText, "0000") == 0) break;
        ASSERT_EQ(engine->playGameMove(engine->bestMoveText), 0) << engine->bestMoveText;
    }
    ASSERT_LT(plies, 120) << "no mate: " << engine->gamePos.toFen();
    EXPECT_EQ(engine->gamePos.side, BLACK);
    EXPECT_TRUE(engine->gamePos.inCheck()) << engine->gamePos.toFen();
}

}  // namespace
