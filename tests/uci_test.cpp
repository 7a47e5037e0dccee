// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI front end: transcripts through a pipe to the built program, the
// position and go handlers in process, and the time for a move.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "io.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "search.h"
#include "tune.h"
#include "uci.h"

namespace {

// The largest Hash of the program under test: the browser edition, run
// through these transcripts too, offers less than the native one.
#ifdef VALCOR_ENGINE_MAX_HASH_MB
constexpr int ENGINE_MAX_HASH_MB = VALCOR_ENGINE_MAX_HASH_MB;
#else
// Without the macro the limit is the one compiled into the engine's headers. The expected clamping
// line for Hash in AnswersWordByWord is built from this value, so the same table fits builds with
// different limits.
constexpr int ENGINE_MAX_HASH_MB = MAX_HASH_MB;
#endif
// The same for Threads: the browser edition runs on one.
#ifdef VALCOR_ENGINE_MAX_THREADS
constexpr int ENGINE_MAX_THREADS = VALCOR_ENGINE_MAX_THREADS;
#else
// This also selects the expected answer to "Threads value 4": accepted in silence where four
// threads are allowed, reported as clamped where fewer are.
constexpr int ENGINE_MAX_THREADS = MAX_THREADS;
#endif
// Common start of the clamping messages for Threads; a case appends the rest, as in ": 0 taken as
// 1".
const std::string THREADS_RANGE = "info string option Threads takes 1 to " + std::to_string(ENGINE_MAX_THREADS);

// Runs the program on the whole input (end of input after it) and returns
// everything it printed.
std::vector<std::string> transcript(const std::string& text) {
    // The order matters: input is closed before reading, since the program ends at end of input
    // and readAll needs that end. The exit status is collected after the output, because a child
    // blocked on a full pipe would not exit. The checks are EXPECT and not ASSERT because gtest's
    // fatal assertions need a function returning void. Each call starts a new process, so options
    // set in one transcript do not reach the next.
    EngineProcess engine(VALCOR_BINARY);
    EXPECT_TRUE(engine.started());
    engine.sendLine(text);
    engine.closeInput();
    std::vector<std::string> lines = engine.readAll();
    EXPECT_EQ(engine.waitExit(), 0) << text;
    return lines;
}

// compare() cuts the range to the string's length, so a string shorter than the prefix is unequal
// and does not throw.
bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The move of "bestmove <move>", or "" when the line is something else.
std::string bestMoveOf(const std::string& line) {
    // "bestmove " has 9 characters. The move is cut at the next blank, so "bestmove e2e4 ponder
    // e7e5" gives "e2e4"; with no blank, find returns npos and substr keeps the whole rest.
    if (!startsWith(line, "bestmove ")) return "";
    std::string rest = line.substr(9);
    return rest.substr(0, rest.find(' '));
}

// The last line of a text of lines, without its newline.
std::string lastLine(const std::string& text) {
    std::string t = text;
    // One closing newline is dropped, or rfind would stop at it and the result would be empty. A
    // text of a single line has no other newline and is returned whole.
    if (!t.empty() && t.back() == '\n') t.pop_back();
    std::size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Whether the text is a legal move of the position.
bool isLegal(const std::string& fen, const std::string& move) {
    Position pos;
    if (!pos.setFromFen(fen.c_str())) return false;
    const Move m = findCoordinateMove(pos, move.c_str());
    if (m == NO_MOVE || move.size() < 4) return false;
    pos.makeMove(m);
    return !pos.moverInCheck();
}

// The mate number of an info line with "score mate", or 0.
int mateNumberOf(const std::string& line) {
    std::size_t at = line.find(" score mate ");
    if (!startsWith(line, "info depth ") || at == std::string::npos) return 0;
    // " score mate " has 12 characters, and atoi stops at the blank after the number. The sign is
    // kept: "score mate -1" gives -1, the side to move being mated. A line with "score mate 0"
    // gives 0, the same as a line without a mate.
    return std::atoi(line.c_str() + at + 12);
}

// The start position spelled out, because isLegal takes a FEN and does not know the word
// "startpos".
const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// "isready" sent during a search is answered at once, and the search goes on.
void expectReadyDuringSearch(EngineProcess& engine) {
    // The lines read on the way to "readyok" are info lines of the running search. A "bestmove"
    // among them would mean that isready had ended the search or had waited for it. The caller
    // must have a search running, and must still stop it afterwards.
    engine.sendLine("isready");
    const std::vector<std::string> lines = engine.readUntil("readyok");
    if (lines.empty()) {
        ADD_FAILURE() << "no answer to isready";
        return;
    }
    EXPECT_EQ(lines.back(), "readyok");
    for (const std::string& line : lines) EXPECT_FALSE(startsWith(line, "bestmove")) << line;
}
// The rook goes to d8 and the black king is shut in by its own pawns on f7, g7 and h7. Since d1d8
// is illegal in the start position, tests that use both positions can tell which one an answer
// belongs to.
const char MATE_IN_ONE[] = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";

// ---------------------------------------------------------------------------
// Transcripts

TEST(UciTranscript, IdentifiesItselfAndItsOptions) {
    std::vector<std::string> expected = {
        "id name Valcor 0.9.7 rev 180 QZ",
        "id author Brennick",
        "option name Hash type spin default 32 min 4 max 8192",
        "option name Clear Hash type button",
        "option name Reuse Hash type check default false",
        "option name Threads type spin default 1 min 1 max 64",
        "option name Ponder type check default false",
        "option name Move Overhead type spin default 30 min 0 max 5000",
        "option name MultiPV type spin default 1 min 1 max 256",
        "option name Debug Log File type string default <empty>",
        "option name UCI_Chess960 type check default false",
        "option name UCI_AnalyseMode type check default false",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 2000 min 540 max 2000",
        "option name OwnBook type check default false",
        "option name Book File type string default <empty>",
        "option name Book Variety type check default false",
    };
    if (SYZYGY_BUILD) {
        for (const char* line : {"option name SyzygyPath type string default <empty>",
                                 "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
                                 "option name Syzygy50MoveRule type check default true",
                                 "option name SyzygyProbeLimit type spin default 7 min 0 max 7"})
            expected.push_back(line);
    }
    expected.push_back("uciok");
    std::vector<std::string> answer = transcript("uci");
    // The tuning build adds one spin option per tuning parameter (tune_test.cpp).
    answer.erase(std::remove_if(answer.begin(), answer.end(),
                                [](const std::string& line) {
                                    for (const TuneParameter& p : tuneParameters())
                                        if (line.rfind("option name " + p.name + " ", 0) == 0)
                                            return TUNING_BUILD;
                                    return false;
                                }),
                 answer.end());
    EXPECT_EQ(answer, expected);
}

// The output of `valcor perft ARGS`.
std::string perftOutput(const std::string& args) {
    // The arguments go through the shell, which splits a FEN into separate words. Error output is
    // joined to the normal output so that it shows in failure messages. If the pipe cannot be
    // opened the result is empty and the searches for expected text fail.
    std::string out;
    FILE* pipe = popen((std::string(VALCOR_BINARY) + " perft " + args + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose waits for the program to end; its exit status is not looked at.
    pclose(pipe);
    return out;
}

// The 26 moves at depth 1 are 10 of the a1 rook, 9 of the h1 rook, 5 king steps and 2 castlings. A
// castling lost or counted twice would change the sum, while the move texts show which notation
// was used.
TEST(PerftCommand, WritesChess960CastlingForChess960Positions) {
    // A Chess960 position is known by its castling field.
    const std::string shredder = perftOutput("1 4k3/8/8/8/8/8/8/R3K2R w HA - 0 1");
    // The newline in front ties the match to the start of a line, and ": 1" is the node count
    // below that move.
    EXPECT_NE(shredder.find("\ne1h1: 1\n"), std::string::npos) << shredder;
    EXPECT_NE(shredder.find("\ne1a1: 1\n"), std::string::npos) << shredder;
    EXPECT_NE(shredder.find("Nodes searched: 26\n"), std::string::npos) << shredder;
    // Here the letter is a plain K, so it is the king on b1 that marks the position as Chess960.
    // The count after "b1h1: " is left open, because at depth 2 it depends on Black's replies.
    const std::string kingOnB = perftOutput("2 4k3/8/8/8/8/8/8/1K5R w K - 0 1");
    EXPECT_NE(kingOnB.find("\nb1h1: "), std::string::npos) << kingOnB;
    // A standard position keeps standard text unless asked.
    const std::string standard = perftOutput("1 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    EXPECT_NE(standard.find("\ne1g1: 1\n"), std::string::npos) << standard;
    // The absence of e1h1 shows that castling is listed in one notation and not in both.
    EXPECT_EQ(standard.find("e1h1"), std::string::npos) << standard;
    const std::string asked = perftOutput("1 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1 --chess960");
    EXPECT_NE(asked.find("\ne1h1: 1\n"), std::string::npos) << asked;
    // With no FEN the count starts from the initial position, whose 197281 nodes at depth 4 are
    // the well-known figure. Neither side can castle within four plies, so the option must not
    // change it.
    EXPECT_NE(perftOutput("--chess960 4").find("Nodes searched: 197281\n"), std::string::npos);
}

TEST(UciTranscript, AnswersWordByWord) {
    struct Case {
        const char* input;
        std::vector<std::string> output;
    };
    const Case cases[] = {
        {"isready isready", {"readyok", "readyok"}},
        {"  isready\t \r", {"readyok"}},
        // A run of unknown words is one answer; a command ends the run.
        {"foo bar", {"info string token <foo> and 1 more"}},
        {"foo isready bar baz qux\nfoo", {"info string token <foo>", "readyok", "info string token <bar> and 2 more",
                                          "info string token <foo>"}},
        {"position startpos moves e2e4 zz e7e5 e1e3 yy\nisready",
         {"info string move zz is not a move here, ignored, and 2 more", "readyok"}},
        {"UCI", {"info string token <UCI>"}},
        {"stop xyz", {"info string token <xyz>"}},
        {"debug on isready", {"info string debug mode on"}},
        {"debug off", {"info string debug mode off"}},
        {"debug", {}},
        {"debug maybe isready", {}},
        {"", {}},
        {" \t \t ", {}},
        {"ponderhit\nucinewgame\nisready", {"readyok"}},
        {"setoption name Hash value 64\nsetoption name Clear Hash\nisready", {"readyok"}},
        {"setoption name Hash value 1 isready",
         {"info string option Hash takes 4 to " + std::to_string(ENGINE_MAX_HASH_MB) + ": 1 taken as 4", "readyok"}},
        {"setoption name Style value wild\nsetoption nome Hash",
         {"info string no option named Style", "info string token <Hash>"}},
        // Names of several words, in any letter case; one answer at most.
        {"setoption name Move Overhead value 100\nisready", {"readyok"}},
        {"setoption name move OVERHEAD value 0 isready", {"readyok"}},
        {"setoption name Clear Hash isready", {"readyok"}},
        {"setoption name Clear Hash value now isready", {"readyok"}},
        {"setoption name Threads value 1\nsetoption name Ponder value true\nsetoption name MultiPV value 256\n"
         "setoption name Debug Log File value\nisready",
         {"readyok"}},
        {"setoption name Threads value 4\nsetoption name Threads value 1\nisready",
         ENGINE_MAX_THREADS >= 4 ? std::vector<std::string>{"readyok"}
                                 : std::vector<std::string>{THREADS_RANGE + ": 4 taken as 1", "readyok"}},
        {"setoption name Threads value 99",
         {THREADS_RANGE + ": 99 taken as " + std::to_string(ENGINE_MAX_THREADS)}},
        {"setoption name Threads value 0", {THREADS_RANGE + ": 0 taken as 1"}},
        {"setoption name Move Overhead value 9999", {"info string option Move Overhead takes 0 to 5000: 9999 taken as 5000"}},
        {"setoption name MultiPV value 0", {"info string option MultiPV takes 1 to 256: 0 taken as 1"}},
        {"setoption name MultiPV value many isready",
         {"info string option MultiPV takes a number from 1 to 256, not 'many'", "readyok"}},
        {"setoption name Move Overhead", {"info string option Move Overhead takes a number from 0 to 5000, not ''"}},
        {"setoption name Ponder value maybe", {"info string option Ponder takes true or false, not 'maybe'"}},
        {"setoption name NoSuchOption value 1 isready", {"info string no option named NoSuchOption"}},
        {"setoption name Debug Log File value /nonexistent-folder/valcor.log\nisready",
         {"info string debug log file /nonexistent-folder/valcor.log cannot be opened", "readyok"}},
        {"quit\nisready", {}},
        {"go depth 3\ngo infinite\nstop", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(transcript(c.input), c.output) << '"' << c.input << '"';
}

TEST(UciTranscript, GoAnswersOnlyAfterAPosition) {
    // No "position" line is sent. The first "go" finds no game and is passed over in silence;
    // "ucinewgame" sets up the start position, and the second "go" is answered from there.
    std::vector<std::string> lines = transcript("go depth 2\nucinewgame\ngo depth 1");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();
    // Only the second "go" searched: one answer, no line of a second iteration.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return startsWith(l, "bestmove"); }),
              1);
    // The first "go" asked for depth 2 and the second for depth 1, so a line for depth 2 would
    // show that the first had run after all or had left its limit behind.
    for (const std::string& line : lines) EXPECT_FALSE(startsWith(line, "info depth 2")) << line;
}

// The fields of an info line with a pv after "info", in their order, and the
// pv's first move.
std::string fieldOrder(const std::string& line) {
    // After "info" the line is read as pairs of name and value, and the names are kept. "info
    // depth 3 score cp 20 pv e2e4" gives "depth score pv". Reading ends at "pv", so its moves
    // cannot be mistaken for fields. A bare "info depth 6" gives "depth " with its blank, which
    // equals no expected order.
    std::istringstream in(line);
    std::string word, order;
    in >> word;
    while (in >> word) {
        if (word == "pv") return order + "pv";
        order += word + " ";
        in >> word;                               // the value
        // Without this extra read the number after "cp" or "mate" would be taken for a field name,
        // and all later pairs would be off by one word.
        if (word == "cp" || word == "mate") in >> word;  // a score has two words
    }
    return order;
}

TEST(UciTranscript, ShallowSearchReportsEveryIteration) {
    std::vector<std::string> lines = transcript("position startpos moves e2e4\ngo depth 3");
    // Five is the least possible: one line for each of three depths, the repeated last line and
    // the answer. It also makes the indexes from the end used below valid.
    ASSERT_GE(lines.size(), 5u);
    // Lines for depths 1, 2 and 3 (a new best root move, then the iteration's
    // end), the last one once more with the final counters, then the answer.
    int depth = 0;
    // The loop leaves out the last line, which is the "bestmove".
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(fieldOrder(lines[i]), "depth seldepth multipv score nodes nps hashfull time pv") << lines[i];
        // "info depth " has 11 characters, so atoi reads the depth itself.
        const int d = std::atoi(lines[i].c_str() + 11);
        // The depth may stay the same or rise by one. A skipped iteration or a step back fails,
        // and the check after the loop makes sure that depth 3 was reached.
        EXPECT_TRUE(d == depth || d == depth + 1) << lines[i];
        depth = d;
    }
    EXPECT_EQ(depth, 3);
    const std::string& last = lines[lines.size() - 2];
    const std::string& iterationEnd = lines[lines.size() - 3];
    // Counters such as time and nodes may differ between the two lines, so just the part from " pv
    // " on is compared.
    EXPECT_EQ(last.substr(last.find(" pv ")), iterationEnd.substr(iterationEnd.find(" pv ")));
    // " pv " is 4 characters long and so is the move after it; no promotion, which would need a
    // fifth, is possible this early in the game.
    EXPECT_EQ(bestMoveOf(lines.back()), last.substr(last.find(" pv ") + 4, 4)) << last;
}

TEST(UciTranscript, InfoLinesFromTheFirstIteration) {
    std::vector<std::string> lines = transcript("position startpos\ngo depth 7");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines[0], "info depth 1 seldepth ")) << lines[0];
    // A bare "info depth N" line, without further fields, is expected for iteration 6 and must not
    // appear for iteration 5. The tests that wait for "info depth 6" during a search can be
    // satisfied by this line.
    bool announced6 = false;
    for (const std::string& line : lines) {
        if (line == "info depth 6") announced6 = true;
        EXPECT_NE(line, "info depth 5");
        // Blanks at the end or doubled blanks would point to a field printed empty.
        EXPECT_NE(line.back(), ' ') << line;
        EXPECT_EQ(line.find("  "), std::string::npos) << line;
        if (startsWith(line, "info depth ") && line.find(" pv ") != std::string::npos) {
            EXPECT_NE(line.find(" multipv 1 score cp "), std::string::npos) << line;
            EXPECT_NE(line.find(" hashfull "), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(announced6);
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();
}

// With the count at 98, two more quiet plies reach 100, so no line may hold more than 2 moves
// although the search goes to depth 6. In the third case the count starts at 96 and the two moves
// played bring it to 98, which again leaves 2. This shows that moves after "moves" are counted as
// well.
TEST(UciTranscript, LinesEndWhereTheFiftyMoveRuleEndsTheGame) {
    struct Case {
        const char* position;
        std::size_t longest;  // moves in the longest pv
    };
    // Each move without a capture or pawn step adds one ply to the count
    // that the set-up text starts; at 100 the game is drawn.
    const Case cases[] = {
        {"position fen 8/8/8/4k3/8/8/4K3/7R w - - 98 80", 2},
        {"position fen 8/8/8/4k3/8/8/4K3/7R w - - 99 80", 1},
        {"position fen 8/8/8/4k3/8/8/4K3/7R w - - 96 80 moves h1h2 e5e4", 2},
        // A pawn move starts the count again.
        {"position fen 8/4p3/8/4k3/8/8/4K3/7R b - - 99 80 moves e7e6", 99},
    };
    for (const Case& c : cases) {
        // The longest line over all iterations is measured, since a first iteration may show a
        // single move.
        std::size_t longest = 0;
        for (const std::string& line : transcript(std::string(c.position) + "\ngo depth 6")) {
            std::size_t at = line.find(" pv ");
            if (at == std::string::npos) continue;
            std::istringstream in(line.substr(at + 4));
            std::size_t n = 0;
            for (std::string w; in >> w;) ++n;
            longest = std::max(longest, n);
        }
        // 99 in the table marks the case without a cut. There the pawn move sets the count back to
        // 0, and the line need only be clearly longer than those of the other cases.
        if (c.longest < 99) {
            EXPECT_EQ(longest, c.longest) << c.position;
        } else {
            EXPECT_GE(longest, 5u) << c.position;
        }
    }
}

TEST(UciTranscript, MatesArePrintedWithTheirDistance) {
    struct Case {
        const char* fen;
        int mateIn;
        int depth;
    };
    // Distances checked with Stockfish; KQK and KRK endings reach the same
    // positions at different plies, which a mate score carried through the
    // table at the wrong distance gets wrong.
    const Case cases[] = {
        {MATE_IN_ONE, 1, 7},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 2, 7},
        {"2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1", 3, 8},
        {"k7/8/2K5/8/8/8/8/7Q w - - 0 1", 2, 10},
        {"8/8/8/8/8/k7/8/1K4Q1 w - - 0 1", 3, 11},
        {"8/8/8/8/2k5/8/1K6/3Q4 w - - 0 1", 4, 12},
        {"2k5/8/8/3K4/8/8/8/7R w - - 0 1", 3, 11},
        {"4k3/8/8/4K3/8/8/8/R7 w - - 0 1", 3, 11},
        {"8/4k3/8/4K3/8/8/8/R7 w - - 0 1", 7, 14},
    };
    // A mate in n takes 2n - 1 plies, so the mate in 7 needs 13 and is searched to depth 14. The
    // other depths leave more room.
    for (const Case& c : cases) {
        std::vector<std::string> lines = transcript(std::string("position fen ") + c.fen + "\ngo depth " +
                                                    std::to_string(c.depth));
        int last = 0;
        for (const std::string& line : lines) {
            int mate = mateNumberOf(line);
            if (mate == 0) continue;
            // An early iteration may report a longer mate than the best one, which is allowed; a
            // shorter one than the true distance would be a mate that does not exist. The last
            // mate reported must be exact.
            EXPECT_GE(mate, c.mateIn) << c.fen << "\n" << line;
            last = mate;
        }
        EXPECT_EQ(last, c.mateIn) << c.fen;
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(isLegal(c.fen, bestMoveOf(lines.back()))) << lines.back();
    }
}

TEST(UciTranscript, MatedSideCountsDown) {
    // Black's single legal move is h8h7, since the queen covers g8 and g7, and White then mates
    // with the queen on g7. One move of the defender is left, hence -1, read from the line just
    // before the answer.
    std::vector<std::string> lines = transcript("position fen 7k/8/5K2/8/8/8/8/6Q1 b - - 0 1\ngo depth 6");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(mateNumberOf(lines[lines.size() - 2]), -1) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "bestmove h8h7");
}

TEST(UciTranscript, RootWithoutLegalMove) {
    // In the first position the queen on g7 gives check and is guarded by its king, so Black is
    // mated. In the second the queen on f7 takes all squares from the king without attacking it,
    // which is stalemate. The whole output is compared: one info line and the null move "0000",
    // whether the limit is a depth or a clock.
    const std::vector<std::string> mated = {"info depth 0 score mate 0", "bestmove 0000"};
    const std::vector<std::string> stalemate = {"info depth 0 score cp 0", "bestmove 0000"};
    EXPECT_EQ(transcript("position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\ngo depth 9"), mated);
    EXPECT_EQ(transcript("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\ngo wtime 1000 btime 1000"), stalemate);
}

TEST(UciTranscript, LinesOfAnyLength) {
    // 9002 plies of knight moves: a line of about 45000 characters.
    std::string line = "position startpos moves";
    const char* shuffle[4] = {" g1f3", " g8f6", " f3g1", " f6g8"};
    for (int i = 0; i < 9002; ++i) line += shuffle[i % 4];
    ASSERT_GT(line.size(), 32768u);
    std::vector<std::string> lines = transcript(line + "\ngo depth 1");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal("rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 0 1", bestMoveOf(lines.back())))
        << lines.back();

    std::string word(100000, 'x');
    lines = transcript(word + "\nposition fen " + word + " moves e2e4\nisready");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "info string token <" + word.substr(0, 64) + "...>");
    EXPECT_TRUE(startsWith(lines[1], "info string fen rejected")) << lines[1].substr(0, 80);
    EXPECT_EQ(lines[2], "readyok");
}

// ---------------------------------------------------------------------------
// Responsiveness during a search, through a real pipe

TEST(UciDuringSearch, IsReadyAndStopAreAnsweredAtOnce) {
    // Waiting for iteration 6 before "isready" proves that the search is under way; sent earlier,
    // it might be answered before the search began. The second "isready", after the answer, checks
    // that the command loop is back at work.
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("position startpos");
    engine.sendLine("go infinite");
    std::vector<std::string> lines = engine.readUntil("info depth 6");
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(startsWith(lines.back(), "info depth 6")) << lines.back();
    expectReadyDuringSearch(engine);
    engine.sendLine("stop");
    lines = engine.readUntil("bestmove");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();
    engine.sendLine("isready");
    EXPECT_EQ(engine.readUntil("readyok").back(), "readyok");
    engine.sendLine("quit");
    EXPECT_EQ(engine.waitExit(), 0);
}

TEST(UciDuringSearch, InfiniteWaitsForStopEvenWhenTheDeepeningEnds) {
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine(std::string("position fen ") + MATE_IN_ONE);
    engine.sendLine("go infinite");
    // The mate is found at once; iteration 65 ends the deepening.
    std::vector<std::string> lines = engine.readUntil("info depth 65 seldepth");
    ASSERT_FALSE(lines.empty());
    // "seldepth" in the awaited text passes over a bare "info depth 65" line and matches the
    // report of that iteration. From here on the search has nothing left to deepen, yet the helper
    // below must find no "bestmove" until "stop" is sent.
    ASSERT_TRUE(startsWith(lines.back(), "info depth 65 seldepth")) << lines.back();
    expectReadyDuringSearch(engine);
    engine.sendLine("stop");
    EXPECT_EQ(engine.readUntil("bestmove").back(), "bestmove d1d8");
}

// "quit" in the middle of a search does not drop the answer: the last line before the end of
// output is still a "bestmove", and the exit status is 0.
TEST(UciDuringSearch, QuitEndsTheSearchAndTheProgram) {
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("position startpos moves d2d4");
    engine.sendLine("go infinite");
    ASSERT_TRUE(startsWith(engine.readUntil("info depth 5").back(), "info depth 5"));
    engine.sendLine("quit");
    std::vector<std::string> lines = engine.readAll();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
    EXPECT_EQ(engine.waitExit(), 0);
}

TEST(UciDuringSearch, LinesArrivingDuringASearchWaitTheirTurn) {
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("position startpos");
    engine.sendLine("go infinite");
    ASSERT_TRUE(startsWith(engine.readUntil("info depth 5").back(), "info depth 5"));
    // The new position and its "go" are queued behind the running search, but the "stop" sent
    // after them must take effect at once. Were it to wait in line too, the infinite search would
    // never end.
    engine.sendLine(std::string("position fen ") + MATE_IN_ONE);
    engine.sendLine("go depth 2");
    engine.sendLine("stop");
    std::vector<std::string> lines = engine.readUntil("bestmove");
    // The first answer belongs to the start position, where d1d8 is illegal, so the queued FEN
    // cannot have reached the running search. The second answer is the mate of the queued
    // position.
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();
    lines = engine.readUntil("bestmove");
    EXPECT_EQ(lines.back(), "bestmove d1d8");
    engine.sendLine("quit");
    EXPECT_EQ(engine.waitExit(), 0);

    // Everything after "stop" belongs to the command loop, "quit" included.
    std::vector<std::string> answers;
    // Here all lines arrive together. Both searches must answer before "quit" is obeyed, and the
    // "isready" behind it must stay unanswered.
    for (const std::string& line :
         transcript(std::string("position startpos\ngo infinite\nstop\nposition fen ") + MATE_IN_ONE +
                    "\ngo depth 2\nquit\nisready")) {
        if (startsWith(line, "bestmove ")) answers.push_back(line);
        EXPECT_NE(line, "readyok");
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(isLegal(START, bestMoveOf(answers[0]))) << answers[0];
    EXPECT_EQ(answers[1], "bestmove d1d8");
}

TEST(UciDuringSearch, EndOfInputLetsALimitedSearchFinish) {
    // transcript closes the input right after "go depth 8", so the end of input arrives before or
    // during the search.
    std::vector<std::string> lines = transcript("position startpos\ngo depth 8");
    ASSERT_FALSE(lines.empty());
    // Iteration 8 completed: its info line precedes the answer.
    ASSERT_GE(lines.size(), 2u);
    // The line for depth 8 shows that the search reached its own limit and was not cut off by the
    // closed input.
    EXPECT_TRUE(startsWith(lines[lines.size() - 2], "info depth 8 seldepth ")) << lines[lines.size() - 2];
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();
}

TEST(UciDuringSearch, ScriptedSearchesAllRunBeforeQuit) {
    // The whole script arrives at once; the quit at its end must not cut off
    // the searches queued ahead of it.
    std::vector<std::string> lines = transcript(
        "position startpos\ngo depth 7\nposition startpos moves e2e4\ngo depth 5\n"
        "isready\nquit\n");
    // Two answers in order, the first legal for White in the start position and the second for
    // Black after e2e4, show that each search ran on its own position.
    std::vector<std::string> answers;
    for (const std::string& line : lines)
        if (startsWith(line, "bestmove ")) answers.push_back(bestMoveOf(line));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(isLegal(START, answers[0])) << answers[0];
    EXPECT_TRUE(isLegal("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", answers[1]))
        << answers[1];
    // "isready" may be answered while a search is still running, so its number is checked and not
    // its place among the lines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "readyok"), 1);
}

TEST(UciDuringSearch, EndOfInputEndsAnInfiniteSearch) {
    // Once the input is closed no "stop" can arrive any more. The search has to end by itself and
    // still give its move, or readAll would wait forever.
    std::vector<std::string> lines = transcript("position startpos\ngo infinite");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();
}

TEST(UciDuringSearch, PonderHitStartsTheClock) {
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("position startpos moves e2e4");
    engine.sendLine("go ponder wtime 2000 btime 2000");
    // The search must be running when "ponderhit" arrives. No "stop" follows, so the answer can
    // come only from the clock that "ponderhit" sets going.
    ASSERT_TRUE(startsWith(engine.readUntil("info depth 6").back(), "info depth 6"));
    engine.sendLine("ponderhit");
    std::vector<std::string> lines = engine.readUntil("bestmove");
    EXPECT_TRUE(isLegal("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", bestMoveOf(lines.back())))
        << lines.back();
    engine.sendLine("quit");
    EXPECT_EQ(engine.waitExit(), 0);
}

// The same conduct with helper threads searching beside the main one.
TEST(UciDuringSearch, FourThreadsAnswerAsOneDoes) {
    // All steps share one process, so every search starts from what the earlier ones left behind.
    // On a program limited to one thread the setting is clamped, and the same expectations hold.
    const char* afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.sendLine("setoption name Threads value 4");
    engine.sendLine("position startpos");
    engine.sendLine("go depth 9");
    std::vector<std::string> lines = engine.readUntil("bestmove");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(startsWith(lines[lines.size() - 2], "info depth 9 seldepth ")) << lines[lines.size() - 2];
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();

    // isready and stop during an infinite search.
    engine.sendLine("go infinite");
    ASSERT_TRUE(startsWith(engine.readUntil("info depth 7").back(), "info depth 7"));
    expectReadyDuringSearch(engine);
    engine.sendLine("stop");
    lines = engine.readUntil("bestmove");
    EXPECT_TRUE(isLegal(START, bestMoveOf(lines.back()))) << lines.back();

    // ponderhit hands the clock to a pondering search.
    engine.sendLine("position startpos moves e2e4");
    engine.sendLine("go ponder wtime 2000 btime 2000");
    ASSERT_TRUE(startsWith(engine.readUntil("info depth 6").back(), "info depth 6"));
    engine.sendLine("ponderhit");
    lines = engine.readUntil("bestmove");
    EXPECT_TRUE(isLegal(afterE4, bestMoveOf(lines.back()))) << lines.back();

    // A node limit, then quit in the middle of a search.
    engine.sendLine("go nodes 100000");
    // No new "position" was sent: the limited search, like the infinite one after it, runs on the
    // position after e2e4 left by the ponder step, with Black to move.
    lines = engine.readUntil("bestmove");
    EXPECT_TRUE(isLegal(afterE4, bestMoveOf(lines.back()))) << lines.back();
    engine.sendLine("go infinite");
    ASSERT_TRUE(startsWith(engine.readUntil("info depth 6").back(), "info depth 6"));
    engine.sendLine("quit");
    lines = engine.readAll();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
    EXPECT_EQ(engine.waitExit(), 0);
    // The error text is read after the program has ended, so anything written while the threads
    // shut down is included.
    EXPECT_EQ(engine.errorText(), "");
}

TEST(UciDuringSearch, TimedSearchAnswersInTime) {
    // Not a timing assertion: the clock must end the search at all.
    std::vector<std::string> lines = transcript("position startpos\ngo wtime 300 btime 300\ngo movetime 50");
    ASSERT_GE(lines.size(), 2u);
    // The second "go" has no "position" of its own and uses the first one's. It may arrive while
    // the first search runs, so two answers also show that it was kept and not lost.
    int answers = 0;
    for (const std::string& line : lines) answers += startsWith(line, "bestmove ") ? 1 : 0;
    EXPECT_EQ(answers, 2);
}

// The debug log holds each line read or written once, marked with its
// direction, and without the "\r" of a sender's "\r\n" (a GUI on Windows).
TEST(UciLog, EachLineOnceWithItsDirection) {
    char folder[] = "/tmp/valcor-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/debug.log";
    // The search reads "isready" and "stop" itself.
    const std::vector<std::string> read = {"uci", "isready", "position startpos moves e2e4 zz", "go infinite",
                                           "isready", "stop", "foo bar", "go depth 1"};
    std::vector<std::string> written;
    {
        EngineProcess engine(VALCOR_BINARY);
        ASSERT_TRUE(engine.started());
        engine.send("setoption name Debug Log File value " + path + "\r\n");
        for (const std::string& line : read) engine.send(line + "\r\n");
        engine.closeInput();
        written = engine.readAll();
        ASSERT_EQ(engine.waitExit(), 0);
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << path;
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    rmdir(folder);
    EXPECT_EQ(log.find('\r'), std::string::npos);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');

    std::vector<std::string> logged, in, out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        logged.push_back(line);
        if (startsWith(line, ">> ")) in.push_back(line.substr(3));
        else if (startsWith(line, "<< ")) out.push_back(line.substr(3));
        else ADD_FAILURE() << "a line without its direction: " << line;
    }
    EXPECT_EQ(in, read);
    EXPECT_EQ(out, written);
    // In the order of events, up to the search whose lines may come in any
    // order with the ones it reads.
    std::vector<std::string> opening = {">> uci"};
    for (const std::string& line : written) {
        opening.push_back("<< " + line);
        if (line == "uciok") break;
    }
    opening.insert(opening.end(), {">> isready", "<< readyok", ">> position startpos moves e2e4 zz",
                                   "<< info string move zz is not a move here, ignored", ">> go infinite"});
    ASSERT_GE(logged.size(), opening.size());
    EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + static_cast<long>(opening.size())), opening);
}

// The log's lines whatever the pieces sendText is handed: a line longer than
// any buffer, a line sent in parts, a line read with "\r\n".
TEST(UciLog, LinesOfAnyShape) {
    char folder[] = "/tmp/valcor-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/debug.log";
    const std::string longLine(5000, 'a');
    ASSERT_TRUE(setLogFile(path.c_str()));
    testing::internal::CaptureStdout();
    sendText("%s\n", longLine.c_str());
    sendText("part ");
    sendText("of a line\nand two\n");
    logInputLine("go\r\n", 4);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(setLogFile(nullptr));
    std::ifstream file(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    rmdir(folder);
    EXPECT_EQ(printed, longLine + "\npart of a line\nand two\n");
    EXPECT_EQ(log, "<< " + longLine + "\n<< part of a line\n<< and two\n>> go\n");
}

TEST(UciOptions, HashThatCannotBeHadFallsBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve very large ranges of address space for their own records, which the
    // limit below would refuse.
    GTEST_SKIP() << "address space limits and the sanitizers do not mix";
#endif
    // ulimit -v counts in units of 1024 bytes, so the limit is about 1465 MB of address space. A
    // table of 8192 MB cannot fit, while one of 512 MB can, which gives the bounds checked below.
    EngineProcess engine(VALCOR_BINARY, {}, "ulimit -v 1500000");
    ASSERT_TRUE(engine.started());
    engine.sendLine("setoption name Hash value 8192");
    engine.sendLine("isready");
    std::vector<std::string> lines = engine.readUntil("readyok");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(startsWith(lines[0], "info string Hash of 8192 MB could not be allocated, using ")) << lines[0];
    // "using " has 6 characters; atoi then reads the size and stops at the text behind it.
    int used = std::atoi(lines[0].c_str() + lines[0].find("using ") + 6);
    EXPECT_GE(used, 512);
    EXPECT_LT(used, 1500);
    // The fallback table must also be usable, so a search is run on it before quitting.
    engine.sendLine("position startpos");
    engine.sendLine("go depth 6");
    EXPECT_TRUE(isLegal(START, bestMoveOf(engine.readUntil("bestmove").back())));
    engine.sendLine("quit");
    EXPECT_EQ(engine.waitExit(), 0);
}

// ---------------------------------------------------------------------------
// Handlers in process

class UciHandlerTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so options such as UCI_Chess960 and the game
    // history start afresh every time.
    UciHandlerTest() : engine(new SearchEngine), uci(new UciEngine(*engine)) {}

    // Runs one line and returns what it printed.
    std::string run(const std::string& line) {
        // The captured text holds the "bestmove" too, because execute returns from a "go" after
        // the search has answered. Captures do not nest, so run must not be called while another
        // one is active.
        testing::internal::CaptureStdout();
        uci->execute(line);
        return testing::internal::GetCapturedStdout();
    }

    // The text holds the four fields of board, side, castling and en passant, each followed by a
    // blank and without the move counters. Expected strings therefore end in a blank.
    std::string fen() const { return engine->game.position.toFen(); }

    // The order of these two members matters: the handler is built on a reference to the engine,
    // so the engine must be created first and destroyed last.
    std::unique_ptr<SearchEngine> engine;
    std::unique_ptr<UciEngine> uci;
};

TEST_F(UciHandlerTest, HashStartsAtItsAdvertisedDefault) {
    // The bucket counts equal megabytes times 16384, less one: 32 gives 524287 and 5 gives 81919.
    // A Hash of 1 is first raised to the minimum of 4, which gives 65535. Clearing keeps the size.
    EXPECT_EQ(engine->table().buckets(), 524287);
    run("setoption name Hash value 1");
    EXPECT_EQ(engine->table().buckets(), 65535);
    run("setoption name HASH value 5");
    EXPECT_EQ(engine->table().buckets(), 81919);
    run("setoption name clear hash");
    EXPECT_EQ(engine->table().buckets(), 81919);
}

// The Hash cap at work, on a simulated system: what it could hand out is
// what is free less the table held. A table cut for want of memory grows
// back to the size asked for once the memory is there again, and each
// change of size is said.
TEST_F(UciHandlerTest, HashCutForWantOfMemoryGrowsBack) {
    long long freeMb = 100000;
    uci->setMemoryQuery([&] { return (freeMb - engine->table().megabytes()) * (1LL << 20); });
    struct Step {
        long long freeMb;
        const char* line;
        const char* answer;
        int megabytes;
    };
    const Step steps[] = {
        {100000, "setoption name Hash value 64", "", 64},
        // 20 MB to spare beside the 64 held: the new game's table takes half of 84.
        {84, "ucinewgame", "info string Hash of 64 MB cut to 42 MB, half of the 84 MB of memory available\n", 42},
        {84, "ucinewgame", "", 42},
        {84, "setoption name Clear Hash", "", 42},
        {1000, "ucinewgame", "info string Hash back to 64 MB\n", 64},
        {100, "setoption name Hash value 128", "info string Hash of 128 MB cut to 50 MB, half of the 100 MB of memory available\n", 50},
        {1000, "setoption name Clear Hash", "info string Hash back to 128 MB\n", 128},
        {100, "setoption name Hash value 16", "", 16},
        {100, "ucinewgame", "", 16},
    };
    for (const Step& step : steps) {
        freeMb = step.freeMb;
        EXPECT_EQ(run(step.line), step.answer) << step.line << " with " << step.freeMb << " MB free";
        EXPECT_EQ(engine->table().megabytes(), step.megabytes) << step.line << " with " << step.freeMb << " MB free";
    }
    // A system that cannot tell sets no cap.
    uci->setMemoryQuery([] { return 0LL; });
    run("setoption name Hash value 256");
    EXPECT_EQ(engine->table().megabytes(), 256);
}

// Both options keep the table between searches; ucinewgame and Clear Hash
// still empty it, so the search after them counts what the first one did.
TEST_F(UciHandlerTest, ReuseHashAndAnalyseModeKeepTheTableUntilCleared) {
    EXPECT_FALSE(engine->settings.reuseHash);
    EXPECT_FALSE(engine->settings.analyseMode);
    run("setoption name Reuse Hash value true");
    run("setoption name UCI_AnalyseMode value true");
    EXPECT_TRUE(engine->settings.reuseHash);
    EXPECT_TRUE(engine->settings.analyseMode);
    run("setoption name UCI_AnalyseMode value false");
    EXPECT_FALSE(engine->settings.analyseMode);
    const std::string position = "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9";
    run("ucinewgame");
    run(position);
    run("go depth 6");
    const std::int64_t fresh = engine->mainNodes();
    run("go depth 6");
    EXPECT_LT(engine->mainNodes(), fresh);
    for (const char* clearing : {"ucinewgame", "setoption name Clear Hash"}) {
        run(clearing);
        run(position);
        run("go depth 6");
        EXPECT_EQ(engine->mainNodes(), fresh) << clearing;
    }
}

TEST_F(UciHandlerTest, CastlingWordsAreKingMoves) {
    // The words are accepted with capital O or zero, with or without hyphens. The small "o-o" is
    // refused, unlike option names, which may be in any letter case, and the castling rights then
    // stay as they were.
    EXPECT_EQ(run("position startpos moves d2d4 d7d5 c1f4 c8f5 b1c3 b8c6 d1d2 d8d7 O-O-O 0-0-0"), "");
    EXPECT_EQ(fen(), "2kr1bnr/pppqpppp/2n5/3p1b2/3P1B2/2N5/PPPQPPPP/2KR1BNR w - - ");
    EXPECT_EQ(run("position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 OO 00"), "");
    EXPECT_EQ(fen(), "rnbq1rk1/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w - - ");
    EXPECT_EQ(run("position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 o-o"),
              "info string move o-o is not a move here, ignored\n");
    EXPECT_EQ(fen(), "rnbqk2r/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - ");
}

TEST_F(UciHandlerTest, Chess960ReadsAndWritesCastlingAsKingTakesRook) {
    const std::string italian = "position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 ";
    // Standard chess by default: e1h1 is no move, e1g1 castles.
    EXPECT_EQ(run(italian + "e1h1"), "info string move e1h1 is not a move here, ignored\n");
    // The option outlasts the "position" lines that follow, until it is set back near the end.
    // While it is on, e1g1 is refused, since castling has to be written as the king taking its
    // rook.
    EXPECT_EQ(run("setoption name UCI_Chess960 value true"), "");
    EXPECT_EQ(run(italian + "e1h1 e8h8"), "");
    EXPECT_EQ(fen(), "rnbq1rk1/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w - - ");
    EXPECT_EQ(run(italian + "e1g1"), "info string move e1g1 is not a move here, ignored\n");
    // Shredder-FEN is read, X-FEN written; castling words name the Chess960 castling.
    EXPECT_EQ(run("position fen bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9"), "");
    // H and F name the files of the rooks on either side of the king on g1. Each is the outermost
    // rook on its side, so the plain letters K and Q say the same.
    EXPECT_EQ(fen(), "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - ");
    EXPECT_EQ(run("position fen 4k3/8/8/8/8/8/8/R5KR w HA - 0 1 moves O-O"), "");
    // The king already stands on its target square g1, so just the rook moves, from h1 to f1.
    EXPECT_EQ(fen(), "4k3/8/8/8/8/8/8/R4RK1 b - - ");
    EXPECT_EQ(run("position fen 4k3/8/8/8/8/8/8/R5KR w HA - 0 1 moves g1a1"), "");
    // Taking the a1 rook castles to the other side: the king lands on c1 and the rook on d1,
    // wherever they started.
    EXPECT_EQ(fen(), "4k3/8/8/8/8/8/8/2KR3R b - - ");
    // The only legal move keeps the king on g1: bestmove is its Chess960 text.
    const std::string onlyCastling = "position fen k7/8/8/8/8/7b/r6P/6KR w H - 0 1";
    // The bishop on h3 covers f1 and blocks the pawn, the rook on a2 covers f2 and g2, and the
    // white rook is shut in. Castling, with the king staying on g1 and the rook going to f1, is
    // all that is left.
    run(onlyCastling);
    EXPECT_NE(run("go depth 2").find("bestmove g1h1\n"), std::string::npos);
    // Back in standard chess the file letter means nothing: no move at all.
    EXPECT_EQ(run("setoption name UCI_Chess960 value false"), "");
    run(onlyCastling);
    // Without the castling right White has no legal move and is not in check, so the null move is
    // the answer.
    EXPECT_NE(run("go depth 2").find("bestmove 0000\n"), std::string::npos);
    EXPECT_EQ(run(italian + "O-O O-O"), "");
    EXPECT_EQ(fen(), "rnbq1rk1/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w - - ");
}

TEST_F(UciHandlerTest, BadMovesAreReportedAndSkipped) {
    // The word "zz" is skipped and the moves after it are still played. The FEN names e6 as the en
    // passant square although no white pawn could capture there.
    EXPECT_EQ(run("position startpos moves e2e4 zz e7e5"), "info string move zz is not a move here, ignored\n");
    EXPECT_EQ(fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 ");
    // The history gains one key for each word after "moves", taken before the word is played. "zz"
    // changes nothing, so the entries for "zz" and for "e7e5" hold the same position, the one
    // after e2e4.
    EXPECT_EQ(engine->game.history.count, 3);
    EXPECT_EQ(engine->game.history.keys[1], engine->game.history.keys[2]);
    // The pinned bishop may not move.
    EXPECT_EQ(run("position fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1 moves e2d3 e1d1"),
              "info string move e2d3 would leave the king in check, ignored\n");
    EXPECT_EQ(fen(), "4k3/4r3/8/8/8/8/4B3/3K4 b - - ");
    EXPECT_EQ(run("position startpos moves e2"), "info string move e2 is not a move here, ignored\n");
}

TEST_F(UciHandlerTest, FenRecordEndsAtMovesOrSixWords) {
    // Four fields are enough, because "moves" ends the record early and the counters may be left
    // out.
    run("position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - moves e2e4");
    EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 ");
    EXPECT_EQ(run("position fen 8/8/8/4k3/8/8/4P3/4K3 b - - 12 40 moves e5e4 isready"),
              "info string move isready is not a move here, ignored\n");
    // The king move was played before the stray word was met, so White is to move. Once the move
    // list has begun, "isready" is read as a move and is not answered.
    EXPECT_EQ(fen(), "8/8/8/8/4k3/8/4P3/4K3 w - - ");
    // After six words the next word decides: anything but "moves" ends it.
    EXPECT_EQ(run("position fen 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1 isready"), "");
    EXPECT_EQ(fen(), "8/8/8/4k3/8/8/4P3/4K3 w - - ");
}

TEST_F(UciHandlerTest, RefusedFenKeepsThePosition) {
    run("position startpos moves e2e4 e7e5");
    // The board and the history are both noted, since a refused record must leave the two together
    // as they were.
    const std::string before = fen();
    const int history = engine->game.history.count;
    const char* refused[] = {
        "position fen garbage moves e2e4",
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1",
        // The side not to move is in check.
        "position fen 4k3/8/8/8/8/8/8/r3K3 b - - 0 1 moves a1a2",
    };
    for (const char* line : refused) {
        std::string out = run(line);
        // 24 is the length of the expected text. Exactly one line is allowed: the moves behind a
        // refused record are neither played on the old position nor reported one by one.
        EXPECT_EQ(out.substr(0, 24), "info string fen rejected") << line;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(fen(), before) << line;
        EXPECT_EQ(engine->game.history.count, history) << line;
    }
    // A refused record does not leave the GUI without an answer.
    std::string out = lastLine(run("go depth 1"));
    EXPECT_TRUE(isLegal("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 1", bestMoveOf(out))) << out;
}

TEST_F(UciHandlerTest, PositionWithoutSetUpWordRereadsTheGame) {
    run("position startpos moves g1f3 g8f6 f3g1");
    // Three moves give three entries. The next line names neither "startpos" nor "fen": the board
    // carries on from where it stands, but the history starts again and holds one entry for the
    // single new move. Both knights are then back home, hence the start position.
    EXPECT_EQ(engine->game.history.count, 3);
    run("position moves f6g8");
    EXPECT_EQ(engine->game.history.count, 1);
    EXPECT_EQ(fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - ");
}

TEST_F(UciHandlerTest, GoSetsEveryLimitAfresh) {
    run("position startpos");
    run("go depth 1 wtime 60000 movestogo 10");
    // 5699 equals 95 percent of 60000 shared among 10 moves, less 1. The 1899 further down equals
    // the same sum with 30 moves, where "movestogo" is absent.
    EXPECT_EQ(engine->limits().moveTime, 5699);
    EXPECT_EQ(engine->limits().depth, 1);
    // A word without its value at the end of the line is ignored.
    run("go depth 1 wtime");
    // 0 means no time limit; the 5699 of the line before must not linger.
    EXPECT_EQ(engine->limits().moveTime, 0);
    EXPECT_EQ(engine->limits().depth, 1);
    // A clock word after the moves of searchmoves takes effect.
    std::string all = run("go searchmoves a2a3 h2h4 depth 2 wtime 60000");
    // lastLine drops the newline and it is put back here, so that the comparison is with a
    // complete line.
    std::string out = lastLine(all) + "\n";
    EXPECT_EQ(engine->limits().moveTime, 1899);
    EXPECT_EQ(engine->limits().depth, 2);
    EXPECT_TRUE(out == "bestmove a2a3\n" || out == "bestmove h2h4\n") << out;
    // Every reported line begins with one of the moves searched.
    for (std::size_t at = all.find(" pv "); at != std::string::npos; at = all.find(" pv ", at + 1)) {
        const std::string first = all.substr(at + 4, 4);
        EXPECT_TRUE(first == "a2a3" || first == "h2h4") << all;
    }
    // A list without a legal move restricts nothing.
    out = lastLine(run("go searchmoves e2e5 depth 1"));
    // e2e5 is not legal in the start position, so the search falls back to all moves and still
    // gives an answer.
    EXPECT_TRUE(isLegal(START, bestMoveOf(out))) << out;
    // Clamped values, not overflowed ones.
    run("go depth 1 wtime 99999999999 winc 99999999999");
    // Both values exceed 32 bits and are clamped to 2147483647. The result is half of that number
    // less the default overhead of 30, rounded down.
    EXPECT_EQ(engine->limits().moveTime, 1073741808);
    // A negative depth clears the limit; the node limit ends this one.
    run("go depth -3 nodes 3000");
    EXPECT_EQ(engine->limits().depth, 0);
    // The node limit is met exactly and not just at the next time check.
    EXPECT_EQ(engine->mainNodes(), 3000);
    run(std::string("position fen ") + MATE_IN_ONE);
    EXPECT_EQ(lastLine(run("go mate 1")), "bestmove d1d8");
    // A mate in 1 needs 1 ply, so "mate 1" becomes a depth limit of 1. The node limit of 0 shows
    // that the 3000 from the earlier command is gone.
    EXPECT_EQ(engine->limits().depth, 1);
    EXPECT_EQ(engine->limits().nodes, 0);
}

TEST_F(UciHandlerTest, MoveOverheadStaysOnTheClock) {
    // One move to go on 600 ms: the formula gives 569 ms, and the reserve
    // for the answer's way back caps it at the clock less the overhead.
    struct Case {
        const char* setting;
        std::int64_t limit;
    };
    // The limit is the smaller of 569 and 600 less the overhead, and at least 1. An overhead of
    // 100 leaves 500, one of 30 leaves 570 and so does not bind, and 5000 would go below zero and
    // gives 1. The first row sends an empty line to test the default.
    const Case cases[] = {
        {"", 569},
        {"setoption name Move Overhead value 0", 569},
        {"setoption name Move Overhead value 100", 500},
        {"setoption name Move Overhead value 500", 100},
        {"setoption name Move Overhead value 5000", 1},
        {"setoption name Move Overhead value 30", 569},
    };
    run("position startpos");
    // The same engine serves all rows, so a setting holds until the next row replaces it.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.setting), "") << c.setting;
        run("go depth 1 wtime 600 movestogo 1");
        EXPECT_EQ(engine->limits().moveTime, c.limit) << c.setting;
    }
}

// ---------------------------------------------------------------------------
// Numbers and the time for a move

// A new game re-allocates the table: the memory it held counts as
// available, or the table would shrink at every game.
TEST(UciOptions, TableCapCountsTheTableHeld) {
    struct Case {
        long long availableMb;
        int heldMb;
        long long cap;
    };
    // The cap is half of the available and held memory together: 23400 and 32 give 11716, and 100
    // and 4096 give 2098. With nothing reported as available the cap is 0, whatever is held.
    const Case cases[] = {
        {23400, 32, 11716}, {15208, 8192, 11700}, {1000, 0, 500}, {0, 8192, 0}, {100, 4096, 2098},
    };
    for (const Case& c : cases) {
        // The function takes kilobytes for the available memory but megabytes for the table held,
        // hence the factor on the first argument alone.
        EXPECT_EQ(tableCapMegabytes(c.availableMb * 1024, c.heldMb), c.cap) << c.availableMb << " " << c.heldMb;
    }
}

TEST(GoTime, OnlyTheMoversClockCounts) {
    // The two clocks differ and just White has an increment, so a mix-up of the sides shows in the
    // time or in the increment. The number of moves to go applies to either side.
    GoParameters go;
    go.wtime = 99999;
    go.btime = 1000;
    go.wtimeGiven = go.btimeGiven = true;
    go.winc = 500;
    go.movesToGo = 7;
    const MoverClock black = moverClock(go, BLACK);
    EXPECT_TRUE(black.clockGiven);
    EXPECT_EQ(black.time, 1000);
    EXPECT_EQ(black.increment, 0);
    EXPECT_EQ(black.movesToGo, 7);
    GoParameters onlyBlack;
    onlyBlack.btime = 5000;
    onlyBlack.btimeGiven = true;
    // White to move with only Black's clock known counts as having no clock, and the allocation is
    // then 0, which means no time limit.
    EXPECT_FALSE(moverClock(onlyBlack, WHITE).clockGiven);
    EXPECT_EQ(allocateTime(moverClock(onlyBlack, WHITE)), 0);
}

TEST(GoDepth, DepthAndMate) {
    struct Case {
        bool depthGiven;
        int depth;
        bool mateGiven;
        int mate;
        int limit;
    };
    // A positive depth wins over a mate. Otherwise a mate in n becomes 2n - 1 plies, the winner's
    // n moves and the n - 1 replies: 2 gives 3, and 3 gives 5 even beside a depth of -1. A mate of
    // 0 or less sets no limit, and 1000, which would give 1999, is held at MAX_ITERATIONS.
    const Case cases[] = {
        {true, 4, false, 0, 4},   {true, -3, false, 0, 0}, {true, 0, false, 0, 0},
        {false, 0, true, 2, 3},   {true, 5, true, 2, 5},   {true, -1, true, 3, 5},
        {false, 0, true, 0, 0},   {false, 0, true, -4, 0}, {false, 0, true, 1000, MAX_ITERATIONS},
        {false, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        GoParameters go;
        go.depthGiven = c.depthGiven;
        go.depth = c.depth;
        go.mateGiven = c.mateGiven;
        go.mate = c.mate;
        EXPECT_EQ(depthLimitFor(go), c.limit) << c.depth << " " << c.mate;
    }
}

}  // namespace
