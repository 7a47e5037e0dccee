// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition table: results of searched positions, shared by every
// search thread, read and written without locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "bitboard.h"
#include "position.h"

// An array of buckets of four 16-byte entries, one 64-byte cache line per
// bucket, indexed by the whole 64-bit key modulo a bucket count that is one
// less than a power of two (never itself a power of two). An entry holds
// the full key, a data word and the move that the picker handed out:
//
//   data: bits 28-31 generation, 20-27 depth, 17 lower bound, 16 upper
//         bound (both = exact), 0-15 score; the whole word 30000 = empty.
//
// Every search starts a new generation (1..6, wrapping). A lookup that
// finds its key under another generation empties that entry first, so
// results do not carry from one search to the next; a search that keeps
// older results (Reuse Hash, analysis) instead takes the entry over as it
// stands, stamped with its own generation. A key that is not
// found claims the entry of another generation with the highest number;
// when all four are current, nothing is claimed and the store is dropped.
// Within one search a store keeps the deeper data but always takes the new
// move. Index 0 is the "none" answer, so the first entry of bucket 0 is
// never handed out.
//
// Scores in the mate range are stored relative to the node (the node's
// distance from the root added on store, the probing node's taken off on
// probe), so a mate found along one path is read correctly along another.
//
// All search threads share one table and read and write it without locks.
// An entry is two words, each written whole: the payload (data in the low
// half, move in the high half) and the key XOR the payload. A thread that
// reads an entry while another writes it may see one word old and the other
// new; the key it decodes then matches nothing, so a torn entry is a miss,
// never a result of another position. (A move that does get through from a
// colliding key is still checked by the picker before it is played.) The
// words are relaxed atomics: plain loads and stores on x86-64, but without
// a data race in the language's sense.

constexpr int MIN_HASH_BUCKETS = 65535;
constexpr int MIN_HASH_MB = 4;
#ifdef __EMSCRIPTEN__
constexpr int MAX_HASH_MB = 256;   // what a browser tab can hold
#else
constexpr int MAX_HASH_MB = 8192;
#endif
constexpr int DEFAULT_HASH_MB = 32;

// Beyond this a score means a forced mate and depends on the distance from
// the root; no static evaluation comes near it.
constexpr int MATE_RANGE = 29000;

// What a stored score says of the true one.
enum class Bound : std::uint8_t { None = 0, Upper = 1, Lower = 2, Exact = 3 };

// A probe's answer. A result (depth, bound, score) exists only when found;
// the move may come without one.
struct TableHit {
    bool found;
    Bound bound;
    int depth;
    int score;   // relative to the probing node, mates counted from the root
    Move move;
};

class HashTable {
public:
    explicit HashTable(int sizeMegabytes = 0);
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // Buckets for a size: m x 2^20 / 64 - 1, at least MIN_HASH_BUCKETS;
    // sizes above MAX_HASH_MB count as MAX_HASH_MB.
    static long long bucketsFor(int sizeMegabytes);

    // Reallocates for the size and empties everything. When the block
    // cannot be had, the largest smaller size that can is taken. Returns
    // the size in use (0 only if not even the minimum could be had).
    int resize(int sizeMegabytes);
    // Empties the entries at the present size.
    int clear();
    // keepOlder: the coming search uses what earlier ones stored.
    void newSearch(bool keepOlder = false) {
        generation = generation >= 6 ? 1 : generation + 1;
        keepsOlder = keepOlder;
    }
    // Writes every page of the block, so that the first search does not pay
    // for the system's first touch of each one. The contents stay empty.
    void prefault();
    // Permille of the first 1000 entries that hold data the running search
    // can use: its own, and with older results kept those of any search.
    int hashfull() const;

    int megabytes() const { return sizeInMegabytes; }
    int buckets() const { return bucketCount; }
    int currentGeneration() const { return generation; }

    // Starts loading the key's bucket, for a probe a little later.
    void prefetch(u64 key) const {
        if (entries) __builtin_prefetch(entries + 4 * bucketOf(key));
    }
    // The result stored for the key, read at distance ply from the root.
    // A key not in the table claims an entry for the store that follows.
    TableHit probe(u64 key, int ply);
    void store(u64 key, int depth, Bound bound, int score, int ply, Move move);

    // The entry's raw words, for the tests of the table's layout.
    struct Entry {
        std::atomic<u64> check;    // key ^ payload
        std::atomic<u64> payload;  // data | move << 32

        u64 readPayload() const { return payload.load(std::memory_order_relaxed); }
        u64 readCheck() const { return check.load(std::memory_order_relaxed); }
        u64 key() const { return readCheck() ^ readPayload(); }
        std::uint32_t data() const { return static_cast<std::uint32_t>(readPayload()); }
        void write(u64 key, u64 newPayload) {
            payload.store(newPayload, std::memory_order_relaxed);
            check.store(key ^ newPayload, std::memory_order_relaxed);
        }
    };
    Entry& entryAt(std::size_t index) { return entries[index]; }
    const Entry* firstEntry() const { return entries; }

private:
    // key modulo bucketCount.
    inline std::uint32_t bucketOf(u64 key) const;
    // Entry index for the key (claiming one when the key is new), 0 = none,
    // and the entry's payload as it stands after the lookup.
    std::uint32_t locate(u64 key, u64& payload);
    u64 takenOver(u64 payload) const;

    // The data word: what an emptied entry holds, and the fields of one in use.
    static constexpr std::uint32_t EMPTY_DATA = 30000;
    static constexpr std::uint32_t DEPTH_BITS = 0x0FFC0000;  // bits 18-27
    static constexpr std::uint32_t WITHOUT_GENERATION = 0x0FFFFFFF;
    static std::uint32_t packData(int depth, Bound bound, int score) {
        return (static_cast<std::uint32_t>(depth) << 20) | (static_cast<std::uint32_t>(bound) << 16) |
               (static_cast<std::uint32_t>(score) & 0xFFFF);
    }
    // The 16-bit score field reads back from -35535 to 30000.
    static int scoreOf(std::uint32_t data) {
        const int s = static_cast<int>(data & 0xFFFF);
        return s >= 30001 ? s - 65536 : s;
    }
    // Mate scores go into the table counted from the node, not from the root.
    static int scoreToTable(int score, int distance) {
        if (score > MATE_RANGE) return score + distance;
        if (score < -MATE_RANGE) return score - distance;
        return score;
    }
    static int scoreFromTable(int score, int distance) {
        if (score > MATE_RANGE) return score - distance;
        if (score < -MATE_RANGE) return score + distance;
        return score;
    }
    bool allocate(long long buckets);
    void release();

    int bucketCount;
    Entry* entries;         // first entry, 64-byte aligned inside block
    void* block;
    std::size_t blockLength;
    int generation;
    bool keepsOlder;        // this search takes over older entries
    int sizeInMegabytes;    // size asked for that gave bucketCount
#ifdef __SIZEOF_INT128__
    unsigned __int128 moduloMultiplier;  // 2^128 / bucketCount, rounded up
#endif
};

static_assert(sizeof(HashTable::Entry) == 16, "four entries fill one cache line");
static_assert(std::atomic<u64>::is_always_lock_free, "table words are written whole");

inline std::uint32_t HashTable::bucketOf(u64 key) const {
#ifdef __SIZEOF_INT128__
    // The remainder by multiplication (Lemire, Kaser and Kurz): exact for
    // every 64-bit key and 32-bit bucket count, without a division.
    using u128 = unsigned __int128;
    const u128 fraction = moduloMultiplier * key;
    const u64 low = static_cast<u64>(fraction);
    const u64 high = static_cast<u64>(fraction >> 64);
    const u64 d = static_cast<u64>(bucketCount);
    const u128 carry = (static_cast<u128>(low) * d) >> 64;
    return static_cast<std::uint32_t>((static_cast<u128>(high) * d + carry) >> 64);
#else
    return static_cast<std::uint32_t>(key % static_cast<u64>(bucketCount));
#endif
}

// Both sit in the node search's hot path, where the compiler should see them.
inline TableHit HashTable::probe(u64 key, int ply) {
    TableHit hit{false, Bound::None, 0, 0, NO_MOVE};
    u64 payload;
    if (locate(key, payload) == 0) return hit;
    hit.move = static_cast<Move>(payload >> 32);
    const std::uint32_t stored = static_cast<std::uint32_t>(payload);
    const std::uint32_t data = stored == EMPTY_DATA ? EMPTY_DATA : (stored & WITHOUT_GENERATION);
    // An emptied entry and a freshly claimed one hold no result.
    if (data == EMPTY_DATA || data == 0) return hit;
    hit.found = true;
    hit.bound = static_cast<Bound>((data >> 16) & 3);
    hit.depth = static_cast<int>((data >> 20) & 0xFF);
    hit.score = scoreFromTable(scoreOf(data), ply);
    return hit;
}

inline void HashTable::store(u64 key, int depth, Bound bound, int score, int ply, Move move) {
    const std::uint32_t data = packData(depth, bound, scoreToTable(score, ply));
    u64 payload;
    const std::uint32_t index = locate(key, payload);
    if (index == 0) return;
    std::uint32_t kept = static_cast<std::uint32_t>(payload);
    if ((data & DEPTH_BITS) >= (kept & DEPTH_BITS) || kept == EMPTY_DATA) {
        kept = (static_cast<std::uint32_t>(generation) << 28) | data;
    }
    entries[index].write(key, static_cast<u64>(kept) | (static_cast<u64>(move) << 32));
}
