// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy tables: the checked path, the library's probes, the root's choice.
#include "tablebase.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "io.h"
#include "movelist.h"
#include "movepick.h"
#include "platform.h"

int tableScore(TableResult result, int ply, bool rule50) {
    switch (result) {
    case TableResult::Win: return TABLE_WIN_SCORE - ply;
    case TableResult::CursedWin: return rule50 ? 1 : TABLE_WIN_SCORE - ply;
    case TableResult::BlessedLoss: return rule50 ? -1 : ply - TABLE_WIN_SCORE;
    case TableResult::Loss: return ply - TABLE_WIN_SCORE;
    default: return 0;
    }
}

std::vector<std::string> splitTablePath(const std::string& path, char separator) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        std::size_t from = start, to = end;
        start = end + 1;
        while (from < to && (path[from] == ' ' || path[from] == '\t')) ++from;
        while (to > from && (path[to - 1] == ' ' || path[to - 1] == '\t')) --to;
        // A GUI may quote a folder with spaces in it.
        if (to - from >= 2 && path[from] == '"' && path[to - 1] == '"') ++from, --to;
        if (from < to) folders.push_back(path.substr(from, to - from));
    }
    return folders;
}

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

#ifndef VALCOR_SYZYGY

TablebaseLoad loadTablebases(const std::string&, int) { return TablebaseLoad{}; }
int tablebasesLargest() { return 0; }
void setTablebaseProbeLimit(int) {}
TableResult probeWdl(const Position&) { return TableResult::Failed; }
bool probeRoot(const Position&, int, bool, RootTableMoves&) { return false; }

#else

#include <tbprobe.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>


namespace fs = std::filesystem;

namespace {

// The library's tb_init frees the tables of the last path and reports
// "munmap" errors on standard error while doing so, with nothing wrong:
// standard error is shut for the call.
bool initTables(const char* path) {
    silenceStandardError(true);
    const bool loaded = tb_init(path);
    silenceStandardError(false);
    return loaded;
}

constexpr char PATH_SEPARATOR = PLATFORM_PATH_SEPARATOR;

constexpr int MAX_TABLE_PIECES = 7;
// Positions probed per table when it is loaded, half with each side to
// move: one probe does not set up every part of a table (a pawn table has
// parts by the leading pawn's file), and 8 threads probing a table whose
// part is not set up crash about one run in three.
constexpr int WARM_SAMPLES = 128;
// Plies without a capture or pawn move after which the game is drawn.
constexpr unsigned FIFTY_MOVE_LIMIT = 100;
// "valcor-syzygy-<process id>-<serial>" in the temporary folder.
const std::string LINK_FOLDER_PREFIX = "valcor-syzygy-";

int largestLoaded = 0;
// The folder of links to the files that passed the checks: the library
// scans a folder by table names and would open a bad file as readily as a
// good one.
fs::path linkFolder;
// The links and the folder, NUL-separated, for removal at a signal to end.
std::vector<char> linkFolderPaths;

void removeLinkFolder() {
    if (linkFolder.empty()) return;
    removeOnTermination(nullptr);
    std::error_code ec;
    fs::remove_all(linkFolder, ec);
    linkFolder.clear();
    linkFolderPaths.clear();
}

// At the program's end, after the engine and its threads: the library lets
// go of its files first, since Windows removes no hard link to a file still mapped.
struct LinkFolderCleanup {
    ~LinkFolderCleanup() {
        if (linkFolder.empty()) return;
        initTables("");
        removeLinkFolder();
    }
} linkFolderCleanup;

// "KQRvKP": kings first on both sides, at most seven pieces, the stronger side first or equal.
bool isTableName(const std::string& stem, int& pieces) {
    const std::size_t v = stem.find('v');
    if (v == std::string::npos || v == 0 || stem[0] != 'K' || v + 1 >= stem.size() || stem[v + 1] != 'K')
        return false;
    pieces = 0;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (i == v) continue;
        const char c = stem[i];
        if (c == 'K') {
            if (i != 0 && i != v + 1) return false;
        } else if (c != 'Q' && c != 'R' && c != 'B' && c != 'N' && c != 'P') {
            return false;
        }
        ++pieces;
    }
    return pieces >= 3 && pieces <= MAX_TABLE_PIECES;
}

// Empty when the file may be handed to the library, else why not.
std::string checkTableFile(const fs::path& file, bool wdl) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "is no regular file";
    return tableFileFault(file.string(), file.stem().string(), wdl);
}

// The process id in a link folder's name, or 0 when the name is none.
long linkFolderOwner(const std::string& name) {
    if (name.compare(0, LINK_FOLDER_PREFIX.size(), LINK_FOLDER_PREFIX) != 0) return 0;
    const std::string rest = name.substr(LINK_FOLDER_PREFIX.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || dash + 1 == rest.size()) return 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
    }
    return std::strtol(rest.c_str(), nullptr, 10);
}

// Link folders left by engines that crashed or were killed: their process
// is gone, so nothing reads them any more.
void removeStaleLinkFolders(const fs::path& base) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(base, ec), done; !ec && it != done; it.increment(ec)) {
        const long owner = linkFolderOwner(it->path().filename().string());
        if (owner != 0 && owner != processId() && !processRunning(owner) && it->is_directory(ec)) {
            stale.push_back(it->path());
        }
    }
    for (const fs::path& folder : stale) fs::remove_all(folder, ec);
}

fs::path makeLinkFolder() {
    // Without a temporary folder the tables are read from their own folders.
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return {};
    removeStaleLinkFolders(base);
    static int serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / (LINK_FOLDER_PREFIX + std::to_string(processId()) + "-" + std::to_string(serial++));
        if (fs::create_directory(candidate, ec)) return candidate;
    }
    return {};
}

// A link to file in the link folder: a symbolic link, else (Windows without
// the right to make one) a hard link, which needs the same volume.
bool linkTable(const fs::path& file) {
    const fs::path link = linkFolder / file.filename();
    std::error_code ec;
    fs::create_symlink(file, link, ec);
    if (!ec) return true;
    fs::create_hard_link(file, link, ec);
    return !ec;
}

void unload() {
    if (largestLoaded > 0 || !linkFolder.empty()) initTables("");
    largestLoaded = 0;
    tablebasePieces = 0;
    removeLinkFolder();
}

// A legal position of the table's material (the sample-th of a fixed
// sequence, white to move in even ones), for the
// probes that set the table up; false when none was found quickly.
bool samplePosition(const std::string& stem, int sample, Position& pos) {
    const std::size_t v = stem.find('v');
    std::uint32_t state = 0x9E3779B9u + 0x6F4F2A35u * static_cast<std::uint32_t>(sample);
    for (int attempt = 0; attempt < 200; ++attempt) {
        char board[64];
        for (char& c : board) c = '1';
        bool placed = true;
        for (std::size_t i = 0; i < stem.size() && placed; ++i) {
            if (i == v) continue;
            const bool white = i < v;
            const char piece = static_cast<char>(white ? stem[i] : stem[i] + ('a' - 'A'));
            int square = -1;
            for (int tries = 0; tries < 64 && square < 0; ++tries) {
                state = state * 1664525u + 1013904223u;
                const int s = static_cast<int>(state >> 26);
                const bool pawn = stem[i] == 'P';
                if (board[s] != '1' || (pawn && (rankOf(s) == 0 || rankOf(s) == 7))) continue;
                square = s;
            }
            if (square < 0) placed = false;
            else board[square] = piece;
        }
        if (!placed) continue;
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                const char c = board[rank * 8 + file];
                if (c == '1') {
                    ++empty;
                    continue;
                }
                if (empty) fen += static_cast<char>('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            if (rank > 0) fen += '/';
        }
        fen += sample % 2 == 0 ? " w - - 0 1" : " b - - 0 1";
        if (!pos.setFromFen(fen.c_str())) continue;
        const int k0 = pos.kingSquare[WHITE], k1 = pos.kingSquare[BLACK];
        const int df = fileOf(k0) - fileOf(k1), dr = rankOf(k0) - rankOf(k1);
        if (df >= -1 && df <= 1 && dr >= -1 && dr <= 1) continue;
        if (pos.isAttacked(pos.kingSquare[pos.side ^ 1], pos.side ^ 1)) continue;
        return true;
    }
    return false;
}

// The library keeps no locks of its own, and several threads probing at once
// have been seen to crash it even after every table was touched: every probe
// goes through this lock. Probes are rare (after captures and pawn moves in
// positions of few pieces), so the threads seldom meet here.
std::mutex probeLock;

unsigned probeWdlRaw(const Position& pos) {
    std::lock_guard<std::mutex> lock(probeLock);
    return tb_probe_wdl(pos.occupancy[WHITE], pos.occupancy[BLACK], pos.pieces[KING][WHITE] | pos.pieces[KING][BLACK],
                        pos.pieces[QUEEN][WHITE] | pos.pieces[QUEEN][BLACK],
                        pos.pieces[ROOK][WHITE] | pos.pieces[ROOK][BLACK],
                        pos.pieces[BISHOP][WHITE] | pos.pieces[BISHOP][BLACK],
                        pos.pieces[KNIGHT][WHITE] | pos.pieces[KNIGHT][BLACK],
                        pos.pieces[PAWN][WHITE] | pos.pieces[PAWN][BLACK], 0, 0,
                        static_cast<unsigned>(pos.epSquare), pos.side == WHITE);
}

TableResult resultOf(unsigned wdl) {
    switch (wdl) {
    case TB_LOSS: return TableResult::Loss;
    case TB_BLESSED_LOSS: return TableResult::BlessedLoss;
    case TB_DRAW: return TableResult::Draw;
    case TB_CURSED_WIN: return TableResult::CursedWin;
    case TB_WIN: return TableResult::Win;
    default: return TableResult::Failed;
    }
}

}  // namespace

int tablebasesLargest() { return largestLoaded; }

void setTablebaseProbeLimit(int pieces) { tablebasePieces = largestLoaded < pieces ? largestLoaded : pieces; }

TablebaseLoad loadTablebases(const std::string& path, int probeLimit) {
    TablebaseLoad load;
    unload();
    if (path.empty()) return load;

    // The files that pass, by name: the first folder that has a name gives it.
    struct Folder {
        std::string name;
        bool clean = true;  // no bad table file in it
        bool needed = false;
    };
    std::vector<Folder> folders;
    std::set<std::string> taken;
    std::vector<std::pair<fs::path, std::size_t>> good;  // with the folder it came from
    for (const std::string& folder : splitTablePath(path, PATH_SEPARATOR)) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            load.bad.push_back(echoText(folder) + " is no folder");
            continue;
        }
        folders.push_back(Folder{folder});
        for (fs::directory_iterator it(folder, ec), done; !ec && it != done; it.increment(ec)) {
            const fs::path file = it->path();
            const std::string extension = file.extension().string();
            const bool wdl = extension == ".rtbw";
            if (!wdl && extension != ".rtbz") continue;
            int pieces = 0;
            const std::string stem = file.stem().string();
            if (!isTableName(stem, pieces)) continue;
            const std::string name = file.filename().string();
            if (taken.count(name)) continue;
            const std::string fault = checkTableFile(file, wdl);
            if (!fault.empty()) {
                load.bad.push_back(echoText(file.string()) + " " + fault);
                folders.back().clean = false;
                continue;
            }
            taken.insert(name);
            good.emplace_back(fs::absolute(file, ec), folders.size() - 1);
        }
    }
    if (good.empty()) return load;

    // Each file is linked from the link folder; one that cannot be (no
    // links on this system or volume) is read from its own folder, when no
    // bad file lies beside it there.
    linkFolder = makeLinkFolder();
    auto addPath = [](const std::string& name) {
        linkFolderPaths.insert(linkFolderPaths.end(), name.c_str(), name.c_str() + name.size() + 1);
    };
    std::vector<fs::path> tables;
    for (const auto& [file, from] : good) {
        if (!linkFolder.empty() && linkTable(file)) {
            addPath((linkFolder / file.filename()).string());
            tables.push_back(file);
        } else if (folders[from].clean) {
            folders[from].needed = true;
            tables.push_back(file);
        } else {
            load.bad.push_back(file.string() + " cannot be linked away from the bad files beside it");
        }
    }
    std::string libraryPath;
    if (!linkFolderPaths.empty()) {
        addPath(linkFolder.string());
        linkFolderPaths.push_back('\0');
        removeOnTermination(linkFolderPaths.data());
        libraryPath = linkFolder.string();
    } else {
        removeLinkFolder();
    }
    for (const Folder& folder : folders) {
        if (!folder.needed) continue;
        if (!libraryPath.empty()) libraryPath += PATH_SEPARATOR;
        libraryPath += folder.name;
    }
    if (tables.empty() || !initTables(libraryPath.c_str())) return load;
    largestLoaded = static_cast<int>(TB_LARGEST);

    // One probe per table on this thread: the library sets a table up on
    // its first probe without a lock.
    for (const fs::path& file : tables) {
        if (file.extension() == ".rtbw") {
            ++load.wdlTables;
            Position pos;
            for (int sample = 0; sample < WARM_SAMPLES; ++sample) {
                if (samplePosition(file.stem().string(), sample, pos)) probeWdlRaw(pos);
            }
        } else {
            ++load.dtzTables;
        }
    }
    load.largest = largestLoaded;
    setTablebaseProbeLimit(probeLimit);
    return load;
}

TableResult probeWdl(const Position& pos) { return resultOf(probeWdlRaw(pos)); }

bool probeRoot(const Position& pos, int halfmoves, bool rule50Counts, RootTableMoves& out) {
    out = RootTableMoves{};
    const int limit = tablebasePieces;
    if (limit == 0 || popCount(pos.occupancy[WHITE] | pos.occupancy[BLACK]) > limit) return false;
    if (pos.castlingRights() != 0 || pos.chess960) return false;
    // The library's checks would abort on a position whose side not to move is in check.
    if (pos.isAttacked(pos.kingSquare[pos.side ^ 1], pos.side ^ 1)) return false;
    unsigned results[TB_MAX_MOVES];
    std::lock_guard<std::mutex> lock(probeLock);
    // Without the fifty-move rule the counter does not matter.
    const unsigned rule50 = halfmoves < 0 || !rule50Counts ? 0u : static_cast<unsigned>(halfmoves);
    const unsigned root = tb_probe_root(
        pos.occupancy[WHITE], pos.occupancy[BLACK], pos.pieces[KING][WHITE] | pos.pieces[KING][BLACK],
        pos.pieces[QUEEN][WHITE] | pos.pieces[QUEEN][BLACK], pos.pieces[ROOK][WHITE] | pos.pieces[ROOK][BLACK],
        pos.pieces[BISHOP][WHITE] | pos.pieces[BISHOP][BLACK], pos.pieces[KNIGHT][WHITE] | pos.pieces[KNIGHT][BLACK],
        pos.pieces[PAWN][WHITE] | pos.pieces[PAWN][BLACK], rule50, 0, static_cast<unsigned>(pos.epSquare),
        pos.side == WHITE, results);
    if (root == TB_RESULT_FAILED || root == TB_RESULT_CHECKMATE || root == TB_RESULT_STALEMATE) return false;

    MoveList list;
    generateMoves(pos, list);
    Position board = pos;
    // Each result names its move by squares and promotion; find ours.
    struct Ranked {
        Move move;
        unsigned wdl;
        unsigned dtz;
    };
    Ranked ranked[MAX_MOVES];
    int count = 0;
    for (int i = 0; i < TB_MAX_MOVES && results[i] != TB_RESULT_FAILED && count < MAX_MOVES; ++i) {
        const unsigned r = results[i];
        const int from = static_cast<int>(TB_GET_FROM(r)), to = static_cast<int>(TB_GET_TO(r));
        static constexpr int PROMOTION_KIND[5] = {NO_PIECE, QUEEN, ROOK, BISHOP, KNIGHT};
        const unsigned promotes = TB_GET_PROMOTES(r);
        const int promotion = promotes <= 4 ? PROMOTION_KIND[promotes] : -1;
        Move found = NO_MOVE;
        for (int m = 0; m < list.count && found == NO_MOVE; ++m) {
            const Move move = list.moves[m];
            if (moveFrom(move) == from && moveTo(move) == to && movePromotion(move) == promotion &&
                board.isLegal(move))
                found = move;
        }
        if (found == NO_MOVE) return false;  // the tables and the board disagree: trust neither
        ranked[count++] = Ranked{found, TB_GET_WDL(r), TB_GET_DTZ(r)};
    }
    if (count == 0) return false;
    unsigned best = 0;
    for (int i = 0; i < count; ++i) {
        if (ranked[i].wdl > best) best = ranked[i].wdl;
    }
    // A win goes the shortest way to its next capture or pawn move, a loss
    // the longest; a draw may take any drawing move.
    const bool winning = best == TB_WIN || best == TB_CURSED_WIN;
    const bool losing = best == TB_LOSS || best == TB_BLESSED_LOSS;
    unsigned target = winning ? ~0u : 0u;
    for (int i = 0; i < count; ++i) {
        if (ranked[i].wdl != best) continue;
        if (winning && ranked[i].dtz < target) target = ranked[i].dtz;
        if (losing && ranked[i].dtz > target) target = ranked[i].dtz;
    }
    for (int i = 0; i < count; ++i) {
        if (ranked[i].wdl != best) continue;
        if ((winning || losing) && ranked[i].dtz != target) continue;
        out.keep[out.keepCount++] = ranked[i].move;
    }
    out.legalCount = count;
    out.result = resultOf(best);
    // A distance of 1 is a capture, a pawn move or a mate, and exact.
    out.atFiftyMoveEdge = rule50 != 0 && (best == TB_WIN || best == TB_LOSS) && target > 1 &&
                          target + rule50 == FIFTY_MOVE_LIMIT;
    return true;
}

#endif

// ---------------------------------------------------------------------------
// The tables at the root

void RootTables::setPath(const std::string& path, int probeLimit) {
    const TablebaseLoad load = loadTablebases(path, probeLimit);
    // A path of many bad folders is answered in one line.
    if (load.bad.size() == 1) {
        sendText("info string Syzygy: %s, passed over\n", load.bad[0].c_str());
    } else if (load.bad.size() > 1) {
        sendText("info string Syzygy: %s, passed over, and %lld more\n", load.bad[0].c_str(),
                 static_cast<long long>(load.bad.size() - 1));
    }
    if (path.empty()) {
        note.clear();
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "info string Syzygy: %d tables found (%d with distances), up to %d pieces\n",
                  load.wdlTables, load.dtzTables, load.largest);
    note = text;
}

std::string RootTables::takeNote() {
    std::string said;
    said.swap(note);
    return said;
}

void RootTables::probe(const Position& pos, int halfmoves, bool rule50, std::vector<Move>& searchMoves,
                       bool report) {
    known = false;
    atEdge = false;
    positionsRead = 0;
    if (tablebasesLargest() == 0) return;
    RootTableMoves ranked;
    if (!probeRoot(pos, halfmoves, rule50, ranked)) return;
    // Every legal move's position was read from the tables.
    positionsRead = ranked.legalCount;
    if (ranked.keepCount == 0) return;
    std::vector<Move> kept;
    for (int i = 0; i < ranked.keepCount; ++i) {
        const Move move = ranked.keep[i];
        const bool asked = searchMoves.empty() ||
                           std::any_of(searchMoves.begin(), searchMoves.end(), [move](Move m) { return sameMove(m, move); });
        if (asked) kept.push_back(move);
    }
    // searchmoves that the tables would all refuse are searched as given.
    if (kept.empty()) return;
    searchMoves = kept;
    known = true;
    result = ranked.result;
    atEdge = ranked.atFiftyMoveEdge;
    // At the edge the moves kept are the only ones that may win (that may
    // save the game), but the result may be the draw: 0 unless the search
    // finds the mate in time.
    verdictScore = atEdge ? 0 : tableScore(ranked.result, 0, rule50);
    if (!report) return;
    static const char* const names[] = {"loss", "loss spoilt by the fifty-move rule", "draw",
                                        "win spoilt by the fifty-move rule", "win"};
    const char* name = names[static_cast<int>(ranked.result)];
    if (atEdge) {
        name = ranked.result == TableResult::Win ? "win or draw on the fifty-move limit"
                                                 : "loss or draw on the fifty-move limit";
    }
    sendText("info string Syzygy: %s, %d of %d moves kept\n", name, ranked.keepCount, ranked.legalCount);
}

int RootTables::depthLimit(int depth) const {
    if (!known || atEdge) return depth;
    return depth == 0 || depth > TABLE_ROOT_DEPTH ? TABLE_ROOT_DEPTH : depth;
}

bool RootTables::showsMate(int plies, int halfmoves, bool rule50) const {
    if (!rule50) return true;
    const bool trueResult = result == TableResult::Win || result == TableResult::Loss;
    return trueResult && halfmoves + plies <= FIFTY_MOVE_PLIES;
}

