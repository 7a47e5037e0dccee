// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablefile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// The checks of a table file before the library maps it
//
// The library trusts every number of a file: a truncated file or a damaged
// header sends its reads past the end of the mapping, and a damaged symbol
// tree makes it recurse without end. A file is therefore read the way the
// library reads it, and every number it will follow is checked: the size
// the header implies against the file's, the compression header of every
// part, the symbol tree and code, the index that points into the blocks,
// and the blocks near the end of the file, which a decoder led astray
// could read past.
//
// A file, as the library reads it: 4 bytes of magic and a flags byte
// (bit 0: one part for each side to move, in WDL files). Then for each part
// (1, or 4 for pawn tables: by the file of the leading pawn) the order in
// which the pieces are indexed, padded to an even offset; for each part
// (and side) a compression header (block size, index step, number of
// blocks, code lengths, symbol tree); in DTZ files the maps from stored
// values to distances; then every part's index, every part's table of
// block sizes, and every part's blocks, each part's on a multiple of 64.
// The file ends 16 bytes (a checksum) past the last part's blocks, padded
// to 64.

namespace {

constexpr int MAX_FILE_PARTS = 8;          // 4 files of the leading pawn, 2 sides
constexpr unsigned MAX_SYMBOLS = 4096;     // the library's limit
constexpr unsigned LEAF_MARK = 0xFFF;
constexpr unsigned MAX_CODE_LENGTH = 32;   // the decoder refills 32 bits at a time
constexpr unsigned MAX_INDEX_STEP = 30;    // the decoder's literal index is an int
constexpr unsigned MAX_BLOCK_BITS = 31;
constexpr std::uint64_t HEADER_LIMIT = 16u << 20;  // no real header comes near it
constexpr std::uint64_t FILE_TAIL = 16;
constexpr unsigned WDL_VALUES = 5;         // loss, blessed loss, draw, cursed win, win
// Reading the index and block sizes costs about 4% of a file: done for
// files up to this size, so that the large files of six and seven pieces
// do not slow the loading down.
constexpr std::uint64_t INDEX_CHECK_LIMIT = 64u << 20;
// The most a decoder reads from a block's start: 8 bytes ahead and 32 bits
// for each of a block's at most 65536 literals.
constexpr std::uint64_t MAX_BLOCK_READ = 8 + 4 * 65536;
// The header's piece codes: kind 1 (pawn) to 6 (king), 8 more for the side after the 'v'.
constexpr int CODE_PAWN = 1, CODE_KING = 6, CODE_BLACK = 8;

// What the name says about the table.
struct Material {
    int count[16] = {};   // by piece code: kind 1 (pawn) to 6 (king), +8 for the side after the 'v'
    int pieces = 0;
    bool pawns = false;
    int leadCount = 0;    // pawns of the side whose pawns the index leads with
    int otherCount = 0;   // pawns of the other side
    bool twoUnique = false;  // only the kings are single: they are indexed as a pair
};

bool materialOf(const std::string& stem, Material& m) {
    const char* const kinds = "PNBRQK";
    int side = 0;
    for (const char c : stem) {
        if (c == 'v') {
            side = CODE_BLACK;
            continue;
        }
        const char* kind = std::strchr(kinds, c);
        if (c == '\0' || kind == nullptr) return false;
        ++m.count[static_cast<int>(kind - kinds) + 1 + side];
        ++m.pieces;
    }
    if (m.pieces < 3 || m.pieces > 7) return false;
    const int white = m.count[CODE_PAWN], black = m.count[CODE_PAWN + CODE_BLACK];
    m.pawns = white + black > 0;
    // The side with fewer pawns leads, white when equal or black has none.
    m.leadCount = white;
    m.otherCount = black;
    if (black != 0 && (white == 0 || white > black)) std::swap(m.leadCount, m.otherCount);
    int single = 0;
    for (const int n : m.count) single += n == 1;
    m.twoUnique = single == 2;
    return true;
}

std::uint64_t choose(std::uint64_t n, std::uint64_t k) {
    if (k > n) return 0;
    std::uint64_t r = 1;
    for (std::uint64_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
    return r;
}

// Placements of `pawns` like pawns whose leading one stands on the file
// (a to d): the leading pawn takes one of its six squares, the others a
// square after it in the library's order of the 48 pawn squares, which
// runs from h7 down the outer files inwards, two squares a rank.
std::uint64_t leadPawnPlacements(int pawns, int file) {
    std::uint64_t sum = 0;
    for (int rank = 1; rank <= 6; ++rank) {
        const int after = 47 - 12 * file - 2 * (rank - 1);
        sum += choose(static_cast<std::uint64_t>(after), static_cast<std::uint64_t>(pawns - 1));
    }
    return sum;
}

// One part's order of pieces: the number of positions it indexes, or 0 when
// the bytes do not describe the table's material.
std::uint64_t partPositions(const Material& m, const unsigned char* bytes, int shift, int file) {
    const bool morePawns = m.pawns && m.otherCount > 0;
    int code[7];
    for (int i = 0; i < m.pieces; ++i) code[i] = (bytes[i + 1 + morePawns] >> shift) & 0x0F;
    // Each kind is one run as long as the material has of it: the library
    // fills a kind's squares in one go.
    int seen[16] = {};
    for (int i = 0; i < m.pieces;) {
        const int c = code[i];
        if (seen[c] || m.count[c] == 0) return 0;
        seen[c] = 1;
        int run = 0;
        while (i < m.pieces && code[i] == c) ++run, ++i;
        if (run != m.count[c]) return 0;
    }
    int first;  // pieces indexed together first
    if (m.pawns) {
        if ((code[0] & 7) != CODE_PAWN || m.count[code[0]] != m.leadCount) return 0;
        first = m.leadCount;
        if (morePawns && ((code[first] & 7) != CODE_PAWN || m.count[code[first]] != m.otherCount)) return 0;
    } else {
        first = m.twoUnique ? 2 : 3;
        for (int i = 0; i < first; ++i) {
            if (m.count[code[i]] != 1) return 0;
        }
        if (m.twoUnique && ((code[0] & 7) != CODE_KING || (code[1] & 7) != CODE_KING)) return 0;
    }
    const int order = (bytes[0] >> shift) & 0x0F;
    const int order2 = morePawns ? (bytes[1] >> shift) & 0x0F : 0x0F;
    int k = first + (morePawns ? m.otherCount : 0);
    int free = 64 - k;
    std::uint64_t positions = 1;
    bool leadDone = false, otherDone = !morePawns;
    for (int i = 0; k < m.pieces || i == order || i == order2; ++i) {
        if (i == order) {
            positions *= m.pawns ? leadPawnPlacements(m.leadCount, file) : m.twoUnique ? 462 : 31332;
            leadDone = true;
        } else if (i == order2) {
            positions *= choose(static_cast<std::uint64_t>(48 - m.leadCount), static_cast<std::uint64_t>(m.otherCount));
            otherDone = true;
        } else {
            const int run = m.count[code[k]];
            positions *= choose(static_cast<std::uint64_t>(free), static_cast<std::uint64_t>(run));
            free -= run;
            k += run;
        }
    }
    return leadDone && otherDone ? positions : 0;
}

// Reads a table file: the header from a prefix that grows as far as it is
// needed, the index and block-size tables a piece at a time.
class TableReader {
public:
    explicit TableReader(const std::string& name) : in(name, std::ios::binary) {
        if (!in) return;
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        if (end > 0) size = static_cast<std::uint64_t>(end);
        in.seekg(0);
    }
    bool good() const { return static_cast<bool>(in); }
    std::uint64_t fileSize() const { return size; }
    // The n bytes at offset of the header, or null past the file's end.
    const unsigned char* at(std::uint64_t offset, std::uint64_t n) {
        if (offset > size || n > size - offset || offset + n > HEADER_LIMIT) return nullptr;
        if (offset + n > prefix.size()) {
            std::uint64_t want = prefix.size() * 2 > 4096 ? prefix.size() * 2 : 4096;
            if (want < offset + n) want = offset + n;
            if (want > size) want = size;
            if (!read(prefix.size(), want - prefix.size(), prefix)) return nullptr;
        }
        return prefix.data() + offset;
    }
    // Appends n bytes from offset to out.
    bool read(std::uint64_t offset, std::uint64_t n, std::vector<unsigned char>& out) {
        const std::size_t had = out.size();
        out.resize(had + n);
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(out.data() + had), static_cast<std::streamsize>(n));
        return static_cast<bool>(in);
    }

private:
    std::ifstream in;
    std::uint64_t size = 0;
    std::vector<unsigned char> prefix;
};

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
unsigned le16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

// One part's compressed data, as its header describes it.
struct Part {
    std::uint64_t positions = 0;
    bool constant = false;
    unsigned flags = 0;
    unsigned blockBits = 0, indexStep = 0, minLength = 0, maxLength = 0, symbols = 0;
    std::uint32_t blocks = 0, sizeEntries = 0;
    std::uint64_t header = 0;     // offset of the compression header
    std::uint64_t index = 0, sizes = 0, data = 0;
    std::uint64_t indexEntries() const { return (positions + (1ull << indexStep) - 1) >> indexStep; }
};

// The compression header at offset; empty when it holds, else the fault.
const char* readPartHeader(TableReader& file, std::uint64_t& offset, bool wdl, Part& part) {
    const unsigned char* b = file.at(offset, 2);
    if (b == nullptr) return "is truncated";
    part.header = offset;
    part.flags = b[0];
    if (part.flags & 0x80) {
        part.constant = true;
        if (wdl && b[1] >= WDL_VALUES) return "has a bad value";
        offset += 2;
        return nullptr;
    }
    b = file.at(offset, 10);
    if (b == nullptr) return "is truncated";
    part.blockBits = b[1];
    part.indexStep = b[2];
    part.blocks = le32(b + 4);
    part.sizeEntries = part.blocks + b[3];
    part.maxLength = b[8];
    part.minLength = b[9];
    if (part.sizeEntries < part.blocks) return "has a bad header";
    if (part.blockBits > MAX_BLOCK_BITS || part.indexStep == 0 || part.indexStep > MAX_INDEX_STEP)
        return "has a bad header";
    if (part.minLength == 0 || part.maxLength < part.minLength || part.maxLength > MAX_CODE_LENGTH)
        return "has a bad header";
    const unsigned lengths = part.maxLength - part.minLength + 1;
    b = file.at(offset, 12 + 2 * lengths);
    if (b == nullptr) return "is truncated";
    part.symbols = le16(b + 10 + 2 * lengths);
    if (part.symbols == 0 || part.symbols >= MAX_SYMBOLS) return "has a bad header";
    offset += 12 + 2 * lengths + 3 * part.symbols + (part.symbols & 1);
    return nullptr;
}

// What the decoder of a part works with.
struct Code {
    std::vector<std::uint64_t> base;  // by length from the shortest: the first code of that length, left-aligned
    std::vector<unsigned> first;      // the symbol of that first code
    std::vector<int> span;            // literals of each symbol
};

// The symbol tree and the code of a part: every pair names two symbols of
// the tree, no symbol contains itself, every code the decoder may meet
// names a symbol, and every value is one the library can look up.
const char* checkSymbols(TableReader& file, const Part& part, bool wdl, unsigned valueLimit, Code& code) {
    const unsigned lengths = part.maxLength - part.minLength + 1;
    const unsigned char* b = file.at(part.header, 12 + 2 * lengths + 3 * part.symbols);
    if (b == nullptr) return "is truncated";
    const unsigned char* pattern = b + 12 + 2 * lengths;
    // Lengths in literals, computed as the library does but without its
    // recursion; 0 = not yet, -1 = on the way.
    std::vector<int>& span = code.span;
    span.assign(part.symbols, 0);
    std::vector<unsigned char> state(part.symbols, 0);  // 0 unseen, 1 its pairs pending, 2 done
    std::vector<unsigned> stack;
    for (unsigned s = 0; s < part.symbols; ++s) {
        stack.push_back(s);
        while (!stack.empty()) {
            const unsigned t = stack.back();
            if (state[t] == 2) {
                stack.pop_back();
                continue;
            }
            const unsigned char* w = pattern + 3 * t;
            const unsigned left = (w[1] & 0x0Fu) << 8 | w[0];
            const unsigned right = static_cast<unsigned>(w[2]) << 4 | w[1] >> 4;
            if (right == LEAF_MARK) {
                if ((wdl ? w[0] : left) >= valueLimit) return "has a bad value";
                span[t] = 1;
                state[t] = 2;
                stack.pop_back();
                continue;
            }
            if (left >= part.symbols || right >= part.symbols) return "has a bad symbol";
            if (state[t] == 0) {
                state[t] = 1;
                for (const unsigned c : {left, right}) {
                    // A pair still pending above this one contains it.
                    if (state[c] == 1) return "has a bad symbol";
                    if (state[c] == 0) stack.push_back(c);
                }
                continue;
            }
            span[t] = span[left] + span[right];
            // The library keeps a length less one in a byte.
            if (span[t] > 256) return "has a bad symbol";
            state[t] = 2;
            stack.pop_back();
        }
    }
    // The code: lengths from minLength up, each with the first code of that
    // length (base) and the symbol of that code (offset). A code value goes
    // to the first length whose base it reaches.
    std::vector<unsigned>& first = code.first;
    first.resize(lengths);
    for (unsigned i = 0; i < lengths; ++i) first[i] = le16(b + 10 + 2 * i);
    std::vector<std::uint64_t>& base = code.base;
    base.assign(lengths, 0);
    for (int i = static_cast<int>(lengths) - 2; i >= 0; --i) base[i] = (base[i + 1] + first[i] - first[i + 1]) / 2;
    for (unsigned i = 0; i < lengths; ++i) base[i] <<= 64 - (part.minLength + i);
    std::uint64_t below = ~0ull;  // the largest code that no shorter length takes
    bool reachable = true;
    for (unsigned i = 0; i < lengths && reachable; ++i) {
        if (below >= base[i]) {
            const std::uint64_t last = first[i] + ((below - base[i]) >> (64 - (part.minLength + i)));
            if (last >= part.symbols) return "has a bad code";
        }
        if (base[i] == 0) reachable = false;
        else if (base[i] - 1 < below) below = base[i] - 1;
    }
    return nullptr;
}

// A part's index: every entry names a block of the part, and every
// position it covers, counted on from the entry's place, falls in a block
// of the part, as the library's walk over the block sizes goes.
const char* checkIndex(TableReader& file, const Part& part) {
    const std::uint64_t entries = part.indexEntries();
    const std::int64_t half = std::int64_t{1} << (part.indexStep - 1);
    constexpr std::uint64_t CHUNK = 1 << 16;
    std::vector<unsigned char> index, sizes;
    std::uint64_t indexAt = 0, sizesAt = 0;  // entries already read into the buffers' start
    std::uint64_t block = 0;                 // sizes summed so far
    std::int64_t before = 0;                 // literals in the blocks before `block`
    std::int64_t furthest = -1;              // the last literal any entry reaches
    std::uint32_t last = 0;
    std::int64_t inBlocks = -1;              // literals in the part's blocks, once summed
    auto sizeOf = [&](std::uint64_t b, unsigned& out) {
        if (b < sizesAt || b >= sizesAt + sizes.size() / 2) {
            sizes.clear();
            sizesAt = b;
            const std::uint64_t n = std::min<std::uint64_t>(CHUNK, part.sizeEntries - b);
            if (!file.read(part.sizes + 2 * b, 2 * n, sizes)) return false;
        }
        out = le16(&sizes[2 * (b - sizesAt)]);
        return true;
    };
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (i >= indexAt + index.size() / 6) {
            index.clear();
            indexAt = i;
            if (!file.read(part.index + 6 * i, 6 * std::min<std::uint64_t>(CHUNK, entries - i), index))
                return "cannot be read";
        }
        const unsigned char* e = &index[6 * (i - indexAt)];
        const std::uint32_t target = le32(e);
        // Positions run in order through the blocks; the last entries may
        // count back from the padding entries past the last block.
        if (target >= part.sizeEntries || target < last) return "has a bad index";
        last = target;
        for (unsigned n = 0; block < target; ++block) {
            if (block == part.blocks) inBlocks = before;
            if (!sizeOf(block, n)) return "cannot be read";
            before += static_cast<std::int64_t>(n) + 1;
        }
        const std::int64_t first = before + le16(e + 4) - half;
        if (first < 0) return "has a bad index";
        const std::uint64_t covered = std::min<std::uint64_t>(part.positions - (i << part.indexStep),
                                                              std::uint64_t{1} << part.indexStep);
        furthest = std::max<std::int64_t>(furthest, first + static_cast<std::int64_t>(covered) - 1);
    }
    for (unsigned n = 0; block < part.blocks; ++block) {
        if (!sizeOf(block, n)) return "cannot be read";
        before += static_cast<std::int64_t>(n) + 1;
    }
    if (block == part.blocks) inBlocks = before;
    return furthest < inBlocks ? nullptr : "has a bad index";
}

// Decodes one block as the library does, to the last of its literals (the
// furthest the library ever reads in it): every read must stay within the
// block and the 8 bytes the decoder reads ahead. bytes: the block's, and
// what follows it in the file, length in all.
const char* checkBlock(const unsigned char* bytes, std::uint64_t length, const Part& part, const Code& code,
                       unsigned literals) {
    const std::uint64_t reach = (std::uint64_t{1} << part.blockBits) + 8;
    if (length < reach) return "has a bad block";
    auto be = [&](std::uint64_t at, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | bytes[at + i];
        return v;
    };
    std::uint64_t bits = be(0, 8);
    std::uint64_t next = 8;
    unsigned spent = 0;  // bits of `bits` used up since the last read
    long left = static_cast<long>(literals);
    for (;;) {
        unsigned i = 0;
        while (bits < code.base[i]) ++i;
        const unsigned codeLength = part.minLength + i;
        const std::uint64_t symbol = code.first[i] + ((bits - code.base[i]) >> (64 - codeLength));
        if (left < code.span[symbol]) return nullptr;
        left -= code.span[symbol];
        bits <<= codeLength;
        spent += codeLength;
        if (spent >= 32) {
            spent -= 32;
            if (next + 4 > reach) return "has a bad block";
            bits |= be(next, 4) << spent;
            next += 4;
        }
    }
}

}  // namespace

std::string tableFileFault(const std::string& name, const std::string& stem, bool wdl) {
    Material m;
    if (!materialOf(stem, m)) return "is no table of chess pieces";
    TableReader file(name);
    if (!file.good()) return "cannot be read";
    if (file.fileSize() == 0) return "is empty";
    const unsigned char* b = file.at(0, 5);
    if (b == nullptr) return "is truncated";
    static constexpr unsigned char WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
    static constexpr unsigned char DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};
    if (std::memcmp(b, wdl ? WDL_MAGIC : DTZ_MAGIC, 4) != 0) return "is no Syzygy table";
    const bool split = wdl && (b[4] & 1);
    const int files = m.pawns ? 4 : 1;
    const int sides = split ? 2 : 1;
    Part parts[MAX_FILE_PARTS];
    std::uint64_t offset = 5;
    const std::uint64_t orderBytes = m.pieces + 1 + (m.pawns && m.otherCount > 0);
    for (int t = 0; t < files; ++t) {
        b = file.at(offset, orderBytes);
        if (b == nullptr) return "is truncated";
        for (int s = 0; s < sides; ++s) {
            parts[t * 2 + s].positions = partPositions(m, b, 4 * s, t);
            if (parts[t * 2 + s].positions == 0) return "has a bad header";
        }
        offset += orderBytes;
    }
    offset += offset & 1;
    for (int t = 0; t < files; ++t) {
        for (int s = 0; s < sides; ++s) {
            if (const char* fault = readPartHeader(file, offset, wdl, parts[t * 2 + s])) return fault;
        }
    }
    // DTZ values through a map: four maps (one for each result) a part.
    unsigned valueLimit[4];
    for (int t = 0; t < files; ++t) {
        valueLimit[t] = wdl ? WDL_VALUES : MAX_SYMBOLS;
        const unsigned flags = parts[t * 2].flags;
        if (wdl || !(flags & 2)) continue;
        valueLimit[t] = 0;
        const bool wide = flags & 16;
        if (wide) offset += offset & 1;
        for (int i = 0; i < 4; ++i) {
            b = file.at(offset, 2);
            if (b == nullptr) return "is truncated";
            const unsigned length = wide ? le16(b) : b[0];
            valueLimit[t] = std::max(valueLimit[t], length);
            offset += wide ? 2 + 2 * length : 1 + length;
        }
    }
    if (!wdl) offset += offset & 1;
    // Every index, then every table of block sizes, then every part's blocks.
    for (int t = 0; t < files; ++t) {
        for (int s = 0; s < sides; ++s) {
            Part& p = parts[t * 2 + s];
            p.index = offset;
            if (!p.constant) offset += 6 * p.indexEntries();
        }
    }
    for (int t = 0; t < files; ++t) {
        for (int s = 0; s < sides; ++s) {
            Part& p = parts[t * 2 + s];
            p.sizes = offset;
            if (!p.constant) offset += 2ull * p.sizeEntries;
        }
    }
    for (int t = 0; t < files; ++t) {
        for (int s = 0; s < sides; ++s) {
            Part& p = parts[t * 2 + s];
            offset = (offset + 63) & ~std::uint64_t{63};
            p.data = offset;
            if (!p.constant) offset += std::uint64_t{p.blocks} << p.blockBits;
        }
    }
    const std::uint64_t expected = ((offset + 63) & ~std::uint64_t{63}) + FILE_TAIL;
    if (file.fileSize() < expected) return "is truncated";
    if (file.fileSize() > expected) return "is longer than its header says";
    for (int t = 0; t < files; ++t) {
        for (int s = 0; s < sides; ++s) {
            const Part& p = parts[t * 2 + s];
            if (p.constant) continue;
            Code code;
            if (const char* fault = checkSymbols(file, p, wdl, valueLimit[t], code)) return fault;
            if (file.fileSize() <= INDEX_CHECK_LIMIT) {
                if (const char* fault = checkIndex(file, p)) return fault;
            }
            // The blocks a decoder could read past the end of the file from.
            const std::uint64_t window = file.fileSize() > MAX_BLOCK_READ ? file.fileSize() - MAX_BLOCK_READ : 0;
            const std::uint64_t first = window <= p.data ? 0 : (window - p.data) >> p.blockBits;
            if (first >= p.blocks) continue;
            std::vector<unsigned char> sizes, blocks;
            const std::uint64_t from = p.data + (first << p.blockBits);
            const std::uint64_t to = std::min(file.fileSize(), p.data + (std::uint64_t{p.blocks} << p.blockBits) + 8);
            if (!file.read(p.sizes + 2 * first, 2 * (p.blocks - first), sizes) || !file.read(from, to - from, blocks))
                return "cannot be read";
            for (std::uint64_t block = first; block < p.blocks; ++block) {
                const std::uint64_t at = (block - first) << p.blockBits;
                const unsigned literals = le16(&sizes[2 * (block - first)]);
                if (const char* fault = checkBlock(blocks.data() + at, blocks.size() - at, p, code, literals))
                    return fault;
            }
        }
    }
    return {};
}
