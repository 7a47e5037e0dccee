// SPDX-License-Identifier: GPL-3.0-or-later
// The transposition table.
#include "tt.h"

#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform.h"


HashTable::HashTable(int sizeMegabytes)
    : bucketCount(0), entries(nullptr), block(nullptr), blockLength(0), generation(0), keepsOlder(false), sizeInMegabytes(0)
#ifdef __SIZEOF_INT128__
      , moduloMultiplier(0)
#endif
{
    resize(sizeMegabytes);
}

HashTable::~HashTable() { release(); }

long long HashTable::bucketsFor(int sizeMegabytes) {
    long long m = sizeMegabytes;
    if (m > MAX_HASH_MB) m = MAX_HASH_MB;
    long long buckets = m * 1048576LL / 64 - 1;
    return buckets < MIN_HASH_BUCKETS ? MIN_HASH_BUCKETS : buckets;
}

void HashTable::release() {
    releaseLargeBlock(block, blockLength);
    block = nullptr;
    blockLength = 0;
    entries = nullptr;
    bucketCount = 0;
}

bool HashTable::allocate(long long buckets) {
    release();
    // Zeroed and untouched until used, on a boundary that allows large pages
    // (which spare the probes most address translation misses).
    const unsigned long long bytes = (4ULL * static_cast<unsigned long long>(buckets) + 8) * sizeof(Entry);
    if (bytes > SIZE_MAX) return false;  // beyond a 32-bit address space
    void* memory = allocateLargeBlock(static_cast<std::size_t>(bytes), block, blockLength);
    if (!memory) return false;
    entries = static_cast<Entry*>(memory);
    bucketCount = static_cast<int>(buckets);
#ifdef __SIZEOF_INT128__
    moduloMultiplier = ~static_cast<unsigned __int128>(0) / static_cast<u64>(buckets) + 1;
#endif
    return true;
}

int HashTable::resize(int sizeMegabytes) {
    int wanted = sizeMegabytes < 0 ? 0 : (sizeMegabytes > MAX_HASH_MB ? MAX_HASH_MB : sizeMegabytes);
    // The old block goes first: it may be what stands in the way.
    if (allocate(bucketsFor(wanted))) {
        sizeInMegabytes = wanted;
    } else {
        // Halve until a size fits, then close in on the largest one that
        // does, never holding two blocks at once.
        int failed = wanted;
        int fits = 0;
        for (int m = wanted / 2; m >= MIN_HASH_MB; m /= 2) {
            if (allocate(bucketsFor(m))) {
                fits = m;
                break;
            }
            failed = m;
        }
        if (fits == 0 && allocate(MIN_HASH_BUCKETS)) fits = MIN_HASH_MB;
        while (fits > 0 && failed - fits > 1) {
            int middle = fits + (failed - fits) / 2;
            if (allocate(bucketsFor(middle))) {
                fits = middle;
            } else {
                failed = middle;
                // Take back the size that fitted; should even that fail now,
                // keep halving.
                while (fits > 0 && !allocate(bucketsFor(fits))) {
                    failed = fits;
                    fits /= 2;
                }
            }
        }
        sizeInMegabytes = fits;
    }
    generation = 0;
    keepsOlder = false;
    return sizeInMegabytes;
}

int HashTable::clear() { return resize(sizeInMegabytes); }

void HashTable::prefault() {
    if (!entries) return;
    // Zero is what the fresh block holds already: this only makes the
    // system back every page now, before any search thread runs. A large
    // table is written by several threads at once, each its own stretch.
    char* const start = reinterpret_cast<char*>(entries);
    const std::size_t bytes = (4 * static_cast<std::size_t>(bucketCount) + 8) * sizeof(Entry);
    constexpr std::size_t BYTES_PER_WRITER = std::size_t(128) << 20;
    constexpr unsigned MAX_WRITERS = 16;
    unsigned writers = static_cast<unsigned>(bytes / BYTES_PER_WRITER);
#ifdef __EMSCRIPTEN__
    writers = 1;
#else
    const unsigned cores = std::thread::hardware_concurrency();
    if (writers > cores) writers = cores;
#endif
    if (writers > MAX_WRITERS) writers = MAX_WRITERS;
    if (writers < 2) {
        std::memset(start, 0, bytes);
        return;
    }
    const std::size_t stretch = (bytes / writers + 4095) & ~static_cast<std::size_t>(4095);
    std::vector<std::thread> threads;
    std::size_t done = 0;  // bytes handed to the threads started
    for (unsigned i = 1; i < writers && done + stretch < bytes; ++i) {
        try {
            threads.emplace_back([=] { std::memset(start + done, 0, stretch); });
        } catch (const std::system_error&) {
            break;  // no more threads: this one writes the rest
        }
        done += stretch;
    }
    std::memset(start + done, 0, bytes - done);
    for (std::thread& t : threads) t.join();
}

int HashTable::hashfull() const {
    if (!entries || generation == 0) return 0;
    constexpr int SAMPLE = 1000;
    const std::uint32_t current = static_cast<std::uint32_t>(generation);
    int used = 0;
    for (int i = 0; i < SAMPLE; ++i) {
        // Generation 0 is an emptied or a claimed entry, never a result.
        const std::uint32_t g = entries[i].data() >> 28;
        if (g == current || (keepsOlder && g != 0)) ++used;
    }
    return used;
}

// An entry of another search: emptied, or with older results kept, taken
// over as it stands under this search's generation (generation 0 holds no
// result to keep).
u64 HashTable::takenOver(u64 payload) const {
    const std::uint32_t g = static_cast<std::uint32_t>(payload) >> 28;
    if (g == 0 || !keepsOlder) return EMPTY_DATA;
    return (payload & ~static_cast<u64>(0xF0000000)) | (static_cast<u64>(generation) << 28);
}

std::uint32_t HashTable::locate(u64 key, u64& payload) {
    if (!entries) return 0;
    std::uint32_t first = 4 * bucketOf(key);
    Entry* bucket = entries + first;
    const std::uint32_t current = static_cast<std::uint32_t>(generation);
    // One look at the whole bucket: another thread may change it meanwhile,
    // and what follows works on this picture of it.
    u64 words[4];
    for (std::uint32_t i = 0; i < 4; ++i) {
        const u64 p = bucket[i].readPayload();
        if ((bucket[i].readCheck() ^ p) == key) {
            if ((static_cast<std::uint32_t>(p) >> 28) != current) {
                payload = takenOver(p);
                bucket[i].write(key, payload);
            } else {
                payload = p;
            }
            return first + i;
        }
        words[i] = p;
    }
    // A new key takes over the entry of another search with the highest
    // generation number; entries of this search are never pushed out.
    int victim = -1;
    int victimGeneration = -1;
    for (int i = 0; i < 4; ++i) {
        int g = static_cast<int>(static_cast<std::uint32_t>(words[i]) >> 28);
        if (g != generation && g > victimGeneration) {
            victim = i;
            victimGeneration = g;
        }
    }
    if (victim < 0) return 0;
    payload = 0;
    bucket[victim].write(key, payload);
    return first + static_cast<std::uint32_t>(victim);
}
