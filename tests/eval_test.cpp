// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "eval.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"

namespace {

// A position read from FEN; the test fails at once when the board refuses it.
Position& load(Position& pos, const std::string& fen) {
    EXPECT_TRUE(pos.setFromFen(fen.c_str())) << fen << ": " << Position::lastFenError();
    return pos;
}

int evaluateFen(const std::string& fen) {
    static Position pos;
    return evaluate(load(pos, fen));
}

// The same position with ranks flipped, colours swapped and the other side
// to move; castling rights and the en passant square follow the pieces.
std::string mirrorFen(const std::string& fen) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < fen.size()) {
        std::size_t end = fen.find(' ', start);
        if (end == std::string::npos) end = fen.size();
        if (end > start) fields.push_back(fen.substr(start, end - start));
        start = end + 1;
    }
    auto swapCase = [](char c) {
        return std::isupper(static_cast<unsigned char>(c))
                   ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                   : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    std::vector<std::string> ranks;
    start = 0;
    const std::string& placement = fields.at(0);
    while (true) {
        std::size_t end = placement.find('/', start);
        ranks.push_back(placement.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = ranks.size(); i-- > 0;) {
        for (char c : ranks[i]) out += swapCase(c);
        if (i > 0) out += '/';
    }
    out += fields.size() > 1 && fields[1] == "b" ? " w " : " b ";
    std::string castling = fields.size() > 2 ? fields[2] : "-";
    if (castling == "-") {
        out += "-";
    } else {
        std::string upper, lower;
        for (char c : castling) (std::isupper(static_cast<unsigned char>(c)) ? lower : upper) += swapCase(c);
        out += upper + lower;
    }
    std::string ep = fields.size() > 3 ? fields[3] : "-";
    if (ep != "-" && ep.size() == 2) ep[1] = static_cast<char>('1' + ('8' - ep[1]));
    out += " " + ep;
    return out;
}

// ---------------------------------------------------------------------------
// Whole evaluation, special endings and the material estimate

struct ScoreCase {
    const char* fen;
    int score;
};

TEST(Evaluate, HandComputedScores) {
    const ScoreCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 0},
        // Rook and king against king: material 550, piece-square (-15, 15),
        // rook (33, 36), shelter (13, 4); phase 14 blends (581, 605) to 603.
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 603},
        {"4k3/8/8/8/8/8/8/R3K3 b - - 0 1", -603},
    };
    for (const ScoreCase& c : cases) EXPECT_EQ(evaluateFen(c.fen), c.score) << c.fen;
}

struct EndingCase {
    const char* fen;
    int score;
    int ending;
};

TEST(Evaluate, SpecialEndings) {
    const EndingCase cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, ENDING_BARE_KINGS},
        {"4k3/8/8/8/8/8/8/4KN2 b - - 0 1", 0, ENDING_LONE_MINOR},
        {"4k3/8/8/8/8/8/8/3BK3 w - - 0 1", 0, ENDING_LONE_MINOR},
        {"4k3/8/8/8/8/8/8/2n1K3 w - - 0 1", 0, ENDING_LONE_MINOR},
        // King and pawn against king.
        {"8/8/8/4k3/4P3/8/8/4K3 w - - 0 1", 0, ENDING_KING_PAWN_KING},     // blockade
        {"8/8/8/4k3/4P3/8/8/4K3 b - - 0 1", 0, ENDING_KING_PAWN_KING},
        {"k7/8/8/P7/8/8/8/4K3 b - - 0 1", -100, ENDING_KING_PAWN_KING},    // inside the square
        {"8/3K4/4P3/8/8/8/8/k7 w - - 0 1", 1400, ENDING_KING_PAWN_KING},   // outside, king on p+7
        {"8/3K4/4P3/8/8/8/8/k7 b - - 0 1", -1400, ENDING_KING_PAWN_KING},
        {"8/1K6/8/P7/8/8/8/7k w - - 0 1", 1380, ENDING_KING_PAWN_KING},    // a-pawn, king on b7
        // Pawns on their seventh rank: the squares two ranks ahead are off
        // the board and must simply never match.
        {"8/6PK/8/8/8/8/8/k7 w - - 0 1", 1420, ENDING_KING_PAWN_KING},     // king beside it
        {"8/6P1/6K1/8/8/8/8/k7 w - - 0 1", 820, ENDING_KING_PAWN_KING},
        {"8/PK6/8/8/8/8/8/7k w - - 0 1", 1420, ENDING_KING_PAWN_KING},
        {"7K/8/8/8/8/8/1pk5/8 b - - 0 1", 1420, ENDING_KING_PAWN_KING},
        {"7k/8/8/8/8/8/1p6/1K6 w - - 0 1", -100, ENDING_KING_PAWN_KING},   // no blockade on the 7th
        {"4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", -100, ENDING_KING_PAWN_KING},
        // Not special: two minor pieces, or a pawn beside the minor piece.
        {"4k3/8/8/8/8/8/8/2n1KN2 w - - 0 1", 0, ENDING_NONE},
        {"4k3/p7/8/8/8/8/8/4KN2 w - - 0 1", 0, ENDING_NONE},
    };
    Position pos;
    for (const EndingCase& c : cases) {
        EvalState e;
        int score = evaluate(load(pos, c.fen), e);
        EXPECT_EQ(e.ending, c.ending) << c.fen;
        if (c.ending != ENDING_NONE) {
            EXPECT_EQ(score, c.score) << c.fen;
        }
    }
}

TEST(Evaluate, OppositeColouredBishopsScaleTheScoreDown) {
    const struct {
        const char* fen;
        int divisor;
    } cases[] = {
        {"4k3/p7/8/3b4/8/8/P7/2B1K3 w - - 0 1", 32},     // phase 15
        {"4k3/p7/8/3b4/8/8/P7/2B1K1N1 w - - 0 1", 31},   // a knight more: phase 14
        {"4k3/p7/8/3b4/8/8/P7/2B1K2R w - - 0 1", 16},    // a rook instead: phase 13
        {"4k3/p7/8/4b3/8/8/P7/2B1K3 w - - 0 1", 16},     // same colour
        {"4k3/p7/8/3b4/8/8/P7/2BBK3 w - - 0 1", 16},     // two bishops against one
    };
    Position pos;
    for (const auto& c : cases) {
        EvalState e;
        int score = evaluate(load(pos, c.fen), e);
        EXPECT_EQ(e.divisor, c.divisor) << c.fen;
        EXPECT_EQ(score, e.blended * 16 / c.divisor) << c.fen;
    }
}

TEST(EvaluateMaterial, HandComputedEstimates) {
    const ScoreCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
        // Bishop and knight pairs against a rook pair: (372, 363) at phase 11.
        {"r3k2r/8/8/8/8/8/8/1NB1KBN1 w - - 0 1", 365},
        {"r3k2r/8/8/8/8/8/8/1NB1KBN1 b - - 0 1", -365},
        // The same for Black: -5481 / 15 truncates to -365, not -366.
        {"1nb1kbn1/8/8/8/8/8/8/R3K2R w - - 0 1", -365},
        {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 749},      // pair, phase 15
        {"4k3/8/8/8/8/8/8/1BB1KB2 w - - 0 1", 1080},    // three bishops: no pair
        {"4k3/8/8/8/8/8/8/R3K3 b - - 0 1", -550},
        // Six queens push the counter below zero: phase 0, middle game only.
        {"1q1qk3/8/n7/n7/8/8/Q7/QQQ1K3 w - - 0 1", 1455},
    };
    Position pos;
    for (const ScoreCase& c : cases) EXPECT_EQ(evaluateMaterial(load(pos, c.fen)), c.score) << c.fen;
    load(pos, "1q1qk3/8/n7/n7/8/8/Q7/QQQ1K3 w - - 0 1");
    EvalState e;
    evaluate(pos, e);
    EXPECT_EQ(e.phase, 0);
    EXPECT_EQ(e.phaseCounter, 0);
}

// ---------------------------------------------------------------------------
// Single terms, read from the working record after a full evaluation

struct TermCase {
    const char* fen;
    std::int32_t EvalState::*mgField;
    std::int32_t EvalState::*egField;
    int mgValue;
    int egValue;
};

void checkTerms(const TermCase* cases, std::size_t count) {
    Position pos;
    for (std::size_t i = 0; i < count; ++i) {
        const TermCase& c = cases[i];
        EvalState e;
        evaluate(load(pos, c.fen), e);
        ASSERT_EQ(e.ending, ENDING_NONE) << c.fen;
        EXPECT_EQ(e.*c.mgField, c.mgValue) << c.fen;
        EXPECT_EQ(e.*c.egField, c.egValue) << c.fen;
    }
}

constexpr auto PAWN_MG = &EvalState::pawnMg;
constexpr auto PAWN_EG = &EvalState::pawnEg;

TEST(PawnTerm, PassedPawnsAndTheRuleOfTheSquare) {
    const TermCase cases[] = {
        // a4 passed, the Black king on its promotion square: inside.
        {"k6r/8/8/8/P7/8/8/4K2R w - - 0 1", PAWN_MG, PAWN_EG, 11, 7},
        // The Black king far away: outside, + 3^3.
        {"6rk/8/8/8/P7/8/8/4K2R w - - 0 1", PAWN_MG, PAWN_EG, 11, 50},
        // b5 escorted by the king on a7: + 64.
        {"8/K6p/4k3/1P6/8/8/7P/8 w - - 0 1", PAWN_MG, PAWN_EG, 33, 110},
        // a5 with the king on h6: p + 15 wraps across the edge, no escort.
        {"8/7p/3k3K/P7/8/8/7P/8 w - - 0 1", PAWN_MG, PAWN_EG, 33, -2},
        // g7 with its king on g8: blocked, outside at (6 - 1)^3, + 125.
        {"6K1/p5P1/8/8/8/8/P7/k7 w - - 0 1", PAWN_MG, PAWN_EG, 97, 340},
        // The same with the Black king inside the square: only the + 125.
        {"6K1/p5P1/5k2/8/8/8/P7/8 b - - 0 1", PAWN_MG, PAWN_EG, 97, 195},
    };
    checkTerms(cases, std::size(cases));
}

TEST(PawnTerm, BackwardDoubledIsolatedAndFrontPawns) {
    const TermCase cases[] = {
        // c2 is backward; b4 and h7 are passed; b and d files isolated.
        {"4k3/7p/8/8/1P1p4/8/2P5/4K3 w - - 0 1", PAWN_MG, PAWN_EG, 9, 0},
        // The same with White's bishop pair: undoubled with the pair.
        {"4k3/7p/8/8/1P1p4/8/2P5/2BBK3 w - - 0 1", PAWN_MG, PAWN_EG, 18, 13},
        // c2 and c3: one doubled pawn, one blocked passed pawn.
        {"4k3/p7/8/8/8/2P5/2P5/4K3 w - - 0 1", PAWN_MG, PAWN_EG, -20, -13},
    };
    checkTerms(cases, std::size(cases));
}

TEST(PawnTerm, NoPawnsClearsThePawnSets) {
    Position pos;
    EvalState e;
    evaluate(load(pos, "4k3/8/8/8/8/8/8/R3K2R w - - 0 1"), e);
    EXPECT_EQ(e.pawnMg, 0);
    EXPECT_EQ(e.pawnEg, 0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(e.pawnAttacks[c], 0u);
        EXPECT_EQ(e.pawnSpanFree[c], 0u);
        EXPECT_EQ(e.passedPawns[c], 0u);
        EXPECT_EQ(e.pawnRearSpan[c], 0u);
    }
}

TEST(PieceTerms, Knights) {
    const TermCase cases[] = {
        // d5 defended by e4, no Black pawn to chase it: outpost.
        {"4k3/8/8/3N4/4P3/8/8/4K3 w - - 0 1", &EvalState::knightMg, &EvalState::knightEg, 32, 14},
        {"4k3/8/4p3/3N4/4P3/8/8/4K3 w - - 0 1", &EvalState::knightMg, &EvalState::knightEg, 32, 8},
    };
    checkTerms(cases, std::size(cases));
}

TEST(PieceTerms, Bishops) {
    const TermCase cases[] = {
        {"4k3/p7/8/8/8/8/P7/2B1K3 w - - 0 1", &EvalState::bishopMg, &EvalState::bishopEg, 21, 21},
    };
    checkTerms(cases, std::size(cases));
}

TEST(PieceTerms, Queens) {
    constexpr auto MG = &EvalState::queenMg;
    constexpr auto EG = &EvalState::queenEg;
    const TermCase cases[] = {
        // a1 reaches a6, a7 and g7; h8 lies on rank 8 and is no target.
        {"7k/8/8/8/8/8/8/Q3K3 w - - 0 1", MG, EG, 9, 39},
        // d4 cuts the long diagonal: g7 no longer counts.
        {"7k/8/8/8/3p4/8/8/Q3K3 w - - 0 1", MG, EG, 6, 30},
        // On the seventh with the Black king on the eighth.
        {"6k1/Q7/8/8/8/8/8/4K3 w - - 0 1", MG, EG, 27, 49},
    };
    checkTerms(cases, std::size(cases));
}

TEST(PieceTerms, Rooks) {
    constexpr auto MG = &EvalState::rookMg;
    constexpr auto EG = &EvalState::rookEg;
    const TermCase cases[] = {
        // Open d-file beside the Black king: 13 squares, 22 + 18, 14 - 4.
        {"4k3/8/8/8/8/8/8/3R2K1 w - - 0 1", MG, EG, 53, 36},
        // h1 behind its own pawn with the king on g1: trapped.
        {"6k1/7p/8/8/8/8/7P/6KR w - - 0 1", MG, EG, -26, -15},
        // Without the h2 pawn the file is half-open and nothing is trapped.
        {"6k1/7p/8/8/8/8/8/6KR w - - 0 1", MG, EG, 22, 28},
        // On the seventh with the Black king on the eighth.
        {"4k3/R7/8/8/8/8/8/4K3 w - - 0 1", MG, EG, 48, 58},
    };
    checkTerms(cases, std::size(cases));
}

TEST(PieceTerms, KingShelter) {
    constexpr auto MG = &EvalState::shelterMg;
    constexpr auto EG = &EvalState::shelterEg;
    // Black's king on a8 behind a7, b7, a6, b6 has a positive shelter value
    // and costs nothing, so each case shows White's king alone.
    const TermCase cases[] = {
        {"k7/pp6/pp6/8/8/8/5PPP/6K1 w - - 0 1", MG, EG, -12, 4},     // s = -2
        {"k7/pp6/pp6/8/8/6P1/5PPP/6K1 w - - 0 1", MG, EG, 0, 0},     // s = 0
        {"k7/pp6/pp6/8/8/5P2/5PPP/6K1 w - - 0 1", MG, EG, -6, 2},    // s = -1
        {"k7/pp6/pp6/8/8/5PP1/5PPP/6K1 w - - 0 1", MG, EG, 0, 0},    // s = 1 adds nothing
        {"k7/pp6/pp6/8/8/4K3/5PPP/8 w - - 0 1", MG, EG, -60, 20},    // nothing in front
        {"k7/pp6/pp6/3PPP2/4K3/8/8/8 w - - 0 1", MG, EG, -60, 20},   // fourth rank: exposed
        {"k6r/pp6/pp6/8/8/8/5P1P/6K1 w - - 0 1", MG, EG, -49, 8},    // open g-file and a rook
        // Edge kings: the squares across the board edge never count.
        {"k7/pp6/pp6/8/8/P7/6PP/7K w - - 0 1", MG, EG, -12, 4},
        {"7k/6pp/6pp/8/8/8/PP5P/K7 w - - 0 1", MG, EG, -12, 4},
    };
    checkTerms(cases, std::size(cases));
}

// ---------------------------------------------------------------------------
// Colour symmetry

std::vector<std::string> readFens(const std::string& path) {
    std::vector<std::string> fens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find(';'));
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (!line.empty()) fens.push_back(line);
    }
    return fens;
}

std::uint32_t nextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Plays one random legal move; false when there is none.
bool playRandomMove(Position& pos, std::uint32_t& state) {
    MoveList list;
    generateMoves(pos, list);
    int count = list.count;
    if (count == 0) return false;
    int first = static_cast<int>(nextRandom(state) % static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        Move m = list.moves[(first + i) % count];
        Position next = pos;
        next.makeMove(m);
        if (!next.moverInCheck()) {
            pos = next;
            return true;
        }
    }
    return false;
}

// Every term of the mirrored position is the negated term of the original,
// and the final scores (each from its side to move) are equal.
void expectMirrorSymmetric(const std::string& fen) {
    static Position original, mirrored;
    const std::string mirror = mirrorFen(fen);
    if (!original.setFromFen(fen.c_str())) return;   // only positions the board takes
    ASSERT_TRUE(mirrored.setFromFen(mirror.c_str())) << mirror;
    EvalState x, y;
    int a = evaluate(original, x);
    int b = evaluate(mirrored, y);
    ASSERT_EQ(a, b) << fen << "  mirrored  " << mirror;
    ASSERT_EQ(x.ending, y.ending) << fen;
    ASSERT_EQ(x.phase, y.phase) << fen;
    ASSERT_TRUE(x.phase >= 0 && x.phase <= 15) << fen;
    ASSERT_EQ(x.materialMg, -y.materialMg) << fen;
    ASSERT_EQ(x.materialEg, -y.materialEg) << fen;
    if (x.ending == ENDING_NONE) {
        const std::int32_t EvalState::*terms[] = {
            &EvalState::pawnMg,   &EvalState::pawnEg,    &EvalState::knightMg, &EvalState::knightEg,
            &EvalState::bishopMg, &EvalState::bishopEg,  &EvalState::queenMg,  &EvalState::queenEg,
            &EvalState::rookMg,   &EvalState::rookEg,    &EvalState::shelterMg, &EvalState::shelterEg,
        };
        for (auto term : terms) ASSERT_EQ(x.*term, -(y.*term)) << fen << "  mirrored  " << mirror;
        ASSERT_EQ(original.pstMg, -mirrored.pstMg) << fen;
        ASSERT_EQ(original.pstEg, -mirrored.pstEg) << fen;
        ASSERT_EQ(x.divisor, y.divisor) << fen;
    }
    ASSERT_EQ(evaluateMaterial(original), evaluateMaterial(mirrored)) << fen;
}

TEST(ColourSymmetry, MirrorHelperFlipsEverything) {
    EXPECT_EQ(mirrorFen("r3k2r/8/8/8/4P3/8/8/R3K2R b Kq e3 0 1"), "r3k2r/8/8/4p3/8/8/8/R3K2R w Qk e6");
}

TEST(ColourSymmetry, HandPickedPositions) {
    const char* fens[] = {
        "8/8/8/4k3/4P3/8/8/4K3 w - - 0 1",   "k7/8/8/P7/8/8/8/4K3 b - - 0 1",
        "8/3K4/4P3/8/8/8/8/k7 w - - 0 1",    "8/6PK/8/8/8/8/8/k7 w - - 0 1",
        "8/PK6/8/8/8/8/8/7k b - - 0 1",      "8/1K6/8/P7/8/8/8/7k w - - 0 1",
        "6K1/p5P1/5k2/8/8/8/P7/8 b - - 0 1", "8/K6p/4k3/1P6/8/8/7P/8 w - - 0 1",
        "8/7p/3k3K/P7/8/8/7P/8 w - - 0 1",   "4k3/7p/8/8/1P1p4/8/2P5/2BBK3 w - - 0 1",
        "4k3/p7/8/3b4/8/8/P7/2B1K1N1 w - - 0 1", "6k1/7p/8/8/8/8/7P/6KR w - - 0 1",
        "6k1/Q7/8/8/8/8/8/4K3 w - - 0 1",    "k6r/pp6/pp6/8/8/8/5P1P/6K1 w - - 0 1",
        "1q1qk3/8/n7/n7/8/8/Q7/QQQ1K3 w - - 0 1",
    };
    for (const char* fen : fens) expectMirrorSymmetric(fen);
}

TEST(ColourSymmetry, SuitePositionsAndRandomGames) {
    std::vector<std::string> fens = readFens(std::string(VALCOR_TEST_DATA) + "/perft_suite.epd");
    std::vector<std::string> openings = readFens(std::string(VALCOR_TEST_DATA) + "/openings.epd");
    fens.insert(fens.end(), openings.begin(), openings.end());
    ASSERT_GT(fens.size(), 100u);
    std::uint32_t state = 0x9E3779B9u;
    Position pos;
    int checked = 0;
    for (const std::string& fen : fens) {
        expectMirrorSymmetric(fen);
        if (HasFatalFailure()) return;
        for (int game = 0; game < 3; ++game) {
            if (!pos.setFromFen(fen.c_str())) break;
            for (int ply = 0; ply < 80 && playRandomMove(pos, state); ++ply) {
                expectMirrorSymmetric(pos.toFen());
                if (HasFatalFailure()) return;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

// ---------------------------------------------------------------------------
// Results pinned over many positions

// Plays one random legal move, a capture with probability captureBias / 100
// when there is one. The legal moves are sorted first, so that the games do
// not depend on the order in which the generator lists them.
bool playSortedRandomMove(Position& pos, std::uint32_t& state, std::uint32_t captureBias) {
    MoveList list;
    generateMoves(pos, list);
    std::vector<Move> legal, captures;
    for (int i = 0; i < list.count; ++i) {
        Position next = pos;
        next.makeMove(list.moves[i]);
        if (next.moverInCheck()) continue;
        legal.push_back(list.moves[i]);
    }
    if (legal.empty()) return false;
    auto key = [](Move m) { return std::make_tuple(moveFrom(m), moveTo(m), movePromotion(m)); };
    std::sort(legal.begin(), legal.end(), [&](Move a, Move b) { return key(a) < key(b); });
    for (Move m : legal)
        if (moveCaptured(m) != 0) captures.push_back(m);
    const std::vector<Move>& pool =
        !captures.empty() && nextRandom(state) % 100 < captureBias ? captures : legal;
    pos.makeMove(pool[nextRandom(state) % pool.size()]);
    return true;
}

// Every result and every printed term of the evaluation over the suite
// positions, the openings and seeded random games from them (quiet ones and
// capture-heavy ones that run into end games), folded into one number. The
// evaluation has been rewritten for speed more than once; this pins that it
// still computes exactly what it did, on x86-64 and on i386 alike. A
// deliberate change of a weight or a term changes the number: take the new
// value from the failure message then.
TEST(Evaluate, ResultsOverSuiteOpeningsAndRandomGamesArePinned) {
    std::vector<std::string> fens = readFens(std::string(VALCOR_TEST_DATA) + "/perft_suite.epd");
    std::vector<std::string> openings = readFens(std::string(VALCOR_TEST_DATA) + "/openings.epd");
    fens.insert(fens.end(), openings.begin(), openings.end());
    ASSERT_GT(fens.size(), 100u);

    std::uint64_t hash = 0xCBF29CE484222325ull;
    auto mix = [&hash](std::int64_t v) {
        hash ^= static_cast<std::uint64_t>(v);
        hash *= 0x100000001B3ull;
    };
    int lastEnding = ENDING_NONE;
    auto record = [&mix, &lastEnding](Position& p) {
        EvalState e;
        mix(evaluate(p, e));
        lastEnding = e.ending;
        for (std::int64_t v : {std::int64_t{e.ending}, std::int64_t{e.phase},
                               std::int64_t{e.phaseCounter}, std::int64_t{e.materialMg},
                               std::int64_t{e.materialEg}})
            mix(v);
        if (e.ending == ENDING_NONE) {
            for (std::int32_t v : {e.pawnMg, e.pawnEg, e.knightMg, e.knightEg, e.bishopMg,
                                   e.bishopEg, e.queenMg, e.queenEg, e.rookMg, e.rookEg,
                                   e.shelterMg, e.shelterEg, e.accumMg, e.accumEg, e.blended,
                                   e.divisor})
                mix(v);
        }
        mix(evaluateMaterial(p));
    };

    std::uint32_t state = 0x2545F491u;
    Position pos;
    int positions = 0;
    for (const std::string& fen : fens) {
        ASSERT_TRUE(pos.setFromFen(fen.c_str())) << fen;
        record(pos);
        ++positions;
        for (std::uint32_t captureBias : {0u, 0u, 60u, 60u}) {
            pos.setFromFen(fen.c_str());
            const int plies = captureBias == 0 ? 60 : 160;
            for (int ply = 0; ply < plies && playSortedRandomMove(pos, state, captureBias); ++ply) {
                record(pos);
                ++positions;
                if (lastEnding != ENDING_NONE) break;
            }
        }
    }
    EXPECT_EQ(positions, 50031);
    EXPECT_EQ(hash, 0x7239FDBEF08A10D6ull) << std::hex << "0x" << hash;
}

// The pawn structure and the king shelters are kept between evaluations in
// a small cache. Whatever it holds, an evaluation must come out as if it were
// empty: the same positions evaluated forwards, backwards and interleaved
// with others (so that entries are found warm, cold and overwritten by other
// structures sharing their slot) give the same record every time.
TEST(Evaluate, CachedPawnStructuresNeverChangeAResult) {
    std::vector<std::string> fens = readFens(std::string(VALCOR_TEST_DATA) + "/openings.epd");
    std::uint32_t state = 0x1B873593u;
    std::vector<Position> positions;
    for (const std::string& fen : fens) {
        Position pos;
        ASSERT_TRUE(pos.setFromFen(fen.c_str())) << fen;
        for (int ply = 0; ply < 120 && playSortedRandomMove(pos, state, 40u); ++ply) positions.push_back(pos);
    }
    ASSERT_GT(positions.size(), 3000u);

    auto fields = [](const Position& p) {
        EvalState e;
        std::vector<std::int64_t> v = {evaluate(p, e), e.ending, e.phase, e.materialMg, e.materialEg};
        if (e.ending == ENDING_NONE) {
            for (std::int64_t x : {std::int64_t{e.pawnMg}, std::int64_t{e.pawnEg}, std::int64_t{e.rookMg},
                                   std::int64_t{e.rookEg}, std::int64_t{e.shelterMg},
                                   std::int64_t{e.shelterEg}, std::int64_t{e.accumMg},
                                   std::int64_t{e.accumEg}, std::int64_t{e.blended}})
                v.push_back(x);
            for (int c = WHITE; c <= BLACK; ++c)
                for (u64 set : {e.pawnAttacks[c], e.pawnSpanFree[c], e.passedPawns[c], e.pawnRearSpan[c]})
                    v.push_back(static_cast<std::int64_t>(set));
        }
        return v;
    };
    std::vector<std::vector<std::int64_t>> forwards;
    for (const Position& p : positions) forwards.push_back(fields(p));
    for (std::size_t i = positions.size(); i-- > 0;)
        ASSERT_EQ(fields(positions[i]), forwards[i]) << "backwards, " << positions[i].toFen();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::size_t other = (i * 7919) % positions.size();
        ASSERT_EQ(fields(positions[other]), forwards[other]) << positions[other].toFen();
        ASSERT_EQ(fields(positions[i]), forwards[i]) << "interleaved, " << positions[i].toFen();
    }
}

// ---------------------------------------------------------------------------
// The "eval" command of the program

struct CommandResult {
    int status;
    std::string output;
};

CommandResult runProgram(const std::string& arguments, const char* redirect) {
    std::string command = std::string(VALCOR_BINARY) + " eval " + arguments + " " + redirect;
    CommandResult result{-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
    int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(EvalCommand, PrintsTheBreakdownAndTheFinalScore) {
    CommandResult start = runProgram("", "2>&1");
    EXPECT_EQ(start.status, 0);
    EXPECT_EQ(lastLine(start.output), "Final evaluation: 0");

    CommandResult rook = runProgram("4k3/8/8/8/8/8/8/R3K3 b - - 0 1", "2>&1");
    EXPECT_EQ(rook.status, 0);
    EXPECT_NE(rook.output.find("Rooks"), std::string::npos);
    EXPECT_NE(rook.output.find("Scale divisor: 16"), std::string::npos);
    EXPECT_EQ(lastLine(rook.output), "Final evaluation: -603");

    CommandResult ending = runProgram("8/3K4/4P3/8/8/8/8/k7 w - - 0 1", "2>&1");
    EXPECT_NE(ending.output.find("king and pawn against king"), std::string::npos);
    EXPECT_EQ(lastLine(ending.output), "Final evaluation: 1400");
}

TEST(EvalCommand, UnusableFenGivesOneErrorLineAndStatusTwo) {
    for (const char* fen : {"8/8/8 w - -", "4k3/8/8/8/8/8/8/8 w - - 0 1", "4k3/8/8/8/8/8/8/P3K3 w - -"}) {
        CommandResult bad = runProgram(fen, "2>&1 >/dev/null");
        EXPECT_EQ(bad.status, 2) << fen;
        ASSERT_FALSE(bad.output.empty()) << fen;
        EXPECT_EQ(bad.output.find('\n'), bad.output.size() - 1) << fen << ": " << bad.output;
    }
}

}  // namespace
