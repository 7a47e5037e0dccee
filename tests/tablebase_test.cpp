// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy tables (built only with libfathom): the table's result for a
// position, the root moves kept, a path with bad files in it, and the
// engine's answer with tables. The expected results are those of the
// `fathom` command over the same tables (tests/data/syzygy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine_process.h"
#include "movepick.h"
#include "position.h"
#include "tablebase.h"

namespace {

const std::string TABLES = std::string(VALCOR_TEST_DATA) + "/syzygy";

Position positionOf(const char* fen) {
    Position pos;
    EXPECT_TRUE(pos.setFromFen(fen)) << fen;
    return pos;
}

class SyzygyTables : public ::testing::Test {
protected:
    void SetUp() override {
        const TablebaseLoad load = loadTablebases(TABLES);
        ASSERT_EQ(load.wdlTables, 6);
        ASSERT_EQ(load.dtzTables, 6);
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
        ASSERT_TRUE(probeRoot(pos, c.halfmoves, ranked)) << c.fen;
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
    ASSERT_TRUE(probeRoot(positionOf("8/8/8/4k3/8/8/8/KR6 w - - 0 1"), 0, ranked));
    EXPECT_EQ(ranked.result, TableResult::Win);
    EXPECT_LT(ranked.keepCount, ranked.legalCount);
    // Beyond the tables, or with castling rights, nothing is said.
    EXPECT_FALSE(probeRoot(positionOf("8/8/3k4/3r4/8/8/3R4/3QK3 w - - 0 1"), 0, ranked));
    EXPECT_FALSE(probeRoot(positionOf("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"), 0, ranked));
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
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "valcor-bad-tables";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(TABLES + "/KRvK.rtbw", folder / "KRvK.rtbw");
    fs::copy_file(TABLES + "/KRvK.rtbz", folder / "KRvK.rtbz");
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out << bytes;
    };
    auto contents = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string dtz = contents(TABLES + "/KQvK.rtbz");
    const std::string wdl = contents(TABLES + "/KQvK.rtbw");
    write("KQvK.rtbw", "");                                         // empty
    write("KQvK.rtbz", dtz.substr(0, dtz.size() - 64 * 3 - 5));     // truncated
    write("KPvK.rtbw", std::string(208, 'x'));                      // right size, no table
    write("KPvK.rtbz", wdl);                                        // the other kind's file
    fs::create_directories(folder / "KBvK.rtbw");                   // a folder
    write("notes.txt", "not a table name");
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
    EXPECT_EQ(lines[0], "info string Syzygy: 6 tables found (6 with distances), up to 4 pieces");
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
