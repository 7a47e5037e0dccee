// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy tables (built only with libfathom): the table's result for a
// position, the root moves kept, a path with bad or damaged files in it,
// the folders of a path, the link folders, and the engine's answer with
// tables. The expected results are those of the `fathom` command over the
// same tables (tests/data/syzygy).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine_process.h"
#include "movepick.h"
#include "position.h"
#include "tablebase.h"
#include "tablefile.h"

namespace {

namespace fs = std::filesystem;

const std::string TABLES = std::string(VALCOR_TEST_DATA) + "/syzygy";
// The tables there: WDL and DTZ files alike.
constexpr int FIXTURE_TABLES = 7;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// An empty folder of this name under the test's temporary folder.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::path(::testing::TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The system's temporary folder seen as another for the life of the
// object, by this process and the engines it starts.
class TemporaryFolderAs {
public:
    explicit TemporaryFolderAs(const fs::path& folder) {
        if (const char* before = std::getenv("TMPDIR")) saved = before, hadOne = true;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAs() {
        if (hadOne) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    std::string saved;
    bool hadOne = false;
};

// The link folders in a folder whose names start so.
std::vector<std::string> namesStarting(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

Position positionOf(const char* fen) {
    Position pos;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen;
    return pos;
}

class SyzygyTables : public ::testing::Test {
protected:
    void SetUp() override {
        const TablebaseLoad load = loadTablebases(TABLES);
        ASSERT_EQ(load.wdlTables, FIXTURE_TABLES);
        ASSERT_EQ(load.dtzTables, FIXTURE_TABLES);
        ASSERT_EQ(load.largest, 4);
        ASSERT_TRUE(load.bad.empty());
    }
    void TearDown() override { loadTablebases(""); }
};

}  // namespace

TEST_F(SyzygyTables, ResultsOfPositionsAgreeWithFathom) {
    struct Case {
        const char* fen;
        TableResult result;
    };
    const Case cases[] = {
        {"8/8/8/8/8/8/1Q6/K6k w - - 0 1", TableResult::Win},
        {"8/8/8/8/8/1k6/8/KQ6 b - - 0 1", TableResult::Loss},
        {"8/8/8/4k3/8/8/8/KR6 b - - 0 1", TableResult::Loss},
        {"8/8/8/8/8/8/4P3/4K2k w - - 0 1", TableResult::Win},
        {"8/8/8/8/8/k7/4P3/4K3 b - - 0 1", TableResult::Loss},
        {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", TableResult::Draw},       // stalemate
        {"8/8/3k4/8/3r4/8/3R4/3K4 w - - 0 1", TableResult::Win},      // the rook hangs
        {"8/8/3k4/3r4/8/8/3R4/4K3 w - - 0 1", TableResult::Draw},
        {"8/8/8/8/8/8/7R/k1K5 b - - 0 1", TableResult::Draw},         // stalemate
        {"8/8/8/3k4/8/8/8/1B2K3 w - - 0 1", TableResult::Draw},
        {"8/8/8/3k4/8/8/8/1N2K3 b - - 0 1", TableResult::Draw},
    };
    for (const Case& c : cases) EXPECT_EQ(probeWdl(positionOf(c.fen)), c.result) << c.fen;
    // Five pieces are beyond these tables.
    EXPECT_EQ(probeWdl(positionOf("8/8/3k4/3r4/8/8/3R4/3QK3 w - - 0 1")), TableResult::Failed);
}

TEST_F(SyzygyTables, RootKeepsTheMovesThatKeepTheResult) {
    struct Case {
        const char* fen;
        int halfmoves;
        TableResult result;
        // Every kept move is one of these (fathom's moves of the result),
        // and when exact is set the kept moves are exactly these.
        std::vector<std::string> allowed;
        bool exact;
    };
    const Case cases[] = {
        {"8/8/3k4/8/3r4/8/3R4/3K4 w - - 0 1", 0, TableResult::Win, {"d2d4"}, true},
        {"8/8/3k4/3r4/8/8/3R4/4K3 w - - 0 1", 0, TableResult::Draw,
         {"e1d1", "e1e2", "d2d1", "d2a2", "d2b2", "d2c2", "d2e2", "d2f2", "d2g2", "d2h2", "d2d5"}, true},
        {"8/8/8/8/8/8/1Q6/K6k w - - 0 1", 0, TableResult::Win,
         {"a1b1", "a1a2", "b2b1", "b2c1", "b2a2", "b2c2", "b2d2", "b2e2", "b2a3", "b2b3", "b2c3",
          "b2b4", "b2d4", "b2b5", "b2e5", "b2b6", "b2f6", "b2b7", "b2g7", "b2b8", "b2h8"}, false},
        // Near the fifty-move limit the rook's win is out of reach.
        {"8/8/8/4k3/8/8/8/KR6 w - - 90 1", 90, TableResult::CursedWin, {}, false},
        {"8/8/8/8/8/8/4P3/4K2k w - - 0 1", 0, TableResult::Win, {"e1d1", "e1f1", "e1d2", "e1f2", "e2e3", "e2e4"}, false},
    };
    for (const Case& c : cases) {
        const Position pos = positionOf(c.fen);
        RootTableMoves ranked;
        ASSERT_TRUE(probeRoot(pos, c.halfmoves, true, ranked)) << c.fen;
        EXPECT_EQ(ranked.result, c.result) << c.fen;
        ASSERT_GT(ranked.keepCount, 0) << c.fen;
        std::set<std::string> kept;
        for (int i = 0; i < ranked.keepCount; ++i) kept.insert(moveToText(ranked.keep[i]));
        if (c.allowed.empty()) continue;
        const std::set<std::string> allowed(c.allowed.begin(), c.allowed.end());
        for (const std::string& m : kept) EXPECT_TRUE(allowed.count(m)) << m << " in " << c.fen;
        if (c.exact) {
            EXPECT_EQ(kept, allowed) << c.fen;
        }
    }
    // A win goes the shortest way to the next capture or pawn move: fewer
    // moves are kept than win.
    RootTableMoves ranked;
    ASSERT_TRUE(probeRoot(positionOf("8/8/8/4k3/8/8/8/KR6 w - - 0 1"), 0, true, ranked));
    EXPECT_EQ(ranked.result, TableResult::Win);
    EXPECT_LT(ranked.keepCount, ranked.legalCount);
    // Beyond the tables, or with castling rights, nothing is said.
    EXPECT_FALSE(probeRoot(positionOf("8/8/3k4/3r4/8/8/3R4/3QK3 w - - 0 1"), 0, true, ranked));
    EXPECT_FALSE(probeRoot(positionOf("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"), 0, true, ranked));
}

TEST_F(SyzygyTables, ScoresStayBelowMatesAndFollowTheFiftyMoveRule) {
    struct Case {
        TableResult result;
        bool rule50;
        int score;
    };
    const Case cases[] = {
        {TableResult::Win, true, TABLE_WIN_SCORE - 3},  {TableResult::Loss, true, 3 - TABLE_WIN_SCORE},
        {TableResult::CursedWin, true, 1},              {TableResult::BlessedLoss, true, -1},
        {TableResult::CursedWin, false, TABLE_WIN_SCORE - 3}, {TableResult::BlessedLoss, false, 3 - TABLE_WIN_SCORE},
        {TableResult::Draw, true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tableScore(c.result, 3, c.rule50), c.score);
}

// Files that are not tables, or not whole, never reach the library: each is
// named and passed over, the good ones load.
TEST(TableFiles, BadFilesArePassedOver) {
    const fs::path folder = fs::path(::testing::TempDir()) / "valcor-bad-tables";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(TABLES + "/KRvK.rtbw", folder / "KRvK.rtbw");
    fs::copy_file(TABLES + "/KRvK.rtbz", folder / "KRvK.rtbz");
    const std::string dtz = contents(TABLES + "/KQvK.rtbz");
    const std::string wdl = contents(TABLES + "/KQvK.rtbw");
    write(folder / "KQvK.rtbw", "");                                        // empty
    write(folder / "KQvK.rtbz", dtz.substr(0, dtz.size() - 64 * 3 - 5));    // truncated
    write(folder / "KPvK.rtbw", std::string(208, 'x'));                     // right size, no table
    write(folder / "KPvK.rtbz", wdl);                                       // the other kind's file
    fs::create_directories(folder / "KBvK.rtbw");                           // a folder
    write(folder / "notes.txt", "not a table name");
    const std::string path = folder.string() + ":" + (folder / "missing").string();
    const TablebaseLoad load = loadTablebases(path);
    EXPECT_EQ(load.wdlTables, 1);
    EXPECT_EQ(load.dtzTables, 1);
    EXPECT_EQ(load.largest, 3);
    EXPECT_EQ(load.bad.size(), 6u);
    for (const char* name : {"KQvK.rtbw", "KQvK.rtbz", "KPvK.rtbw", "KPvK.rtbz", "KBvK.rtbw", "missing"}) {
        EXPECT_TRUE(std::any_of(load.bad.begin(), load.bad.end(),
                                [&](const std::string& b) { return b.find(name) != std::string::npos; }))
            << name;
    }
    EXPECT_EQ(probeWdl(positionOf("8/8/8/4k3/8/8/8/KR6 b - - 0 1")), TableResult::Loss);
    EXPECT_EQ(probeWdl(positionOf("8/8/8/8/8/8/1Q6/K6k w - - 0 1")), TableResult::Failed);
    loadTablebases("");
    EXPECT_EQ(tablebasesLargest(), 0);
    EXPECT_EQ(tablebasePieces, 0);
    fs::remove_all(folder);
}

// Damaged files whose size the library's own test lets through (64 k + 16
// bytes) and that crash it: cut short, a real header before random bytes,
// zeros over a part header, the symbol tree or the index. Each is named
// and passed over; every other table of the folder loads.
TEST(TableFiles, DamagedFilesArePassedOverTheOthersLoad) {
    enum class Damage { Cut, RandomBody, Zeros };
    struct Case {
        const char* file;
        Damage damage;
        std::size_t at;      // Cut: the length kept; RandomBody: the seed; Zeros: the first byte
        std::size_t count;   // Zeros: how many
    };
    const Case cases[] = {
        {"KRvK.rtbz", Damage::Cut, 64 * 60 + 16, 0},
        {"KRvK.rtbz", Damage::Cut, 7632 - 64, 0},
        {"KRvK.rtbw", Damage::Cut, 144, 0},
        {"KQvK.rtbz", Damage::Cut, 64 * 10 + 16, 0},
        {"KPvK.rtbw", Damage::Cut, 64 * 61 + 16, 0},
        {"KRvKR.rtbw", Damage::Cut, 64 * 100 + 16, 0},
        {"KBNvK.rtbz", Damage::Cut, 64 * 7000 + 16, 0},
        {"KRvK.rtbw", Damage::RandomBody, 1, 0},
        {"KRvK.rtbz", Damage::RandomBody, 2, 0},
        {"KQvK.rtbw", Damage::RandomBody, 3, 0},
        {"KPvK.rtbz", Damage::RandomBody, 4, 0},
        {"KRvKR.rtbw", Damage::RandomBody, 5, 0},
        {"KBNvK.rtbw", Damage::RandomBody, 6, 0},
        {"KRvK.rtbw", Damage::Zeros, 18, 49},    // a part header
        {"KRvK.rtbw", Damage::Zeros, 43, 28},    // the symbol tree
        {"KQvK.rtbz", Damage::Zeros, 300, 667},  // the index
    };
    const fs::path folder = freshFolder("valcor-damaged-tables");
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        for (const auto& entry : fs::directory_iterator(TABLES)) {
            if (entry.path().filename() != c.file) fs::copy_file(entry.path(), folder / entry.path().filename());
        }
        std::string bytes = contents(fs::path(TABLES) / c.file);
        switch (c.damage) {
        case Damage::Cut: bytes.resize(c.at); break;
        case Damage::RandomBody: {
            std::mt19937 random(static_cast<unsigned>(c.at));
            for (std::size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
            break;
        }
        case Damage::Zeros: std::fill(bytes.begin() + c.at, bytes.begin() + c.at + c.count, '\0'); break;
        }
        const fs::path damaged = folder / c.file;
        write(damaged, bytes);
        const std::string where = std::string(c.file) + " damaged in case " + std::to_string(&c - cases);
        EXPECT_FALSE(tableFileFault(damaged.string(), damaged.stem().string(), damaged.extension() == ".rtbw").empty())
            << where;
        const TablebaseLoad load = loadTablebases(folder.string());
        ASSERT_EQ(load.bad.size(), 1u) << where;
        EXPECT_NE(load.bad[0].find(damaged.string()), std::string::npos) << load.bad[0];
        EXPECT_EQ(load.wdlTables + load.dtzTables, 2 * FIXTURE_TABLES - 1) << where;
        // A table that is whole answers.
        const char* other = std::string(c.file).rfind("KRvK.", 0) == 0 ? "8/8/8/8/8/8/1Q6/K6k w - - 0 1"
                                                                       : "8/8/8/4k3/8/8/8/KR6 w - - 0 1";
        EXPECT_EQ(probeWdl(positionOf(other)), TableResult::Win) << where;
    }
    loadTablebases("");
    fs::remove_all(folder);
}

// Every file of the fixture passes the checks, and their verdicts are of
// the file, not of its name.
TEST(TableFiles, WholeFilesPass) {
    for (const auto& entry : fs::directory_iterator(TABLES)) {
        const fs::path& file = entry.path();
        EXPECT_EQ(tableFileFault(file.string(), file.stem().string(), file.extension() == ".rtbw"), "") << file;
    }
    // KRvK's file read as KQvK's: the same size, other pieces in the header.
    EXPECT_NE(tableFileFault(TABLES + "/KRvK.rtbw", "KQvK", true), "");
    EXPECT_NE(tableFileFault(TABLES + "/KRvK.rtbw", "KRvK", false), "");
}

// SyzygyPath's folders: ':' between them, ';' on Windows, where a folder
// has a drive letter with a colon, spaces inside, and may come quoted.
TEST(TablePath, SplitsAtTheSystemsSeparator) {
    struct Case {
        char separator;
        const char* path;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {':', "/data/syzygy/345:/data/syzygy 6/6", {"/data/syzygy/345", "/data/syzygy 6/6"}},
        {':', "/a::/b:", {"/a", "/b"}},
        {':', "", {}},
        {':', " : ", {}},
        {';', "C:\\tb", {"C:\\tb"}},
        {';', "C:\\tb;D:\\Syzygy Tables\\6-men", {"C:\\tb", "D:\\Syzygy Tables\\6-men"}},
        {';', "C:\\tb ; D:\\tb6 ;", {"C:\\tb", "D:\\tb6"}},
        {';', "\"C:\\Program Files\\tb\";E:\\", {"C:\\Program Files\\tb", "E:\\"}},
        {';', "\\\\server\\share\\tb;C:/tb/5", {"\\\\server\\share\\tb", "C:/tb/5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitTablePath(c.path, c.separator), c.folders) << c.path;
}

// With no folder for links (no temporary folder, or a system that makes no
// links), a folder is read as it is when no bad file lies in it: a missing
// folder or a bad file leaves the other folders' tables in play.
TEST(TableFiles, WithoutLinksTheCleanFoldersLoad) {
    const fs::path root = freshFolder("valcor-unlinked-tables");
    const fs::path clean = root / "clean", mixed = root / "mixed";
    fs::create_directories(clean);
    fs::create_directories(mixed);
    fs::copy_file(TABLES + "/KRvK.rtbw", clean / "KRvK.rtbw");
    fs::copy_file(TABLES + "/KRvK.rtbz", clean / "KRvK.rtbz");
    fs::copy_file(TABLES + "/KQvK.rtbz", mixed / "KQvK.rtbz");
    write(mixed / "KQvK.rtbw", "");
    write(root / "not-a-folder", "");
    const TemporaryFolderAs noFolder(root / "not-a-folder");
    const TablebaseLoad load =
        loadTablebases((root / "missing").string() + ":" + mixed.string() + ":" + clean.string());
    EXPECT_EQ(load.wdlTables, 1);
    EXPECT_EQ(load.dtzTables, 1);
    EXPECT_EQ(load.bad.size(), 3u);
    EXPECT_EQ(probeWdl(positionOf("8/8/8/4k3/8/8/8/KR6 b - - 0 1")), TableResult::Loss);
    EXPECT_EQ(probeWdl(positionOf("8/8/8/8/8/8/1Q6/K6k w - - 0 1")), TableResult::Failed);
    loadTablebases("");
    fs::remove_all(root);
}

// Link folders carry the process id: those of processes that are gone are
// removed when tables are loaded; the others, and names of other forms,
// are left alone. The engine's own goes when the tables are unloaded.
TEST(TableFiles, LinkFoldersOfEnginesGoneAreRemoved) {
    const fs::path temporary = freshFolder("valcor-link-folders");
    const TemporaryFolderAs inThere(temporary);
    const std::string gone = "valcor-syzygy-999999999-0";  // beyond any system's process ids
    const std::string running = "valcor-syzygy-1-3";         // init
    for (const std::string& name : {gone, running, std::string("valcor-syzygy-12345"),
                                    std::string("valcor-syzygy-x-1"), std::string("valcor-syzygy-999999999-")}) {
        fs::create_directories(temporary / name);
        write(temporary / name / "KRvK.rtbw", "");
    }
    ASSERT_GT(loadTablebases(TABLES).wdlTables, 0);
    EXPECT_FALSE(fs::exists(temporary / gone));
    for (const char* kept : {"valcor-syzygy-1-3", "valcor-syzygy-12345", "valcor-syzygy-x-1", "valcor-syzygy-999999999-"})
        EXPECT_TRUE(fs::exists(temporary / kept)) << kept;
    const std::string own = "valcor-syzygy-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(namesStarting(temporary, own).size(), 1u);
    loadTablebases("");
    EXPECT_TRUE(namesStarting(temporary, own).empty());
    fs::remove_all(temporary);
}

// With tables the engine plays the ending at once: a move that keeps the
// win, the count of tables at the start, table hits in the lines; without
// them, as always.
TEST(TableEngine, PlaysTheEndingFromTheTables) {
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("setoption name SyzygyPath value " + TABLES);
    engine.sendLine("position fen 8/8/3k4/8/3r4/8/3R4/3K4 w - - 0 1");
    engine.sendLine("go depth 20");
    std::vector<std::string> lines = engine.readUntil("bestmove");
    ASSERT_GE(lines.size(), 3u) << engine.tail();
    EXPECT_EQ(lines[0], "info string Syzygy: 7 tables found (7 with distances), up to 4 pieces");
    EXPECT_EQ(lines[1], "info string Syzygy: win, 1 of 6 moves kept");
    EXPECT_NE(lines[2].find(" tbhits "), std::string::npos) << lines[2];
    EXPECT_EQ(lines.back(), "bestmove d2d4");
    // The fifty-move rule off: a spoilt win is a win again.
    engine.sendLine("setoption name Syzygy50MoveRule value false");
    engine.sendLine("position fen 8/8/8/4k3/8/8/8/KR6 w - - 90 1");
    engine.sendLine("go depth 5");
    lines = engine.readUntil("bestmove");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("info string Syzygy: win, ", 0), 0u) << lines[0];
    // SyzygyProbeLimit 0: no probing at all.
    engine.sendLine("setoption name SyzygyProbeLimit value 0");
    engine.sendLine("position fen 8/8/3k4/8/3r4/8/3R4/3K4 w - - 0 1");
    engine.sendLine("go depth 3");
    lines = engine.readUntil("bestmove");
    for (const std::string& l : lines) EXPECT_EQ(l.find("Syzygy: win"), std::string::npos) << l;
    // An empty path: the lines are as without tables.
    engine.sendLine("setoption name SyzygyPath value <empty>");
    engine.sendLine("go depth 3");
    lines = engine.readUntil("bestmove");
    for (const std::string& l : lines) EXPECT_EQ(l.find("tbhits"), std::string::npos) << l;
    EXPECT_EQ(engine.finish(ENGINE_PATIENCE_MS), 0);
}

// A damaged file that crashed the library when it set the table up: one
// line names it, and the engine plays on with the other tables.
TEST(TableEngine, DamagedFileIsNamedOnceAndTheOthersPlay) {
    const fs::path folder = freshFolder("valcor-engine-damaged");
    for (const auto& entry : fs::directory_iterator(TABLES)) fs::copy_file(entry.path(), folder / entry.path().filename());
    std::string bytes = contents(folder / "KRvK.rtbw");
    std::fill(bytes.begin() + 43, bytes.begin() + 71, '\0');
    write(folder / "KRvK.rtbw", bytes);
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("setoption name SyzygyPath value " + folder.string());
    engine.sendLine("isready");
    std::vector<std::string> lines = engine.readUntil("readyok");
    ASSERT_EQ(lines.size(), 2u) << engine.tail();
    EXPECT_EQ(lines[0].rfind("info string Syzygy: " + (folder / "KRvK.rtbw").string() + " ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("passed over"), std::string::npos) << lines[0];
    engine.sendLine("position fen 8/8/8/8/8/8/1Q6/K6k w - - 0 1");
    engine.sendLine("go depth 4");
    lines = engine.readUntil("bestmove");
    ASSERT_GE(lines.size(), 2u) << engine.tail();
    EXPECT_EQ(lines[0], "info string Syzygy: 6 tables found (7 with distances), up to 4 pieces");
    EXPECT_EQ(lines[1].rfind("info string Syzygy: win, ", 0), 0u) << lines[1];
    EXPECT_EQ(engine.finish(ENGINE_PATIENCE_MS), 0);
    fs::remove_all(folder);
}

// A root the tables decide counts its probe among the table hits from the
// first line on, and the helpers stop where the main thread does.
TEST(TableEngine, TableRootLinesCountTheRootProbeAndStayShallow) {
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("setoption name SyzygyPath value " + TABLES);
    engine.sendLine("setoption name Threads value 4");
    const std::regex kept("info string Syzygy: .*, \\d+ of (\\d+) moves kept");
    const std::regex line("info depth (\\d+) .* tbhits (\\d+) .*");
    for (const char* fen : {"8/8/8/8/8/8/1Q6/K6k w - - 0 1", "8/8/8/4k3/8/8/8/KR6 w - - 0 1",
                            "8/8/8/4k3/8/8/8/2B1KN2 w - - 0 1", "8/8/3k4/3r4/8/8/3R4/4K3 w - - 0 1",
                            "8/8/8/3k4/8/8/8/KQ6 b - - 0 1"}) {
        engine.sendLine(std::string("position fen ") + fen);
        engine.sendLine("go depth 30");
        const std::vector<std::string> lines = engine.readUntil("bestmove");
        int legal = -1, shown = 0;
        for (const std::string& l : lines) {
            std::smatch m;
            if (std::regex_match(l, m, kept)) legal = std::stoi(m[1]);
            if (!std::regex_match(l, m, line)) continue;
            ++shown;
            EXPECT_LE(std::stoi(m[1]), 6) << fen << ": " << l;
            EXPECT_GE(std::stoi(m[2]), legal) << fen << ": " << l;
        }
        EXPECT_GT(legal, 0) << fen;
        EXPECT_GT(shown, 0) << fen;
    }
    EXPECT_EQ(engine.finish(ENGINE_PATIENCE_MS), 0);
}

// The tables keep some distances in whole moves: a win or loss that
// reaches its capture, pawn move or mate on the hundredth ply may be a
// draw. It is claimed only when the search finds the mate in time; a win
// past the limit is the draw it is, whatever mate the search (which knows
// nothing of the fifty-move rule) finds.
TEST(TableEngine, ResultsOnTheFiftyMoveLimit) {
    struct Case {
        const char* fen;
        const char* result;   // the info string's
        const char* score;    // of every line ("" : any)
        const char* last;     // of the last line
    };
    const Case cases[] = {
        // Mate in 57 plies at best; the tables say 56.
        {"8/8/8/4k3/8/8/8/2B1KN2 w - - 44 60", "win or draw on the fifty-move limit", "score cp 0 ", "score cp 0 "},
        {"8/8/8/4k3/8/8/8/2B1KN2 w - - 30 60", "win", "score cp 20000 ", "score cp 20000 "},
        // Mate on the 100th ply stands.
        {"2Q5/8/8/8/2K5/k7/8/8 w - - 95 1", "win or draw on the fifty-move limit", "", "score mate 3 "},
        {"8/1Q6/8/8/2K5/k7/8/8 b - - 96 1", "loss or draw on the fifty-move limit", "", "score mate -2 "},
        // One ply later the search still finds the mate, but the game is drawn first.
        {"2Q5/8/8/8/2K5/k7/8/8 w - - 96 1", "win spoilt by the fifty-move rule", "score cp 1 ", "score cp 1 "},
        {"8/1Q6/8/8/2K5/k7/8/8 b - - 97 1", "loss spoilt by the fifty-move rule", "score cp -1 ", "score cp -1 "},
    };
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("setoption name SyzygyPath value " + TABLES);
    for (const Case& c : cases) {
        engine.sendLine(std::string("position fen ") + c.fen);
        engine.sendLine("go depth 8");
        const std::vector<std::string> lines = engine.readUntil("bestmove");
        std::string result, last;
        for (const std::string& l : lines) {
            if (l.rfind("info string Syzygy: ", 0) == 0 && l.find("tables found") == std::string::npos)
                result = l.substr(20, l.find(',') - 20);
            if (l.find(" multipv ") == std::string::npos) continue;
            last = l;
            if (*c.score) {
                EXPECT_NE(l.find(c.score), std::string::npos) << c.fen << ": " << l;
            }
        }
        EXPECT_EQ(result, c.result) << c.fen;
        EXPECT_NE(last.find(c.last), std::string::npos) << c.fen << ": " << last;
    }
    EXPECT_EQ(engine.finish(ENGINE_PATIENCE_MS), 0);
}

// An engine ended by a signal removes its link folder on the way out; the
// signal still ends it.
TEST(TableEngine, SignalToEndRemovesTheLinkFolder) {
    const fs::path temporary = freshFolder("valcor-signal-links");
    const TemporaryFolderAs inThere(temporary);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction here;
        sigaction(sig, nullptr, &here);
        // An ignored signal stays ignored in the engine.
        if (here.sa_handler == SIG_IGN) continue;
        EngineProcess engine(VALCOR_BINARY);
        ASSERT_TRUE(engine.started());
        engine.sendLine("setoption name SyzygyPath value " + TABLES);
        engine.sendLine("isready");
        ASSERT_TRUE(engine.waitForLine("readyok", ENGINE_PATIENCE_MS)) << engine.tail();
        const std::string own = "valcor-syzygy-" + std::to_string(engine.processId()) + "-";
        EXPECT_EQ(namesStarting(temporary, own).size(), 1u) << sig;
        kill(engine.processId(), sig);
        engine.waitExit();
        EXPECT_TRUE(namesStarting(temporary, own).empty()) << sig;
    }
    fs::remove_all(temporary);
}
