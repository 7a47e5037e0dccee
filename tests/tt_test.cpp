// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition table: sizes, replacement, generations, mate scores and
// the lock-free entries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "search.h"
#include "tt.h"

namespace {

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
    EXPECT_EQ(table.buckets(), 65535);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.firstEntry()) % 64, 0u);
    EXPECT_EQ(table.resize(5), 5);
    EXPECT_EQ(table.buckets(), 81919);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.firstEntry()) % 64, 0u);
    table.newSearch();
    table.store(12345, 4, Bound::Exact, 17, 0, 0x600184);
    table.clear();
    EXPECT_EQ(table.buckets(), 81919);
    EXPECT_EQ(table.currentGeneration(), 0);
    table.newSearch();
    const TableHit hit = table.probe(12345, 0);
    EXPECT_FALSE(hit.found);
    EXPECT_EQ(hit.move, 0u);
}

HashTable::Entry* entryOf(HashTable& table, u64 key);

class HashTableTest : public ::testing::Test {
protected:
    HashTableTest() : table(4) { table.newSearch(); }
    // Keys of one bucket other than bucket 0.
    u64 keyInBucket(u64 bucket, u64 n) const { return bucket + n * static_cast<u64>(table.buckets()); }
    HashTable table;
};

TEST_F(HashTableTest, StoredResultComesBackWithItsMove) {
    const u64 key = keyInBucket(77, 3);
    table.store(key, 5, Bound::Lower, -123, 0, 0x12345678);
    const TableHit hit = table.probe(key, 0);
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.depth, 5);
    EXPECT_EQ(hit.bound, Bound::Lower);
    EXPECT_EQ(hit.score, -123);
    EXPECT_EQ(hit.move, 0x12345678u);
}

TEST_F(HashTableTest, NextSearchSeesNothingOfThePreviousOne) {
    const u64 key = keyInBucket(900, 1);
    table.store(key, 6, Bound::Exact, 40, 0, 0x600184);
    table.newSearch();
    const TableHit hit = table.probe(key, 0);
    EXPECT_FALSE(hit.found);
    EXPECT_EQ(hit.move, 0u);
}

// A search that keeps older results finds them whole, stamped as its own: a
// search after it that does not keep them still sees nothing.
TEST_F(HashTableTest, KeptSearchTakesOverOlderResults) {
    const u64 key = keyInBucket(900, 2);
    table.store(key, 6, Bound::Upper, -75, 0, 0x600184);
    table.newSearch(true);
    TableHit hit = table.probe(key, 0);
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.depth, 6);
    EXPECT_EQ(hit.bound, Bound::Upper);
    EXPECT_EQ(hit.score, -75);
    EXPECT_EQ(hit.move, 0x600184u);
    const HashTable::Entry* e = entryOf(table, key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<int>(e->data() >> 28), table.currentGeneration());
    // Taken over, the entry is this search's: a shallower store keeps its data.
    table.store(key, 2, Bound::Exact, 10, 0, 0x111);
    hit = table.probe(key, 0);
    EXPECT_EQ(hit.depth, 6);
    EXPECT_EQ(hit.move, 0x111u);
    table.newSearch();
    hit = table.probe(key, 0);
    EXPECT_FALSE(hit.found);
    EXPECT_EQ(hit.move, 0u);
}

// An entry claimed without a store, or emptied, has nothing to keep: it is
// neither a result nor counted by hashfull (nor spared as this search's when
// a new key needs the place). A cleared table keeps nothing either.
TEST_F(HashTableTest, KeptSearchFindsNoResultWhereNoneWasStored) {
    // Buckets among the first 1000 entries, which hashfull looks at.
    const u64 claimed = keyInBucket(10, 1);
    const u64 emptied = keyInBucket(11, 1);
    const u64 cleared = keyInBucket(12, 1);
    EXPECT_FALSE(table.probe(claimed, 0).found);
    table.store(emptied, 5, Bound::Exact, 33, 0, 0x222);
    table.store(cleared, 5, Bound::Exact, 44, 0, 0x333);
    table.newSearch();
    EXPECT_FALSE(table.probe(emptied, 0).found);
    table.newSearch(true);
    for (u64 key : {claimed, emptied}) {
        const TableHit hit = table.probe(key, 0);
        EXPECT_FALSE(hit.found) << key;
        EXPECT_EQ(hit.move, 0u) << key;
    }
    EXPECT_TRUE(table.probe(cleared, 0).found);
    EXPECT_EQ(table.hashfull(), 1);
    table.clear();
    table.newSearch(true);
    EXPECT_FALSE(table.probe(cleared, 0).found);
}

// hashfull counts what the running search can use: older results only when
// it keeps them, and never an entry that was claimed but not stored.
TEST_F(HashTableTest, HashfullCountsOlderResultsOnlyWhenKept) {
    // Buckets 1 to 100 lie in the first 1000 entries; one claimed entry beside.
    for (u64 b = 1; b <= 100; ++b) table.store(keyInBucket(b, 1), 3, Bound::Exact, 0, 0, 0x600184);
    EXPECT_FALSE(table.probe(keyInBucket(101, 1), 0).found);
    EXPECT_EQ(table.hashfull(), 100);
    table.newSearch();
    EXPECT_EQ(table.hashfull(), 0);
    table.newSearch(true);
    EXPECT_EQ(table.hashfull(), 100);
    table.store(keyInBucket(150, 1), 3, Bound::Exact, 0, 0, 0x600184);
    EXPECT_EQ(table.hashfull(), 101);
    table.newSearch();
    EXPECT_EQ(table.hashfull(), 0);
}

TEST_F(HashTableTest, GenerationsRunOneToSixAndWrap) {
    HashTable fresh(1);
    int seen[8];
    for (int i = 0; i < 8; ++i) {
        fresh.newSearch();
        seen[i] = fresh.currentGeneration();
    }
    const int expected[8] = {1, 2, 3, 4, 5, 6, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], expected[i]);
}

TEST_F(HashTableTest, DeeperDataStaysButTheNewMoveIsTaken) {
    const u64 key = keyInBucket(1234, 2);
    table.store(key, 3, Bound::Exact, 55, 0, 0x111);
    table.store(key, 2, Bound::Upper, -9, 0, 0x222);
    TableHit hit = table.probe(key, 0);
    EXPECT_EQ(hit.depth, 3);
    EXPECT_EQ(hit.score, 55);
    EXPECT_EQ(hit.move, 0x222u);
    table.store(key, 7, Bound::Lower, 80, 0, 0x333);
    hit = table.probe(key, 0);
    EXPECT_EQ(hit.depth, 7);
    EXPECT_EQ(hit.score, 80);
}

TEST_F(HashTableTest, FullBucketDropsTheFifthKey) {
    for (u64 n = 0; n < 4; ++n) table.store(keyInBucket(4321, n), 1, Bound::Exact, static_cast<int>(n), 0, 0x100 + n);
    const u64 fifth = keyInBucket(4321, 4);
    table.store(fifth, 9, Bound::Exact, 99, 0, 0x999);
    TableHit hit = table.probe(fifth, 0);
    EXPECT_FALSE(hit.found);
    EXPECT_EQ(hit.move, 0u);
    for (u64 n = 0; n < 4; ++n) {
        hit = table.probe(keyInBucket(4321, n), 0);
        EXPECT_EQ(hit.score, static_cast<int>(n));
        EXPECT_EQ(hit.move, 0x100 + n);
    }
}

TEST_F(HashTableTest, NewKeyReplacesAnEntryOfAnotherSearch) {
    for (u64 n = 0; n < 4; ++n) table.store(keyInBucket(600, n), 8, Bound::Exact, 1, 0, 0x100 + n);
    table.newSearch();
    const u64 newcomer = keyInBucket(600, 9);
    table.store(newcomer, 1, Bound::Upper, -5, 0, 0x555);
    const TableHit hit = table.probe(newcomer, 0);
    EXPECT_EQ(hit.score, -5);
    EXPECT_EQ(hit.move, 0x555u);
}

TEST_F(HashTableTest, FirstEntryOfBucketZeroIsNeverAnswered) {
    const u64 key = static_cast<u64>(table.buckets()) * 5;  // bucket 0
    table.store(key, 4, Bound::Exact, 12, 0, 0x777);
    TableHit hit = table.probe(key, 0);
    EXPECT_FALSE(hit.found);
    EXPECT_EQ(hit.move, 0u);
    EXPECT_EQ(table.firstEntry()[0].key(), key);  // claimed all the same
    hit = table.probe(key, 0);
    EXPECT_FALSE(hit.found);
    EXPECT_EQ(table.firstEntry()[0].key(), key);
}

// Mates are stored counted from the node: a mate found at one distance from
// the root reads back shifted by the distance of the node that probes.
TEST_F(HashTableTest, MateScoresTravelRelativeToTheNode) {
    struct Case {
        int score, storePly, probePly, expected;
    };
    const Case cases[] = {
        {mateAt(7), 3, 3, mateAt(7)},    {mateAt(7), 3, 5, mateAt(9)},     {matedAt(6), 4, 2, matedAt(4)},
        {matedAt(6), 4, 4, matedAt(6)},  {250, 3, 9, 250},                  {-MATE_RANGE, 2, 7, -MATE_RANGE},
    };
    u64 key = keyInBucket(55, 1);
    for (const Case& c : cases) {
        ++key;
        table.store(key, 5, Bound::Exact, c.score, c.storePly, 0x600184);
        EXPECT_EQ(table.probe(key, c.probePly).score, c.expected) << c.score << " " << c.storePly;
    }
}

TEST_F(HashTableTest, SixteenBitScoreFieldRoundTrips) {
    const int scores[] = {-35535, -29000, -1, 0, 1, 29000};
    u64 key = keyInBucket(99, 1);
    for (int s : scores) {
        ++key;
        table.store(key, 12, Bound::Exact, s, 0, 0x600184);
        EXPECT_EQ(table.probe(key, 0).score, s) << s;
    }
}

// The entry that holds the key, by a scan of the whole table.
HashTable::Entry* entryOf(HashTable& table, u64 key) {
    const std::size_t entries = 4 * static_cast<std::size_t>(table.buckets());
    for (std::size_t i = 1; i < entries; ++i) {
        if (table.entryAt(i).key() == key) return &table.entryAt(i);
    }
    return nullptr;
}

// An entry caught half written, one word from each of two writes, must
// answer for neither key: a probe of either finds no result there.
TEST_F(HashTableTest, TornEntryReadsAsAMiss) {
    const u64 first = keyInBucket(3210, 1);
    const u64 second = keyInBucket(3210, 2);
    const Move secondMove = 0x200345;
    enum Torn { NEW_PAYLOAD_OLD_CHECK, NEW_CHECK_OLD_PAYLOAD };
    for (Torn torn : {NEW_PAYLOAD_OLD_CHECK, NEW_CHECK_OLD_PAYLOAD}) {
        HashTable fresh(4);
        fresh.newSearch();
        fresh.store(first, 9, Bound::Exact, 250, 0, 0x600184);
        HashTable::Entry* e = entryOf(fresh, first);
        ASSERT_NE(e, nullptr);
        // The second key's write into the same slot, caught halfway: data
        // (generation, depth 3, lower bound, score -40) and move.
        const std::uint32_t secondData = (static_cast<std::uint32_t>(fresh.currentGeneration()) << 28) |
                                         (3u << 20) | (2u << 16) | (static_cast<std::uint32_t>(-40) & 0xFFFF);
        const u64 secondPayload = secondData | (static_cast<u64>(secondMove) << 32);
        if (torn == NEW_PAYLOAD_OLD_CHECK) {
            e->payload.store(secondPayload);
        } else {
            e->check.store(second ^ secondPayload);
        }
        for (u64 key : {first, second}) {
            const TableHit hit = fresh.probe(key, 0);
            EXPECT_FALSE(hit.found) << "torn " << torn << ", key " << key;
            EXPECT_EQ(hit.move, 0u) << "torn " << torn << ", key " << key;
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
    auto keyOf = [&](int i) { return static_cast<u64>(101 + i % 3) + static_cast<u64>(i + 1) * table.buckets(); };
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
                        table.store(keyOf(i), 1 + (r & 7), Bound::Exact, scoreOf(i), 0, moveOf(i));
                        continue;
                    }
                    const TableHit hit = table.probe(keyOf(i), 0);
                    if (!hit.found) continue;
                    found.fetch_add(1, std::memory_order_relaxed);
                    if (hit.score != scoreOf(i) || hit.bound != Bound::Exact || hit.move != moveOf(i)) {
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

}  // namespace
