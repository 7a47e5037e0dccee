// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning parameters: what the options are called and which weight each
// one sets, that the normal build offers none of them, and that in the
// tuning build an option changes the evaluation exactly as editing the
// weight block and rebuilding would.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "eval.h"
#include "position.h"
#include "psqt.h"
#include "search.h"
#include "tune.h"
#include "uci.h"
#include "weights.h"

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const TuneParameter* findParameter(const std::string& name) {
    for (const TuneParameter& p : tuneParameters())
        if (p.name == name) return &p;
    return nullptr;
}

// The FEN part of every line of the test data's EPD files (openings, middle
// games, endings with passed pawns, promotions and bare kings), and rooks on
// the seventh rank, which those lack.
std::vector<std::string> testPositions() {
    std::vector<std::string> fens = {
        "6k1/1R3ppp/8/8/8/8/5PPP/6K1 w - - 0 1",
        "6k1/5ppp/8/8/8/8/1r3PPP/6K1 b - - 0 1",
    };
    for (const char* file : {"/perft_suite.epd", "/openings.epd"}) {
        std::ifstream in(std::string(VALCOR_TEST_DATA) + file);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t cut = line.find(';');
            if (cut != std::string::npos) line.resize(cut);
            if (line.find('/') != std::string::npos) fens.push_back(line);
        }
    }
    return fens;
}

// Everything the evaluation of a position computes, from a fresh board, so
// that the board's running piece-square sums come from the current table.
std::vector<int> evaluationOf(const std::string& fen) {
    static Position pos;
    EXPECT_TRUE(pos.setFromFen(fen.c_str())) << fen;
    EvalState e;
    const int score = evaluate(pos, e);
    return {score,       pos.pstMg,   pos.pstEg,     e.materialMg, e.materialEg, e.pawnMg,
            e.pawnEg,    e.knightMg,  e.knightEg,    e.bishopMg,   e.bishopEg,   e.queenMg,
            e.queenEg,   e.rookMg,    e.rookEg,      e.shelterMg,  e.shelterEg,  e.accumMg,
            e.accumEg,   e.blended,   e.divisor,     e.ending};
}

std::vector<std::vector<int>> evaluationsOf(const std::vector<std::string>& fens) {
    std::vector<std::vector<int>> all;
    for (const std::string& fen : fens) all.push_back(evaluationOf(fen));
    return all;
}

}  // namespace

// ---------------------------------------------------------------------------
// Both builds: the names and ranges that the options and the SPSA input use

TEST(TuneParameters, EveryWeightOnceThenTheSearchParameters) {
    const std::vector<TuneParameter>& list = tuneParameters();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(EVAL_PARAMETER_COUNT) + 9);
    std::set<std::string> names;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TuneParameter& p = list[i];
        SCOPED_TRACE(p.name);
        // A match runner splits its option list at spaces, an SPSA line at commas.
        EXPECT_EQ(p.name.find_first_of(" ,\t"), std::string::npos);
        EXPECT_TRUE(names.insert(lowerCase(p.name)).second) << "name used twice";
        EXPECT_LE(p.minimum, p.defaultValue);
        EXPECT_LE(p.defaultValue, p.maximum);
        EXPECT_LT(p.minimum, p.maximum);
        EXPECT_GE(p.cEnd, 0.5);
        EXPECT_GT(p.rEnd, 0.0);
        EXPECT_EQ(tuneValue(i), p.defaultValue);
        if (i < static_cast<std::size_t>(EVAL_PARAMETER_COUNT)) {
            EXPECT_EQ(p.weight, static_cast<int>(i));
            EXPECT_EQ(p.defaultValue, defaultEvalParameters[i]);
        } else {
            EXPECT_EQ(p.weight, -1);
        }
    }
}

// Spot checks against the index comments of the weight block, one or two in
// every group, so that a shifted group shows as a wrong name.
TEST(TuneParameters, NamesFollowTheWeightBlock) {
    struct Case {
        const char* name;
        int weight;
    };
    const Case cases[] = {
        {"bishopPairMg", 0},           {"rookPairEg", 5},
        {"passedBlockedMg", 6},        {"passedRankLinearEg", 13},
        {"passedEnemyKingDistance", 14}, {"passedOwnKingDistance", 15},
        {"passedUnstoppable", 16},     {"backwardPawnMg", 17},
        {"isolatedPawnEg", 26},        {"pawnFileFrontEg", 28},
        {"knightMobilityMg", 29},      {"queenSeventhEg", 40},
        {"rookOpenFileMg", 43},        {"rookTrappedEg", 52},
        {"kingShelterEg", 58},         {"pawnPstMgBase", 59},
        {"pawnPstEgAdvance", 66},      {"knightPstMgFile", 68},
        {"rookPstMgRank", 85},         {"kingPstEgAdvance", 106},
        {"bishopLongDiagonalMg", 107}, {"knightCornerEg", 110},
        {"pawnCentreC5F5Eg", 120},     {"bishopDiagonalA0", 121},
        {"bishopDiagonalB7", 136},     {"queenDiagonalA6", 143},
        {"queenDiagonalB7", 152},
    };
    for (const Case& c : cases) {
        const TuneParameter* p = findParameter(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->weight, c.weight) << c.name;
    }
    const char* searchNames[] = {"futilityMargin1",  "futilityMargin4",   "nullMoveMinDepth",
                                 "nullMoveReduction", "lateMoveMinDepth", "lateMoveCount",
                                 "lateMoveReduction"};
    for (const char* name : searchNames) {
        const TuneParameter* p = findParameter(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->weight, -1) << name;
    }
    EXPECT_EQ(findParameter("futilityMargin3")->defaultValue,
              DEFAULT_SEARCH_PARAMETERS.futilityMargin[3]);
    EXPECT_EQ(findParameter("lateMoveCount")->defaultValue,
              DEFAULT_SEARCH_PARAMETERS.lateMoveCount);
}

// ---------------------------------------------------------------------------
// Through the UCI command loop

class TuneOptionTest : public ::testing::Test {
protected:
    TuneOptionTest() : engine(new SearchEngine), uci(new UciEngine(*engine)) {
        engine->outputEnabled = false;
        engine->table().resize(8);
    }
    ~TuneOptionTest() override { resetTuneParameters(); }

    std::string run(const std::string& line) {
        testing::internal::CaptureStdout();
        uci->execute(line);
        return testing::internal::GetCapturedStdout();
    }

    // Nodes of a fixed-depth search from an emptied table.
    std::int64_t nodesAtDepth(const char* fen, int depth) {
        engine->clearTable();
        engine->newGame();
        EXPECT_TRUE(engine->game.setPosition(fen));
        SearchLimits limits;
        limits.depth = depth;
        engine->go(limits);
        return engine->mainNodes();
    }

    std::unique_ptr<SearchEngine> engine;
    std::unique_ptr<UciEngine> uci;
};

#ifndef VALCOR_TUNE

TEST_F(TuneOptionTest, NormalBuildOffersAndAcceptsNone) {
    const std::string answer = run("uci");
    ASSERT_NE(answer.find("uciok"), std::string::npos);
    for (const TuneParameter& p : tuneParameters())
        EXPECT_EQ(answer.find("option name " + p.name + " "), std::string::npos) << p.name;

    const std::vector<std::string> fens = testPositions();
    ASSERT_GT(fens.size(), 100u);
    const std::vector<std::vector<int>> before = evaluationsOf(fens);
    // An option this build does not have gets its one answer, and changes nothing.
    EXPECT_EQ(run("setoption name rookOpenFileMg value 40"), "info string no option named rookOpenFileMg\n");
    EXPECT_EQ(run("setoption name pawnPstMgBase value 1"), "info string no option named pawnPstMgBase\n");
    EXPECT_EQ(evaluationsOf(fens), before);
}

#else

TEST_F(TuneOptionTest, EveryParameterIsASpinOption) {
    const std::string answer = run("uci");
    for (const TuneParameter& p : tuneParameters()) {
        const std::string line = "option name " + p.name + " type spin default " +
                                 std::to_string(p.defaultValue) + " min " +
                                 std::to_string(p.minimum) + " max " + std::to_string(p.maximum) +
                                 "\n";
        EXPECT_NE(answer.find(line), std::string::npos) << line;
    }
}

// For every weight: the option set through the command loop, against the
// weight block edited by hand and the table built from it, on every test
// position. The change must show somewhere, or the positions do not test
// that weight.
TEST_F(TuneOptionTest, AnOptionActsAsEditingTheWeightBlock) {
    const std::vector<std::string> fens = testPositions();
    ASSERT_GT(fens.size(), 100u);
    const std::vector<std::vector<int>> defaults = evaluationsOf(fens);
    const PieceSquareTable defaultTable = pieceSquareTable;

    std::vector<std::string> differ, untested;
    for (const TuneParameter& p : tuneParameters()) {
        if (p.weight < 0) continue;
        const int value = p.defaultValue + 3 <= p.maximum ? p.defaultValue + 3 : p.minimum;

        EXPECT_EQ(run("setoption name " + p.name + " value " + std::to_string(value)), "");
        EXPECT_EQ(evalParameters[p.weight], value) << p.name;
        const std::vector<std::vector<int>> throughOption = evaluationsOf(fens);
        const PieceSquareTable optionTable = pieceSquareTable;

        resetTuneParameters();
        std::array<std::int16_t, EVAL_PARAMETER_COUNT> edited = defaultEvalParameters;
        edited[p.weight] = static_cast<std::int16_t>(value);
        evalParameters = edited;
        pieceSquareTable = buildPieceSquareTable(edited);
        const std::vector<std::vector<int>> byHand = evaluationsOf(fens);
        const PieceSquareTable handTable = pieceSquareTable;
        resetTuneParameters();

        if (throughOption != byHand || optionTable != handTable) differ.push_back(p.name);
        // A king's base value is on both sides of every board and cancels
        // out; the table shows it all the same.
        if (throughOption == defaults && optionTable == defaultTable) untested.push_back(p.name);
    }
    EXPECT_TRUE(differ.empty()) << "the option differs from the edited block: "
                                << testing::PrintToString(differ);
    EXPECT_TRUE(untested.empty()) << "no test position depends on: "
                                  << testing::PrintToString(untested);
    EXPECT_EQ(evaluationsOf(fens), defaults);
    EXPECT_EQ(pieceSquareTable, defaultTable);
}

TEST_F(TuneOptionTest, ValuesAreClampedAndNamesMatchInAnyCase) {
    const TuneParameter* p = findParameter("rookOpenFileMg");
    ASSERT_NE(p, nullptr);
    run("setoption name ROOKOPENFILEMG value 30");
    EXPECT_EQ(evalParameters[p->weight], 30);
    run("setoption name rookOpenFileMg value 100000");
    EXPECT_EQ(evalParameters[p->weight], p->maximum);
    run("setoption name rookOpenFileMg value -100000");
    EXPECT_EQ(evalParameters[p->weight], p->minimum);
    run("setoption name rookOpenFileMg value many");
    EXPECT_EQ(evalParameters[p->weight], p->minimum);
    EXPECT_EQ(run("setoption name rookOpenFile value 3"), "info string no option named rookOpenFile\n");
}

// Each search parameter changes what a search computes, and its default gives
// back exactly the normal build's search.
TEST_F(TuneOptionTest, SearchParametersChangeTheSearch) {
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    const std::int64_t normal = nodesAtDepth(fen, 6);
    struct Case {
        const char* name;
        int value;
    };
    const Case cases[] = {
        {"futilityMargin1", 0},   {"futilityMargin2", 0},   {"futilityMargin3", 20},
        {"futilityMargin4", 20},  {"nullMoveMinDepth", 4},  {"nullMoveReduction", 1},
        {"lateMoveMinDepth", 4},  {"lateMoveCount", 1},     {"lateMoveReduction", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TuneParameter* p = findParameter(c.name);
        ASSERT_NE(p, nullptr);
        run("setoption name " + std::string(c.name) + " value " + std::to_string(c.value));
        EXPECT_NE(nodesAtDepth(fen, 6), normal);
        run("setoption name " + std::string(c.name) + " value " + std::to_string(p->defaultValue));
        EXPECT_EQ(nodesAtDepth(fen, 6), normal);
    }
}

#endif
