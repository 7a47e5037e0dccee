// SPDX-License-Identifier: GPL-3.0-or-later
// Playing at a chosen strength: the level table, the seeded choice among
// root lines, and limited searches run in process and through the UCI loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "engine.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "search.h"
#include "strength.h"
#include "uci.h"

namespace {

// ---------------------------------------------------------------------------
// The level table

TEST(StrengthLevels, WeakerLevelsSearchLessAndGambleMore) {
    // Neighbouring levels are compared, so the weakest is taken before the loop. The loop stops
    // short of STRENGTH_MAX_ELO because that level has a node budget of 0, meaning no budget,
    // which would fail the check for a positive budget.
    StrengthLevel previous = strengthLevel(STRENGTH_MIN_ELO);
    for (int elo = STRENGTH_MIN_ELO + 10; elo < STRENGTH_MAX_ELO; elo += 10) {
        const StrengthLevel level = strengthLevel(elo);
        EXPECT_EQ(level.elo, elo);
        EXPECT_GT(level.nodes, 0) << elo;
        EXPECT_GE(level.nodes, previous.nodes) << elo;
        EXPECT_LE(level.lines, previous.lines) << elo;
        EXPECT_LE(level.spread, previous.spread) << elo;
        EXPECT_GE(level.lines, 1) << elo;
        // A depth of 0 means no depth cap. Once a level has dropped the cap no stronger one may
        // bring it back, while the step from a cap to 0 is accepted and two real caps are compared
        // as numbers.
        if (previous.depth == 0) {
            EXPECT_EQ(level.depth, 0) << elo;
        } else if (level.depth != 0) {
            EXPECT_GE(level.depth, previous.depth) << elo;
        }
        // The budget's iteration always has room, however small the budget.
        EXPECT_GE(strengthHardNodeCap(level), 4 * level.nodes) << elo;
        previous = level;
    }
}

TEST(StrengthLevels, EndsOfTheRange) {
    struct Case {
        int elo;
        int expectedElo;
        bool full;
    };
    const Case cases[] = {
        {STRENGTH_MAX_ELO, STRENGTH_MAX_ELO, true}, {STRENGTH_MAX_ELO + 500, STRENGTH_MAX_ELO, true},
        {STRENGTH_MAX_ELO - 1, STRENGTH_MAX_ELO - 1, false}, {STRENGTH_MIN_ELO, STRENGTH_MIN_ELO, false},
        {-40, STRENGTH_MIN_ELO, false},
    };
    // An Elo outside the range is pulled to the nearer end: 500 above the top reads as the top,
    // and -40 as the bottom. One point below the top must already be a limited level.
    for (const Case& c : cases) {
        const StrengthLevel level = strengthLevel(c.elo);
        EXPECT_EQ(level.elo, c.expectedElo) << c.elo;
        // Full strength: no budget, no cap, the best line alone.
        EXPECT_EQ(level.nodes == 0 && level.depth == 0 && level.lines == 1 && level.spread == 0, c.full) << c.elo;
        // The hard cap uses 0 for no cap as well, so it has to be 0 for the full-strength cases
        // and for no others.
        EXPECT_EQ(strengthHardNodeCap(level) == 0, c.full) << c.elo;
    }
    // Equal Elo labels alone would not show that the clamped value also chose the budget.
    EXPECT_EQ(strengthLevel(-40).nodes, strengthLevel(STRENGTH_MIN_ELO).nodes);
}

// The calibration's matches were played by these settings, and its results
// (docs/strength-results.txt) name them by these UCI_Elo values: the levels
// measured must stay at the Elo they measured, or every result is mislabelled.
TEST(StrengthLevels, TheMeasuredSettingsPlayAtTheirMeasuredElo) {
    const StrengthLevel measured[] = {
        {540, 40, 1, 10, 400},    {670, 169, 2, 7, 251},    {730, 256, 2, 7, 217},  {940, 400, 3, 6, 180},
        {1080, 652, 3, 6, 149},   {1290, 1200, 0, 5, 110},  {1450, 2110, 0, 5, 87}, {1570, 4000, 0, 4, 60},
        {1770, 12000, 0, 3, 30},  {1870, 146171, 0, 2, 13},
    };
    for (const StrengthLevel& m : measured) {
        const StrengthLevel level = strengthLevel(m.elo);
        EXPECT_EQ(level.elo, m.elo);
        EXPECT_EQ(level.nodes, m.nodes) << m.elo;
        EXPECT_EQ(level.depth, m.depth) << m.elo;
        EXPECT_EQ(level.lines, m.lines) << m.elo;
        EXPECT_EQ(level.spread, m.spread) << m.elo;
    }
}

// ---------------------------------------------------------------------------
// The choice among lines

TEST(StrengthChoice, NoChanceMeansTheBestLine) {
    const int scores[] = {40, 38, 38, 10, -200};
    // With a spread of 0 the first line wins under each seed, although the second is only 2 points
    // behind it.
    for (u64 seed = 0; seed < 50; ++seed) EXPECT_EQ(chooseStrengthLine(scores, 5, 0, seed, 0x1234), 0);
}

TEST(StrengthChoice, SeedAndPositionDecideTheDraw) {
    // The lines lie 35 points apart from first to last, far less than the spread of 300 used
    // below, so the draw has room to pick others than the first.
    const int scores[] = {20, 15, 10, 5, 0, -5, -10, -15};
    std::set<int> bySeed;
    std::set<int> byPosition;
    for (u64 seed = 1; seed <= 40; ++seed) {
        const int chosen = chooseStrengthLine(scores, 8, 300, seed, 0xABCDEF);
        ASSERT_GE(chosen, 0);
        ASSERT_LT(chosen, 8);
        // A second call with the same arguments must give the same index, so the draw may not
        // depend on state kept between calls.
        EXPECT_EQ(chooseStrengthLine(scores, 8, 300, seed, 0xABCDEF), chosen) << seed;
        bySeed.insert(chosen);
        // Here the seed stays at 7 and only the position key changes. The unsigned product wraps
        // at 64 bits and gives a different key for each turn of the loop.
        byPosition.insert(chooseStrengthLine(scores, 8, 300, 7, seed * 0x9E3779B97F4A7C15ULL));
    }
    EXPECT_GT(bySeed.size(), 2u);
    EXPECT_GT(byPosition.size(), 2u);
}

TEST(StrengthChoice, ChanceNeverOutweighsAMateOrAHugeLoss) {
    // The first test holds that the spread does not grow with the Elo, so the weakest level is the
    // hardest case for these bounds.
    const int spread = strengthLevel(STRENGTH_MIN_ELO).spread;
    struct Case {
        int scores[3];
        // The index that must be chosen, or -1 when both mates will do and only index 2 is ruled
        // out.
        int expected;
    };
    // Mate for us beats any level of chance; a line that is mated loses to
    // any line that is not, however unlucky the draw.
    const Case cases[] = {
        {{MATE_SCORE - 3, 0, -10}, 0},
        {{0, -MATE_SCORE + 4, -MATE_SCORE + 2}, 0},
        {{MATE_SCORE - 5, MATE_SCORE - 7, 900}, -1},  // either mate, never the 900
    };
    for (const Case& c : cases) {
        for (u64 seed = 0; seed < 200; ++seed) {
            const int chosen = chooseStrengthLine(c.scores, 3, spread, seed, 99);
            if (c.expected >= 0) {
                EXPECT_EQ(chosen, c.expected) << seed;
            } else {
                EXPECT_NE(chosen, 2) << seed;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Limited searches

class StrengthSearchTest : public ::testing::Test {
protected:
    StrengthSearchTest() : engine(new SearchEngine) {
        // The tests read the answer from the engine object, so they need none of the printed
        // search lines.
        engine->outputEnabled = false;
        engine->resizeTable(8);
    }

    // The answer of a search at that level with that seed, from a fresh table.
    std::string play(const char* fen, int elo, u64 seed, const SearchLimits& limits) {
        engine->newGame();
        engine->clearTable();
        EXPECT_TRUE(engine->game.setPosition(fen)) << fen;
        engine->settings.strength.limited = true;
        engine->settings.strength.elo = elo;
        engine->settings.strength.seed = seed;
        engine->go(limits);
        return engine->bestMoveText();
    }

    // Call this after play with the same position, since it judges the engine's latest answer.
    // Being in the generated list is not enough: the move must pass isLegal too.
    bool isLegalAnswer(const char* fen) {
        Position pos;
        pos.setFromFen(fen);
        MoveList list;
        generateMoves(pos, list);
        for (int i = 0; i < list.count; ++i) {
            if (sameMove(list.moves[i], engine->bestMove()) && pos.isLegal(list.moves[i])) return true;
        }
        return false;
    }

    std::unique_ptr<SearchEngine> engine;
};

// Tests pick entries by index: 0 is the starting position and 3 the mate in one, so a new entry
// belongs at the end.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "8/8/4k3/8/2K5/8/3P4/8 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "7k/8/8/8/8/8/6q1/K7 w - - 0 1",  // one legal move
};

TEST_F(StrengthSearchTest, EveryLevelAnswersALegalMoveWithinTheFullStrengthLimits) {
    const int elos[] = {STRENGTH_MIN_ELO, 900, 1300, 1700, STRENGTH_MAX_ELO - 1, STRENGTH_MAX_ELO};
    for (const char* fen : POSITIONS) {
        for (int elo : elos) {
            SearchLimits limits;
            limits.moveTime = 200;
            limits.nodes = 500000;
            // The returned text is not needed, because the checks below read the move, limits and
            // node count from the engine.
            play(fen, elo, 5, limits);
            EXPECT_TRUE(isLegalAnswer(fen)) << fen << " at " << elo;
            // The clock the full-strength search would have had, and no more
            // nodes than it was allowed.
            EXPECT_EQ(engine->limits().moveTime, 200) << elo;
            EXPECT_LE(engine->limits().nodes, 500000) << elo;
            const StrengthLevel level = strengthLevel(elo);
            // Full strength has a hard cap of 0, and comparing the nodes searched with that would
            // fail, so it is left out.
            if (level.nodes != 0) {
                EXPECT_LE(engine->totalNodes(), strengthHardNodeCap(level)) << fen << " at " << elo;
            }
        }
    }
}

TEST_F(StrengthSearchTest, TheMateInOneIsFoundAtEveryLevel) {
    // Depth-one search sees it; chance never outweighs a mate.
    for (int elo : {STRENGTH_MIN_ELO, 1000, 1500}) {
        for (u64 seed = 0; seed < 8; ++seed) {
            // The rook goes to d8, where the king on g8 is shut in by its own pawns. Default
            // limits leave the level to bound the search.
            EXPECT_EQ(play(POSITIONS[3], elo, seed, SearchLimits()), "d1d8") << elo << " seed " << seed;
        }
    }
}

TEST_F(StrengthSearchTest, SeedsVaryTheGameAndAFixedSeedRepeatsIt) {
    const char* fen = POSITIONS[0];
    std::set<std::string> answers;
    for (u64 seed = 1; seed <= 24; ++seed) {
        const std::string move = play(fen, STRENGTH_MIN_ELO, seed, SearchLimits());
        answers.insert(move);
        // The same seed is played again at once. A difference would mean that something survived
        // the reset in play.
        EXPECT_EQ(play(fen, STRENGTH_MIN_ELO, seed, SearchLimits()), move) << seed;
    }
    EXPECT_GT(answers.size(), 2u);
}

TEST_F(StrengthSearchTest, OffByDefaultAndOffComputesTheFullSearch) {
    EXPECT_FALSE(SearchEngine().settings.strength.limited);
    SearchLimits limits;
    limits.depth = 7;
    engine->newGame();
    engine->clearTable();
    engine->go(limits);
    const std::int64_t fullNodes = engine->totalNodes();
    const std::string fullMove = engine->bestMoveText();
    // An Elo set while the limit is off changes nothing.
    engine->settings.strength.elo = STRENGTH_MIN_ELO;
    engine->newGame();
    engine->clearTable();
    engine->go(limits);
    EXPECT_EQ(engine->totalNodes(), fullNodes);
    EXPECT_EQ(engine->bestMoveText(), fullMove);
}

// A level plays the same whatever the thread count and whatever the helpers
// searched before the game: its search is the main thread's alone, and the
// helpers' counts of an earlier search are not part of its budget.
TEST(StrengthThreads, ALevelPlaysTheSameAtAnyThreadCountAndAfterAnySearch) {
    const char* const fens[] = {
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    };
    // 1600 weighs four lines; 1950 plays its one best line, once the helpers' way.
    const int elos[] = {1600, 1950};
    enum class Before { Nothing, FullSearch, LevelSearch };
    struct Case {
        const char* name;
        int threads;
        Before before;
        int threadsBefore;
    };
    const Case cases[] = {
        {"four threads", 4, Before::Nothing, 4},
        {"four threads after a full search on four", 4, Before::FullSearch, 4},
        {"one thread after a full search on four", 1, Before::FullSearch, 4},
        {"four threads after a level's game on four", 4, Before::LevelSearch, 4},
    };
    const char* const earlier = "rnbQkbnr/ppp2ppp/8/4p3/4P3/8/PPP2PPP/RNB1KBNR b KQkq - 0 1";
    constexpr u64 seed = 7;

    struct Outcome {
        std::int64_t nodes;
        int depth;
        std::string move;
    };
    auto level = [&](SearchEngine& engine, const char* fen, int elo) {
        engine.newGame();
        engine.clearTable();
        EXPECT_TRUE(engine.game.setPosition(fen)) << fen;
        engine.settings.strength.limited = true;
        engine.settings.strength.elo = elo;
        engine.settings.strength.seed = seed;
        engine.go(SearchLimits());
        return Outcome{engine.totalNodes(), engine.completedDepth(), engine.bestMoveText()};
    };

    for (const char* fen : fens) {
        for (int elo : elos) {
            SearchEngine fresh;
            fresh.outputEnabled = false;
            fresh.resizeTable(8);
            const Outcome alone = level(fresh, fen, elo);
            ASSERT_LT(alone.nodes, strengthHardNodeCap(strengthLevel(elo))) << fen << " at " << elo;
            ASSERT_GT(alone.depth, 1) << fen << " at " << elo;
            for (const Case& c : cases) {
                SearchEngine engine;
                engine.outputEnabled = false;
                engine.resizeTable(8);
                engine.setThreadCount(c.threadsBefore);
                if (c.before != Before::Nothing) {
                    // A search of another game with every thread, to its depth
                    // limit (which a helper may reach first).
                    engine.newGame();
                    ASSERT_TRUE(engine.game.setPosition(earlier));
                    engine.settings.strength.limited = c.before == Before::LevelSearch;
                    engine.settings.strength.elo = 1950;
                    SearchLimits limits;
                    limits.depth = 9;
                    engine.go(limits);
                    engine.waitForHelpers();
                }
                engine.setThreadCount(c.threads);
                const Outcome now = level(engine, fen, elo);
                EXPECT_EQ(now.nodes, alone.nodes) << c.name << ", " << fen << " at " << elo;
                EXPECT_EQ(now.depth, alone.depth) << c.name << ", " << fen << " at " << elo;
                EXPECT_EQ(now.move, alone.move) << c.name << ", " << fen << " at " << elo;
            }
        }
    }
}

// The same fault at full strength: several lines are the main thread's
// alone, and their node limit is theirs, whatever the helpers counted in
// the search before.
TEST(StrengthThreads, SeveralLinesAfterASearchOnFourThreadsKeepTheirNodeLimit) {
    SearchEngine engine;
    engine.outputEnabled = false;
    engine.resizeTable(8);
    engine.setThreadCount(4);
    engine.newGame();
    SearchLimits deep;
    deep.depth = 10;
    engine.go(deep);
    engine.waitForHelpers();
    ASSERT_TRUE(engine.game.setPosition("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"));
    SearchLimits lines;
    lines.multiPv = 2;
    lines.nodes = 100000;
    engine.go(lines);
    EXPECT_LE(engine.totalNodes(), lines.nodes + 10000);
    EXPECT_GE(engine.totalNodes(), lines.nodes / 2);
    EXPECT_GT(engine.completedDepth(), 4);
}

// ---------------------------------------------------------------------------
// Through the UCI loop

class StrengthUciTest : public ::testing::Test {
protected:
    StrengthUciTest() : engine(new SearchEngine), uci(new UciEngine(*engine)) {}

    // Only text printed before execute returns is captured, so a go command has to finish its
    // search within the call.
    std::string run(const std::string& line) {
        testing::internal::CaptureStdout();
        uci->execute(line);
        return testing::internal::GetCapturedStdout();
    }

    // The engine is declared before the loop that refers to it, so it is built first and destroyed
    // last.
    std::unique_ptr<SearchEngine> engine;
    std::unique_ptr<UciEngine> uci;
};

TEST_F(StrengthUciTest, ALimitedSearchNamesItsLevelFirst) {
    run("position startpos");
    // Off: no word of a level.
    EXPECT_EQ(run("go depth 2").find("info string"), std::string::npos);
    run("setoption name UCI_LimitStrength value true");
    run("setoption name UCI_Elo value 1000");
    const std::string limited = run("go depth 6");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the output begins with this text.
    EXPECT_EQ(limited.rfind("info string UCI_Elo 1000: ", 0), 0u) << limited;
    // One line asked for: the lines weighed are not shown, and the last line
    // before bestmove is the one played.
    EXPECT_EQ(limited.find("multipv 2"), std::string::npos) << limited;
    const std::size_t best = limited.find("bestmove ");
    ASSERT_NE(best, std::string::npos);
    // The move begins 9 characters on, after "bestmove ", and ends at a space or newline, so a
    // ponder move behind it is not taken in.
    const std::string move = limited.substr(best + 9, limited.find_first_of(" \n", best + 9) - best - 9);
    // The search runs backwards from bestmove to the last line shown. The leading space keeps
    // "multipv " from matching, and the 4 added below steps over " pv " to the first move.
    const std::size_t lastPv = limited.rfind(" pv ", best);
    ASSERT_NE(lastPv, std::string::npos);
    EXPECT_EQ(limited.compare(lastPv + 4, move.size(), move), 0) << limited;

    // The top of the range is the full-strength search, said so.
    run("setoption name UCI_Elo value 99999");
    EXPECT_EQ(run("go depth 2").rfind("info string UCI_Elo " + std::to_string(STRENGTH_MAX_ELO) + ": full strength\n", 0),
              0u);
    run("setoption name UCI_Elo value 1");
    EXPECT_EQ(run("go depth 2").rfind("info string UCI_Elo " + std::to_string(STRENGTH_MIN_ELO) + ": ", 0), 0u);
}

TEST_F(StrengthUciTest, EveryNewGameDrawsANewSeed) {
    if (std::getenv("VALCOR_STRENGTH_SEED")) GTEST_SKIP() << "VALCOR_STRENGTH_SEED fixes the seed";
    run("ucinewgame");
    const u64 first = engine->settings.strength.seed;
    run("ucinewgame");
    EXPECT_NE(engine->settings.strength.seed, first);
}

}  // namespace
