// SPDX-License-Identifier: GPL-3.0-or-later
// Polyglot books: the key against the format's test keys, the move field
// (castling as the king taking its rook, promotions), the choice between
// weighted entries, bad files, a book that polyglot itself made read back
// the way `polyglot dump-book` reads it, and the engine's answer from a book.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "book.h"
#include "engine_process.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"

namespace {

const std::string BOOK_DIR = std::string(VALCOR_TEST_DATA) + "/book";

// A FEN that is refused marks the test as failed but still returns the position: gtest's ASSERT
// macros cannot be used in a function that returns a value.
Position positionOf(const char* fen) {
    Position pos;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen;
    return pos;
}

Move legalMove(const Position& pos, const char* text) {
    Position copy = pos;
    const Move m = findCoordinateMove(copy, text);
    EXPECT_NE(m, NO_MOVE) << text;
    return m;
}

// A book image: entries of (key, move text field, weight), sorted as given.
struct RawEntry {
    u64 key;
    std::uint16_t move;
    std::uint16_t weight;
};
// Writes 16 bytes per row, high byte first: eight of key, two of move, two of weight and four zero
// bytes. Nothing is sorted here, so a test that needs a valid book must pass its rows in rising
// key order, and the unsorted case relies on being able not to.
std::vector<std::uint8_t> bookImage(const std::vector<RawEntry>& rows) {
    std::vector<std::uint8_t> bytes;
    for (const RawEntry& r : rows) {
        for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(r.key >> (8 * i)));
        bytes.push_back(static_cast<std::uint8_t>(r.move >> 8));
        bytes.push_back(static_cast<std::uint8_t>(r.move));
        bytes.push_back(static_cast<std::uint8_t>(r.weight >> 8));
        bytes.push_back(static_cast<std::uint8_t>(r.weight));
        for (int i = 0; i < 4; ++i) bytes.push_back(0);
    }
    return bytes;
}

// Packs the target square into bits 0-5, the origin into bits 6-11 and the promotion from bit 12
// up. For e2e4 the origin is 12 and the target 28, giving 28 + 12 * 64 = 796; a1a1 packs to 0. The
// text needs at least four characters; with exactly four, text[4] is the terminator and the
// promotion stays 0.
std::uint16_t codeOf(const char* text) {
    const int from = (text[0] - 'a') + 8 * (text[1] - '1');
    const int to = (text[2] - 'a') + 8 * (text[3] - '1');
    int promotion = 0;
    if (text[4] == 'n') promotion = 1;
    if (text[4] == 'b') promotion = 2;
    if (text[4] == 'r') promotion = 3;
    if (text[4] == 'q') promotion = 4;
    return static_cast<std::uint16_t>(to | (from << 6) | (promotion << 12));
}

}  // namespace

TEST(BookKey, MatchesTheFormatsTestKeys) {
    struct Case {
        const char* fen;
        u64 key;
    };
    // The en passant squares cover both situations: no pawn can take on e3 or d6, while the pawns
    // on e5 and b4 can take on f6 and c3. The castling rights shrink from all four to none along
    // the way.
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0x463b96181691fc9cull},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ull},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0ull},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4ull},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22a48b5a8e47ff78ull},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", 0x652a607ca3f242c1ull},
        {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4", 0x00fdd303c946bdd9ull},
        {"rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3", 0x3c8123ea7b067637ull},
        {"rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4", 0x5c3f9b829b279560ull},
    };
    for (const Case& c : cases) EXPECT_EQ(bookKey(positionOf(c.fen)), c.key) << c.fen;
}

TEST(BookKey, FollowsTheMovesPlayed) {
    // The keys of the test positions, reached by moves instead of read from FEN.
    Position pos = positionOf(START_FEN);
    // After moves[i] the key must be keys[i], so these six keys are rows two to seven of the table
    // in the previous test. They catch a key that depends on how the position was reached.
    const char* moves[] = {"e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"};
    const u64 keys[] = {0x823c9b50fd114196ull, 0x0756b94461c50fb0ull, 0x662fafb965db29d4ull,
                        0x22a48b5a8e47ff78ull, 0x652a607ca3f242c1ull, 0x00fdd303c946bdd9ull};
    for (int i = 0; i < 6; ++i) {
        // A move that fails stops the test, since every later key would be compared with the wrong
        // position.
        ASSERT_TRUE(playMoveText(pos, moves[i])) << moves[i];
        EXPECT_EQ(bookKey(pos), keys[i]) << moves[i];
    }
}

TEST(BookMoves, FieldsOfCastlingPromotionAndPlainMoves) {
    struct Case {
        const char* fen;
        const char* move;      // as the engine writes it
        const char* bookText;  // as the book writes it
    };
    // The four castlings are the rows where the two texts differ. The step e1f1 starts on the same
    // king square and must not be mistaken for one, and the promotions cover all four pieces, with
    // and without a capture.
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1h1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "e1a1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", "e8h8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "e8a8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", "e1f1"},
        {"8/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e7e8q"},
        {"8/4P1k1/8/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e7e8n"},
        {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8r", "e7d8r"},
        {"3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8b", "e7d8b"},
        {START_FEN, "g1f3", "g1f3"},
    };
    for (const Case& c : cases) {
        const Position pos = positionOf(c.fen);
        const Move m = legalMove(pos, c.move);
        // The engine's move is packed into the book's field first, then the field is turned back
        // into text, so the two conversions are checked apart from each other.
        EXPECT_EQ(bookMoveCode(m), codeOf(c.bookText)) << c.move;
        EXPECT_EQ(bookMoveText(codeOf(c.bookText)), c.bookText);
        // And back: a book holding that field offers exactly that move.
        OpeningBook book;
        // The weight 7 only has to come back unchanged from the probe below.
        const std::vector<std::uint8_t> image = bookImage({{bookKey(pos), codeOf(c.bookText), 7}});
        ASSERT_EQ(book.loadBytes(image.data(), image.size()), BookStatus::Ok);
        BookMove found[MAX_BOOK_MOVES];
        ASSERT_EQ(book.probe(pos, found, MAX_BOOK_MOVES), 1) << c.move;
        EXPECT_TRUE(sameMove(found[0].move, m)) << c.move;
        EXPECT_EQ(found[0].weight, 7);
    }
}

TEST(BookMoves, EntriesThatNameNoLegalMoveArePassedOver) {
    const Position pos = positionOf(START_FEN);
    // The entries at key - 1 and key + 1 keep the image in rising order and sit right against the
    // wanted run, so a probe that starts too early or stops too late would return a move too many.
    const u64 key = bookKey(pos);
    // e1h1 is no castling here (the way is not free), e2e5 no move, a1a1 a deleted entry.
    const std::vector<std::uint8_t> image = bookImage({{key - 1, codeOf("e2e4"), 5},
                                                       {key, codeOf("e1h1"), 9},
                                                       {key, codeOf("e2e5"), 9},
                                                       {key, 0, 9},
                                                       {key, codeOf("d2d4"), 3},
                                                       {key + 1, codeOf("c2c4"), 5}});
    OpeningBook book;
    ASSERT_EQ(book.loadBytes(image.data(), image.size()), BookStatus::Ok);
    BookMove found[MAX_BOOK_MOVES];
    std::uint16_t illegal = 0;
    // Only d2d4 survives. Two entries name a real but impossible move, and the one reported
    // through the last argument is the earlier, e1h1, not e2e5 after it.
    ASSERT_EQ(book.probe(pos, found, MAX_BOOK_MOVES, &illegal), 1);
    EXPECT_EQ(std::string(moveToText(found[0].move)), "d2d4");
    EXPECT_EQ(illegal, codeOf("e1h1"));
}

TEST(BookChoice, HeaviestOrWeightedAndNeverWeightZero) {
    const Position pos = positionOf(START_FEN);
    // The list is built by hand so that it has two equal heaviest moves and one of weight 0
    // between moves that may be chosen.
    const BookMove moves[] = {{legalMove(pos, "e2e4"), codeOf("e2e4"), 3},
                              {legalMove(pos, "d2d4"), codeOf("d2d4"), 5},
                              {legalMove(pos, "c2c4"), codeOf("c2c4"), 0},
                              {legalMove(pos, "g1f3"), codeOf("g1f3"), 5}};
    // 3 + 5 + 0 + 5 = 13, the range that the rolls below are spread over.
    EXPECT_EQ(bookWeightSum(moves, 4), 13u);
    // Without variety: the heaviest, the first of equals, whatever the roll.
    EXPECT_TRUE(sameMove(chooseBookMove(moves, 4, false, 12), moves[1].move));
    // With variety each roll in [0, 13) maps to one move by its share.
    struct Roll {
        std::uint64_t roll;
        int index;
    };
    // The weights cut the range into 0-2 for e2e4, 3-7 for d2d4 and 8-12 for g1f3; c2c4 has weight
    // 0 and gets no roll. The pairs test both ends of each share. A roll beyond the sum wraps
    // round: 13 counts as 0, and 16 as 3.
    const Roll rolls[] = {{0, 0}, {2, 0}, {3, 1}, {7, 1}, {8, 3}, {12, 3}, {13, 0}, {16, 1}};
    for (const Roll& r : rolls) {
        EXPECT_TRUE(sameMove(chooseBookMove(moves, 4, true, r.roll), moves[r.index].move)) << r.roll;
    }
    const BookMove zero[] = {{legalMove(pos, "c2c4"), codeOf("c2c4"), 0}};
    // When no move has any weight there is nothing to choose, with or without variety, and an
    // empty list gives the same answer.
    EXPECT_EQ(chooseBookMove(zero, 1, false, 0), NO_MOVE);
    EXPECT_EQ(chooseBookMove(zero, 1, true, 0), NO_MOVE);
    EXPECT_EQ(chooseBookMove(moves, 0, true, 0), NO_MOVE);
}

// A folder of the test's own (ctest runs the tests side by side), removed
// with what it holds at the end of the test.
struct ScratchFolder {
    std::string path;
    ScratchFolder() : path(::testing::TempDir() + "valcor-book-XXXXXX") {
        if (!mkdtemp(&path[0])) ADD_FAILURE() << "no folder " << path;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A book of count entries of rising keys, a move each; checked in samples
// once it has more than 1024 runs of 256 entries.
std::vector<RawEntry> risingEntries(std::size_t count) {
    std::vector<RawEntry> rows(count);
    const u64 step = ~0ull / (count + 1);
    for (std::size_t i = 0; i < count; ++i) rows[i] = {step * (i + 1), codeOf("e2e4"), 1};
    return rows;
}
constexpr std::size_t LARGE_BOOK_ENTRIES = 300000;

TEST(BookFiles, BadFilesAreRefusedWhole) {
    const ScratchFolder scratch;
    const std::string& folder = scratch.path;
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return writeFile(folder + "/" + name, bytes);
    };
    const std::vector<std::uint8_t> good = bookImage({{1, codeOf("e2e4"), 1}, {2, codeOf("e2e4"), 1}});
    std::vector<std::uint8_t> truncated = good;
    truncated.pop_back();
    const std::string text = "this is no book at all, but it is 48 bytes long.";
    const std::string fifo = folder + "/fifo.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // More entries of one key than any position has moves: a file of zeros
    // is one, and a long one never reaches the check of its last key.
    std::vector<RawEntry> crowd(BOOK_MOST_ENTRIES_OF_A_KEY + 1, RawEntry{5, codeOf("e2e4"), 1});
    crowd.push_back({6, codeOf("d2d4"), 1});
    std::vector<RawEntry> notQuiteCrowded(BOOK_MOST_ENTRIES_OF_A_KEY, RawEntry{5, codeOf("e2e4"), 1});
    // Large books, checked in samples that take in the first and the last entries.
    std::vector<RawEntry> large = risingEntries(LARGE_BOOK_ENTRIES);
    std::vector<RawEntry> reversed(large.rbegin(), large.rend());
    std::vector<RawEntry> unsortedAtTheEnd = large;
    std::swap(unsortedAtTheEnd[LARGE_BOOK_ENTRIES - 1], unsortedAtTheEnd[LARGE_BOOK_ENTRIES - 2]);
    struct Case {
        std::string path;
        BookStatus status;
    };
    const Case cases[] = {
        {folder + "/no-such-book.bin", BookStatus::Missing},
        {folder, BookStatus::NotAFile},
        {fifo, BookStatus::NotAFile},
        {"/dev/zero", BookStatus::NotAFile},
        {write("empty.bin", {}), BookStatus::Empty},
        {write("truncated.bin", truncated), BookStatus::Truncated},
        {write("unsorted.bin", bookImage({{2, codeOf("e2e4"), 1}, {1, codeOf("e2e4"), 1}})), BookStatus::Unsorted},
        {write("text.bin", std::vector<std::uint8_t>(text.begin(), text.end())), BookStatus::Unsorted},
        {write("zeros.bin", std::vector<std::uint8_t>(1 << 20, 0)), BookStatus::Crowded},
        {write("few-zeros.bin", std::vector<std::uint8_t>(3 * BOOK_ENTRY_BYTES, 0)), BookStatus::Blank},
        {write("crowded.bin", bookImage(crowd)), BookStatus::Crowded},
        {write("reversed.bin", bookImage(reversed)), BookStatus::Unsorted},
        {write("unsorted-at-the-end.bin", bookImage(unsortedAtTheEnd)), BookStatus::Unsorted},
        {write("good.bin", good), BookStatus::Ok},
        {write("not-quite-crowded.bin", bookImage(notQuiteCrowded)), BookStatus::Ok},
        {write("large.bin", bookImage(large)), BookStatus::Ok},
    };
    for (const Case& c : cases) {
        OpeningBook book;
        EXPECT_EQ(book.load(c.path), c.status) << c.path;
        EXPECT_EQ(book.loaded(), c.status == BookStatus::Ok) << c.path;
        BookMove found[MAX_BOOK_MOVES];
        EXPECT_EQ(book.probe(positionOf(START_FEN), found, MAX_BOOK_MOVES), 0);
    }
}

// The book stays on disk and each probe halves the file's range by key: a
// position at any place of a large book is found, and the first and last
// keys too.
TEST(BookFiles, ALargeBookIsProbedInTheFile) {
    const Position start = positionOf(START_FEN);
    const u64 key = bookKey(start);
    std::vector<RawEntry> rows = risingEntries(LARGE_BOOK_ENTRIES);
    std::size_t at = 0;
    while (at < rows.size() && rows[at].key < key) ++at;
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at),
                {{key, codeOf("b1a3"), 2}, {key, codeOf("g2g3"), 7}, {key, codeOf("e2e5"), 9}});
    const ScratchFolder scratch;
    const std::string path = writeFile(scratch.path + "/large.bin", bookImage(rows));
    OpeningBook book;
    ASSERT_EQ(book.load(path), BookStatus::Ok);
    EXPECT_EQ(book.entryCount(), rows.size());
    BookMove found[MAX_BOOK_MOVES];
    std::uint16_t illegal = 0;
    ASSERT_EQ(book.probe(start, found, MAX_BOOK_MOVES, &illegal), 2);
    EXPECT_EQ(std::string(moveToText(found[0].move)), "b1a3");
    EXPECT_EQ(std::string(moveToText(found[1].move)), "g2g3");
    EXPECT_EQ(illegal, codeOf("e2e5"));
    EXPECT_TRUE(sameMove(chooseBookMove(found, 2, false, 0), found[1].move));
    // The same bytes from memory answer alike.
    const std::vector<std::uint8_t> image = bookImage(rows);
    OpeningBook inMemory;
    ASSERT_EQ(inMemory.loadBytes(image.data(), image.size()), BookStatus::Ok);
    ASSERT_EQ(inMemory.probe(start, found, MAX_BOOK_MOVES), 2);
    EXPECT_EQ(std::string(moveToText(found[1].move)), "g2g3");
}

namespace {

// The legal move that a SAN word names (Nbd7, exd5, O-O-O, e8=Q+), or NO_MOVE.
Move moveOfSan(Position& pos, std::string san) {
    while (!san.empty() && (san.back() == '+' || san.back() == '#')) san.pop_back();
    MoveList list;
    generateMoves(pos, list);
    if (san == "O-O" || san == "O-O-O") {
        const std::string text = std::string(pos.side == WHITE ? "e1" : "e8") + (san == "O-O" ? "g" : "c") +
                                 (pos.side == WHITE ? "1" : "8");
        return findCoordinateMove(pos, text.c_str());
    }
    int kind = PAWN;
    const std::string pieces = "NBRQK";
    if (pieces.find(san[0]) != std::string::npos) {
        kind = KNIGHT + static_cast<int>(pieces.find(san[0]));
        san.erase(0, 1);
    }
    int promotion = NO_PIECE;
    const std::size_t eq = san.find('=');
    if (eq != std::string::npos) {
        promotion = KNIGHT + static_cast<int>(pieces.find(san[eq + 1]));
        san.erase(eq);
    }
    std::string hint;
    for (char c : san)
        if (c != 'x') hint += c;
    const int to = (hint[hint.size() - 2] - 'a') + 8 * (hint[hint.size() - 1] - '1');
    hint.erase(hint.size() - 2);
    Move found = NO_MOVE;
    for (int i = 0; i < list.count; ++i) {
        const Move m = list.moves[i];
        if (movePiece(m) != kind || moveTextTarget(m, false) != to || movePromotion(m) != promotion) continue;
        if (moveIsRookCastling(m)) continue;
        bool fits = true;
        for (char c : hint) {
            if (c >= 'a' && c <= 'h' && fileOf(moveFrom(m)) != c - 'a') fits = false;
            if (c >= '1' && c <= '8' && rankOf(moveFrom(m)) != c - '1') fits = false;
        }
        if (fits && pos.isLegal(m)) found = m;
    }
    return found;
}

}  // namespace

// polyglot dump-book lists the lines of the book with the share of each of
// one side's moves (its weight over the position's sum, rounded to whole percent);
// the book as this reader reads it must give the same move the same share.
TEST(BookFiles, ReadsAPolyglotBookAsPolyglotDumpsIt) {
    OpeningBook book;
    ASSERT_EQ(book.load(BOOK_DIR + "/small.bin"), BookStatus::Ok);
    int positions = 0;
    for (const char* dump : {"small-white.txt", "small-black.txt"}) {
        // The seventh character of the file name is the first letter of the colour, w or b.
        const int dumped = dump[6] == 'w' ? WHITE : BLACK;
        std::ifstream in(BOOK_DIR + "/" + dump);
        ASSERT_TRUE(in) << dump;
        std::string line;
        while (std::getline(in, line)) {
            // The moves follow the first colon, so lines without one are skipped, and so is a
            // heading that starts with "Dump".
            if (line.find(':') == std::string::npos || line.rfind("Dump", 0) == 0) continue;
            std::istringstream words(line.substr(line.find(':') + 1));
            Position pos = positionOf(START_FEN);
            std::string word;
            while (words >> word) {
                if (word.back() == '.') continue;  // move number
                std::string san = word;
                int percent = -1;
                const std::size_t brace = san.find('{');
                if (brace != std::string::npos) {
                    // stoi stops at the first character that is no digit, so a word such as
                    // d4{33%} gives 33 and leaves d4. Without a brace percent stays -1, which the
                    // check below refuses for the dumped side's moves.
                    percent = std::stoi(san.substr(brace + 1));
                    san.erase(brace);
                }
                const Move m = moveOfSan(pos, san);
                ASSERT_NE(m, NO_MOVE) << san << " in " << line;
                // Only the dumped side's moves carry a share. The opponent's moves are just
                // played, to reach the next position.
                if (pos.side == dumped) {
                    ASSERT_GE(percent, 0) << word;
                    BookMove found[MAX_BOOK_MOVES];
                    const int count = book.probe(pos, found, MAX_BOOK_MOVES);
                    const std::uint64_t sum = bookWeightSum(found, count);
                    // A move that the probe does not offer leaves -1, which can never equal the
                    // dumped percentage.
                    int share = -1;
                    for (int i = 0; i < count; ++i) {
                        // Integer form of 100 * weight / sum rounded to the nearest, halves
                        // upwards: weight 2 of 3 gives (400 + 3) / 6 = 67, and 1 of 3 gives (200 +
                        // 3) / 6 = 33.
                        if (sameMove(found[i].move, m)) share = static_cast<int>((found[i].weight * 200 + sum) / (2 * sum));
                    }
                    EXPECT_EQ(share, percent) << san << " in " << line;
                    ++positions;
                }
                // Played only after the comparison, because the probe needs the position in which
                // the move was chosen.
                pos.makeMove(m);
            }
        }
    }
    // Keeps the test from passing when the dumps yield few or no moves to compare. Each line
    // starts again from the first move, so a position shared by several lines counts once for
    // each.
    EXPECT_GE(positions, 50);
}

// The engine answers from the book at once, and searches once out of it or
// under "go infinite".
TEST(BookEngine, AnswersFromTheBookAndSearchesOutOfIt) {
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("setoption name OwnBook value true");
    engine.sendLine("setoption name Book File value " + BOOK_DIR + "/small.bin");
    engine.sendLine("position startpos moves e2e4 e7e6");
    engine.sendLine("go wtime 10000 btime 10000");
    std::vector<std::string> lines = engine.readUntil("bestmove");
    ASSERT_GE(lines.size(), 2u) << engine.tail();
    // The announcement must come directly before the final line; the size check above makes the
    // index valid.
    EXPECT_EQ(lines[lines.size() - 2], "info string book move d2d4");
    EXPECT_EQ(lines.back(), "bestmove d2d4");
    // Out of book: a search.
    engine.sendLine("position startpos moves h2h4");
    engine.sendLine("go depth 2");
    lines = engine.readUntil("bestmove");
    ASSERT_GE(lines.size(), 2u);
    // A first line with "info depth 1" shows that the search ran from its first iteration instead
    // of a book move being played.
    EXPECT_EQ(lines.front().rfind("info depth 1", 0), 0u) << lines.front();
    // Analysis ignores the book.
    engine.sendLine("position startpos moves e2e4 e7e6");
    engine.sendLine("go infinite");
    // "go infinite" runs until it is told to stop, so without this line the wait for "bestmove"
    // would not end.
    engine.sendLine("stop");
    lines = engine.readUntil("bestmove");
    for (const std::string& l : lines) EXPECT_EQ(l.find("book move"), std::string::npos) << l;
    // A book that cannot be read: one line, then the search as always.
    engine.sendLine("setoption name Book File value " + BOOK_DIR + "/small.pgn");
    // The answer to "isready" closes off the output of the option, so the error line can be
    // counted here: exactly one line before "readyok". It also keeps that line out of what the
    // next search is checked for.
    engine.sendLine("isready");
    lines = engine.readUntil("readyok");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("info string book ", 0), 0u) << lines[0];
    engine.sendLine("position startpos");
    engine.sendLine("go depth 1");
    lines = engine.readUntil("bestmove");
    EXPECT_EQ(lines.front().rfind("info depth 1", 0), 0u) << lines.front();
    EXPECT_EQ(engine.finish(ENGINE_PATIENCE_MS), 0);
}

namespace {

// How long an answer may take before the engine counts as hanging: far
// beyond any answer's time, and short of the suite's own patience.
constexpr int HANG_MS = 20000;

// An address space limit keeps a reader that takes a device whole from
// taking the machine's memory with it; the sanitizers' own reservations do
// not fit under one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char* const MEMORY_GUARD = nullptr;
#else
const char* const MEMORY_GUARD = "ulimit -v 3000000";
#endif

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The last info line with a score before "bestmove", as match managers read it.
std::string lastScoredLine(const std::vector<std::string>& lines) {
    std::string found;
    for (const std::string& l : lines) {
        if (startsWith(l, "info ") && !startsWith(l, "info string") && l.find(" score ") != std::string::npos) found = l;
    }
    return found;
}

// The kilobytes of a /proc/PID/status field, -1 when there is none.
long long statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (startsWith(line, field + ":")) return std::atoll(line.c_str() + field.size() + 1);
    }
    return -1;
}

}  // namespace

// Whatever the Book File names, "setoption" returns at once with one line
// that says why it is no book, and the engine goes on answering: a FIFO is
// neither opened for good nor waited on, a device never read, a large
// file of zeros refused from its first entries.
TEST(BookEngine, AFileThatIsNoBookGetsOneLineAndTheEngineAnswers) {
    const ScratchFolder scratch;
    const std::string fifo = scratch.path + "/fifo.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zeros = scratch.path + "/zeros.bin";
    {
        std::ofstream out(zeros, std::ios::binary);
    }
    // A gigabyte of zeros that takes no room on the disk.
    std::filesystem::resize_file(zeros, 1ull << 30);
    std::vector<std::uint8_t> odd = bookImage({{1, codeOf("e2e4"), 1}});
    odd.push_back(0);
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {scratch.path, "is not a regular file"},
        {zeros, "is no Polyglot book (one key has more entries than a position has moves)"},
        {writeFile(scratch.path + "/odd.bin", odd), "is truncated (its size is no multiple of 16 bytes)"},
        {writeFile(scratch.path + "/unsorted.bin", bookImage({{2, codeOf("e2e4"), 1}, {1, codeOf("e2e4"), 1}})),
         "is no Polyglot book (its keys are not in order)"},
    };
    for (const Case& c : cases) {
        EngineProcess engine(VALCOR_BINARY, {}, MEMORY_GUARD);
        ASSERT_TRUE(engine.started());
        engine.sendLine("setoption name OwnBook value true");
        engine.sendLine("setoption name Book File value " + c.path);
        engine.sendLine("isready");
        const std::vector<std::string> lines = engine.readUntil("readyok", HANG_MS);
        if (lines.size() != 2u) {
            ADD_FAILURE() << c.path << ": no single line and readyok\n" << engine.tail();
            continue;
        }
        EXPECT_EQ(lines[0], "info string book " + c.path + " " + c.why + ", playing without it");
        EXPECT_EQ(lines[1], "readyok") << c.path;
        engine.sendLine("position startpos");
        engine.sendLine("go depth 1");
        EXPECT_TRUE(startsWith(engine.readUntil("bestmove", HANG_MS).back(), "bestmove ")) << c.path;
        engine.sendLine("quit");
        EXPECT_EQ(engine.waitExit(HANG_MS), 0) << c.path;
    }
}

// A book of 32 MB stays on the disk: taking it costs the engine no more
// memory than a few pages, and its moves are played from the file.
TEST(BookEngine, ALargeBookTakesNoMemory) {
    const Position start = positionOf(START_FEN);
    const u64 key = bookKey(start);
    const std::size_t count = (32u << 20) / BOOK_ENTRY_BYTES;
    std::vector<RawEntry> rows = risingEntries(count);
    std::size_t at = 0;
    while (at < rows.size() && rows[at].key < key) ++at;
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), RawEntry{key, codeOf("b1a3"), 1});
    const ScratchFolder scratch;
    const std::string path = writeFile(scratch.path + "/large.bin", bookImage(rows));
    rows.clear();
    rows.shrink_to_fit();
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("isready");
    ASSERT_EQ(engine.readUntil("readyok").back(), "readyok");
    const long long before = statusKilobytes(engine.processId(), "VmHWM");
    if (before < 0) GTEST_SKIP() << "no /proc";
    engine.sendLine("setoption name OwnBook value true");
    engine.sendLine("setoption name Book File value " + path);
    engine.sendLine("isready");
    ASSERT_EQ(engine.readUntil("readyok"), std::vector<std::string>{"readyok"});
    engine.sendLine("position startpos");
    engine.sendLine("go wtime 10000 btime 10000");
    EXPECT_EQ(engine.readUntil("bestmove").back(), "bestmove b1a3");
    // The peak, so that a book read whole and then let go is seen as well.
    const long long after = statusKilobytes(engine.processId(), "VmHWM");
    EXPECT_LT(after - before, 8 * 1024) << before << " kB before the book, " << after << " kB after";
    engine.sendLine("quit");
    EXPECT_EQ(engine.waitExit(), 0);
}

// A book move is announced with a score and a line that begins with it, as a
// searched move is, under any limit of "go" and with several threads; the
// move is the one the book gives.
TEST(BookEngine, ABookMoveComesWithAScore) {
    struct Case {
        const char* threads;
        const char* limit;
    };
    const Case cases[] = {{"1", "wtime 10000 btime 10000"}, {"1", "movetime 1"}, {"1", "depth 1"},
                          {"1", "wtime 30 btime 30"},       {"2", "wtime 10000 btime 10000"}};
    for (const Case& c : cases) {
        EngineProcess engine(VALCOR_BINARY);
        ASSERT_TRUE(engine.started());
        engine.sendLine(std::string("setoption name Threads value ") + c.threads);
        engine.sendLine("setoption name OwnBook value true");
        engine.sendLine("setoption name Book File value " + BOOK_DIR + "/small.bin");
        engine.sendLine("position startpos moves e2e4 e7e6");
        engine.sendLine(std::string("go ") + c.limit);
        const std::vector<std::string> lines = engine.readUntil("bestmove");
        const std::string what = std::string(c.limit) + ", threads " + c.threads;
        ASSERT_GE(lines.size(), 3u) << what << "\n" << engine.tail();
        EXPECT_EQ(lines.back(), "bestmove d2d4") << what;
        EXPECT_EQ(lines[lines.size() - 2], "info string book move d2d4") << what;
        const std::string scored = lastScoredLine(lines);
        EXPECT_NE(scored.find(" score cp "), std::string::npos) << what << ": " << scored;
        const std::size_t pv = scored.find(" pv ");
        ASSERT_NE(pv, std::string::npos) << what << ": " << scored;
        EXPECT_TRUE(startsWith(scored.substr(pv + 4), "d2d4")) << what << ": " << scored;
        EXPECT_EQ(engine.finish(ENGINE_PATIENCE_MS), 0) << what;
    }
}
