// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile and malformed input, sent through a pipe to the built program.
//
// Every case of the table is sent to a fresh engine process. Afterwards the
// engine must still answer "isready" with "readyok", every search the case
// started must have answered with a legal move, the game position must be
// the one the case leaves behind (a refused FEN or move changes nothing),
// a following valid "position" and "go" must give a legal "bestmove", and
// "quit" must end the process with status 0 and nothing on standard error
// (where the sanitizers report).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_process.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"

namespace {

// ---------------------------------------------------------------------------
// Legal moves by the engine's own board (verified by perft elsewhere).

std::vector<std::string> legalMoves(const char* fen, const std::vector<const char*>& moves = {}) {
    // Built in two stages: set up the FEN and play the given moves, then try each generated move.
    // A FEN or move that this board refuses returns an empty list, and since callers look for a
    // move in the list, a mistyped table entry shows up as a failed test instead of passing
    // unnoticed.
    Position pos;
    std::vector<std::string> result;
    if (!pos.setFromFen(fen)) return result;
    for (const char* m : moves) {
        if (!playMoveText(pos, m)) return result;
    }
    MoveList list;
    generateMoves(pos, list);
    // The generator's moves may leave the mover's own king in check, so each is played on a copy
    // and kept only if moverInCheck() says no. The copy keeps pos unchanged for the next move of
    // the list.
    for (int i = 0; i < list.count; ++i) {
        Position child = pos;
        child.makeMove(list.moves[i]);
        if (!child.moverInCheck()) result.emplace_back(moveToText(list.moves[i]));
    }
    return result;
}

// The line must begin with "bestmove", as isBestMove checks; substr throws on a line shorter than
// that word. From "bestmove e2e4 ponder e7e5" the rest is " e2e4 ponder e7e5", start is 1 and end
// is 5, which gives "e2e4". A line without a move gives "", which is in no list of legal moves, so
// the caller's check fails.
std::string bestMoveOf(const std::string& line) {
    std::string rest = line.substr(std::strlen("bestmove"));
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    std::size_t end = rest.find(' ', start);
    return rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// rfind with position 0 can match only at the start of the line, so this is a prefix test that
// does not scan long lines.
bool isBestMove(const std::string& l) { return l.rfind("bestmove", 0) == 0; }

constexpr int ANSWER_MS = 30000;  // generous: sanitizer builds and busy machines
// Must stay a word that is no command and that no case sends. Otherwise its echo could come early,
// and the test would take a search of the case for finished while it still runs.
constexpr char SYNC_WORD[] = "hostilesync";

// The cases hold bare pointers to these arrays. They have static storage, so the pointers stay
// good after hostileCases() has returned.
const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char AFTER_E4[] = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
const char AFTER_D4[] = "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1";
// A position whose moves share nothing with the start position's.
const char KEPT[] = "k7/8/8/8/8/8/8/K6R w - - 0 1";
// The bishop on e2 stands between its king on e1 and the rook on e7. Every bishop move leaves the
// e-file, so e2d3 is a move the piece can make but one that exposes the king.
const char PINNED[] = "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1";

// ---------------------------------------------------------------------------
// The table

struct HostileCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores, as GoogleTest requires.
    std::string name;
    // Must end with a newline, because "isready" is sent straight after it and would otherwise
    // join the last line. It is a std::string because some cases contain NUL bytes.
    std::string input;
    const char* searchFen;  // where the case's own searches run, or null
    const char* keptFen;    // the game position after the case, or null when either reading is sound
    bool saysWhy;           // a refused FEN or move is reported by an "info string" line
};

// Test lists show the case's name, not its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// A literal with NUL bytes inside, taken whole.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // N counts the terminating zero of the literal, so N - 1 is the text itself. Building the
    // string from a plain pointer would stop at the first NUL inside and lose the rest of the
    // line, its newline included.
    return std::string(text, N - 1);
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> t;
    // Put in front of the FEN cases so that the engine holds a known position first. If a refused
    // FEN reset the board to the start position, the later "go" would answer with a move that KEPT
    // does not have.
    const std::string keep = std::string("position fen ") + KEPT + "\n";
    // The bad FEN must leave KEPT in place and must be explained by an "info string" line.
    auto refusedFen = [&](const std::string& name, const std::string& fen) {
        t.push_back({name, keep + "position fen " + fen + "\n", nullptr, KEPT, true});
    };
    // The engine accepts the record but reads it as the position in "as". The test sees this
    // through the next bestmove, which must be legal there. No report is asked for, though one
    // does no harm.
    auto correctedFen = [&](const std::string& name, const std::string& fen, const char* as) {
        t.push_back({name, keep + "position fen " + fen + "\n", nullptr, as, false});
    };
    // Both FENs are null, so neither the bestmoves of the case nor the position it leaves are
    // checked. The engine must still answer, play from a valid position afterwards and quit
    // cleanly.
    auto soundEither = [&](const std::string& name, const std::string& input) {
        t.push_back({name, keep + input, nullptr, nullptr, false});
    };

    // FEN records that cannot stand for a position: refused, position kept.
    refusedFen("FenNoFields", "");
    refusedFen("FenPlacementOfEmptyBoard", "8/8/8/8/8/8/8/8");
    refusedFen("FenNineSquaresInARank", "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    refusedFen("FenDigitNine", "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // Eight empty squares and a pawn make nine, so the overflow comes from a piece after a full
    // rank and not from a digit.
    refusedFen("FenRankOverflowingByOne", "rnbqkbnr/pppppppp/8p/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    refusedFen("FenNineRanks", "8/8/8/8/4k3/8/8/8/4K3 w - - 0 1");
    // The digits run far past the eight squares of a rank, so a reader that adds them up before
    // checking the bound would leave the board.
    refusedFen("FenHugeDigits", "99999999999999999999999/8/8/8/8/8/8/4K2k w - - 0 1");
    refusedFen("FenNoKings", "8/8/8/8/8/8/8/8 w - - 0 1");
    refusedFen("FenNoWhiteKing", "4k3/8/8/8/8/8/8/8 w - - 0 1");
    refusedFen("FenTwoWhiteKings", "4k3/8/8/8/8/8/8/3KK3 w - - 0 1");
    refusedFen("FenTwoBlackKings", "3kk3/8/8/8/8/8/8/4K3 b - - 0 1");
    refusedFen("FenPawnOnLastRank", "P3k3/8/8/8/8/8/8/4K3 w - - 0 1");
    refusedFen("FenPawnOnFirstRank", "4k3/8/8/8/8/8/8/p3K3 b - - 0 1");
    // The white rook on e2 looks up an open e-file at the black king on e8 while White is to move,
    // so the king could be captured at once.
    refusedFen("FenSideNotToMoveInCheck", "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1");
    refusedFen("FenElevenQueens", "QQQQQQQQ/QQQ5/8/8/8/8/8/k6K b - - 0 1");
    refusedFen("FenWords", "hello world this is not chess");
    // 350,000 ranks of two characters each, 700,000 in all, against the eight ranks a board has.
    refusedFen("FenMegabyteOfRanks", repeat("8/", 350000) + " w - - 0 1");
    refusedFen("FenInvalidUtf8", "\xff\xfe\xfd/\xc3\x28/8/8/8/8/8/8 w - - 0 1");

    // Fields that do not fit are dropped; the rest of the record stands.
    correctedFen("FenEnPassantWithoutPawn", "4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1",
                 "4k3/8/8/4P3/8/8/8/4K3 w - - 0 1");
    // With White to move, an en passant square lies on the sixth rank. The pawns on d5 and e5
    // would fit d6, but the field says d3, so it is dropped.
    correctedFen("FenEnPassantOnWrongRank", "4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1",
                 "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
    correctedFen("FenEnPassantOffTheBoard", "4k3/8/8/3pP3/8/8/8/4K3 w - z9 0 1",
                 "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
    correctedFen("FenCastlingWithoutRooks", "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",
                 "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    // Only the right that lacks its rook is lost: there is a rook on a1 but none on h1, so "KQ"
    // becomes "Q".
    correctedFen("FenCastlingRookAway", "4k3/8/8/8/8/8/8/R3K1R1 w KQ - 0 1",
                 "4k3/8/8/8/8/8/8/R3K1R1 w Q - 0 1");
    correctedFen("FenCastlingKingAway", "4k3/8/8/8/8/8/8/R2K3R w KQ - 0 1",
                 "4k3/8/8/8/8/8/8/R2K3R w - - 0 1");
    // Both counters are missing, so "moves" stands where the halfmove clock would be. It must
    // still be taken as the keyword: after e1g1 the king is on g1, the rook on f1 and Black is to
    // move.
    correctedFen("FenFourFieldsThenMoves", "4k3/8/8/8/8/8/8/4K2R w K - moves e1g1",
                 "4k3/8/8/8/8/8/8/5RK1 b - - 1 1");
    // A side letter that is neither w nor b is expected to be read as White to move.
    correctedFen("FenUnknownSideLetter", "4k3/8/8/8/8/8/8/4K2R x - - 0 1",
                 "4k3/8/8/8/8/8/8/4K2R w - - 0 1");
    correctedFen("FenTooManyFields", std::string(START) + " extra", START);

    // Readings that either way are sound: only survival is asked.
    soundEither("FenShortRank", "position fen rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n");
    soundEither("FenDigitZero", "position fen rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n");
    // Nine queens and seven pawns make seventeen white men with the king, more than a game can
    // have. The engine may refuse the record or search it; the "go" is there to run a search if
    // the board was taken.
    soundEither("FenNineQueensAndPawns",
                "position fen QQQQQQQQ/Q7/8/8/8/8/PPPPPPP1/k6K b - - 0 1\ngo depth 2\n");
    soundEither("FenNulByte", bytes("position fen 4k3/8/8/8/\0/8/8/4K3 w - - 0 1\n"));
    soundEither("LineOfAMegabyteOfSpaces", "position startpos moves e2e4" + std::string(1 << 20, ' ') + "e7e5\n");
    soundEither("NulBytesInALine", bytes("position startpos moves e2e4\0e7e5\0\0go depth 2\n"));
    soundEither("MoveBadPromotionLetter", "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8k\n");
    soundEither("TokenOfAMegabyte", "position fen " + std::string(1 << 20, 'Q') + "\n");

    // Move texts that name no move of the position: not played, reported.
    auto moves = [&](const std::string& name, const std::string& input, const char* kept, bool says) {
        // No KEPT position is put in front here: each input sets up its own position, and "kept"
        // is that position after the moves which could be played.
        t.push_back({name, input, nullptr, kept, says});
    };
    moves("MoveWords", "position startpos moves e2e4 zz99 hello\n", AFTER_E4, true);
    moves("MoveIllegal", "position startpos moves e2e5\n", START, true);
    moves("MoveForWrongSide", "position startpos moves e7e5\n", START, true);
    // The cut-off words must not be completed to a likely move such as e7e5. If one were, White
    // would be to move and the next bestmove would not be legal in AFTER_E4.
    moves("MoveTruncated", "position startpos moves e2e4 e7 e e7e\n", AFTER_E4, true);
    moves("MoveIntoCheck", std::string("position fen ") + PINNED + " moves e2d3\n", PINNED, true);
    // The king on e1 is not in check, but the rook on f2 attacks f1, the square the king crosses
    // on its way to g1.
    moves("MoveCastlingThroughCheck", "position fen 4k3/8/8/8/8/8/5r2/4K2R w K - 0 1 moves e1g1\n",
          "4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", true);
    moves("MoveInvalidUtf8", "position startpos moves e2e4 \xc3\x28 \xff\xfe\xfd\n", AFTER_E4, true);
    // Four knight moves bring both knights home, so 600 rounds are 2,400 legal moves that end on
    // the start position's placement.
    moves("ThousandsOfRepeatingMoves",
          "position startpos moves " + repeat("g1f3 g8f6 f3g1 f6g8 ", 600) + "\n", START, false);
    moves("ThousandsOfBadMoves", "position startpos moves " + repeat("a1a1 ", 5000) + "\n", START, true);
    moves("LineOfAMegabyte", "position startpos moves e2e4 " + std::string(1 << 20, 'x') + "\n", AFTER_E4, true);
    // The second line has neither "startpos" nor "fen", so its moves go on from the current
    // position. e7e5 is played after the earlier e2e4, and only "zz" is reported.
    moves("PositionWithoutKeyword", "position startpos moves e2e4\nposition moves e7e5 zz\n",
          "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", true);
    // The first word is written with letters O and the second with zeros. White castles short and
    // Black long, which leaves the kings on g1 and c8.
    moves("CastlingWords", "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves O-O 0-0-0\n",
          "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2", false);
    // Commands are case-sensitive. If "Quit" or "QUIT" were obeyed, the process would end and the
    // "readyok" that the test waits for would never come.
    moves("UnknownCommands", "position startpos\n\xff\xfe garbage UCI Quit QUIT go\x01\n", START, false);
    moves("BlankLines", "\n\n   \t \r\n\r\nposition startpos moves d2d4\n\n", AFTER_D4, false);
    moves("CarriageReturns", "position startpos moves e2e4\r\n", AFTER_E4, false);

    // "go" with values missing or out of range. The harness stops whatever
    // search is still running afterwards.
    auto go = [&](const std::string& name, const std::string& words) {
        // START serves twice: bestmoves sent during the case must be legal there, and so must the
        // answer to the later "go", since a search may not change the game position.
        t.push_back({name, "position startpos\n" + words + "\n", START, START, false});
    };
    // Each word ends its line, so those that take a value find none. "ponder" and "infinite" need
    // no value and start a search that has no end of its own.
    for (const char* word : {"wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes", "mate",
                             "movetime", "searchmoves", "ponder", "infinite"}) {
        std::string w(word);
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
        go("GoEndsWith" + w, std::string("go ") + word);
    }
    go("GoNegativeClocks", "go wtime -1000 btime -1000 winc -50 binc -50");
    go("GoZeroClocks", "go wtime 0 btime 0");
    go("GoOneMillisecond", "go wtime 1 btime 1 winc 0 binc 0");
    // The clock values are about 10^20, beyond any 64-bit integer. The movestogo value fits in 64
    // bits but not in 32, so both kinds of overflow are tried.
    go("GoHugeNumbers", "go wtime 99999999999999999999 btime 99999999999999999999 movestogo 99999999999");
    go("GoHugeDepth", "go depth 99999999999");
    go("GoNegativeDepth", "go depth -5");
    go("GoNegativeMovetime", "go movetime -1");
    go("GoZeroMovetime", "go movetime 0");
    go("GoNegativeNodes", "go nodes -1");
    go("GoZeroNodes", "go nodes 0");
    go("GoOneNode", "go nodes 1");
    go("GoHugeNodes", "go nodes 99999999999999999999 depth 3");
    go("GoNegativeMate", "go mate -3");
    go("GoZeroMate", "go mate 0");
    go("GoHugeMate", "go mate 99999");
    go("GoZeroMovesToGo", "go wtime 1000 btime 1000 movestogo 0");
    go("GoNegativeMovesToGo", "go wtime 1000 btime 1000 movestogo -7");
    go("GoNonNumericValues", "go wtime x btime y winc z depth q");
    // None of the three can be played by White: zz99 names no squares, e2e5 is illegal and a7a6 is
    // Black's move. A bestmove sent all the same must be a legal one.
    go("GoSearchmovesNotMoves", "go searchmoves zz99 e2e5 a7a6 depth 3");
    go("GoSearchmovesThousands", "go searchmoves " + repeat("e2e4 ", 3000) + "depth 3");
    go("GoUnknownWords", "go fast please 12 depth 2");
    go("GoTwiceOnALine", "go depth 2 go depth 2");

    // "setoption" with missing or absurd values.
    auto option = [&](const std::string& name, const std::string& words) {
        // The search after the option shows that the engine can still search with whatever
        // settings the line left behind.
        t.push_back({name, "position startpos\n" + words + "\ngo depth 3\n", START, START, false});
    };
    option("HashZero", "setoption name Hash value 0");
    option("HashMinusOne", "setoption name Hash value -1");
    option("HashHundredThousand", "setoption name Hash value 100000");
    option("HashHuge", "setoption name Hash value 99999999999999999999");
    option("HashWord", "setoption name Hash value abc");
    option("HashNoValue", "setoption name Hash value");
    option("HashNoValueWord", "setoption name Hash");
    option("HashLowerCase", "setoption name hash value 8");
    option("OptionNoName", "setoption name");
    option("OptionNothing", "setoption");
    option("OptionValueFirst", "setoption value 5 name Hash");
    option("OptionUnknown", "setoption name NoSuchOption value 1");
    option("ClearHashWithValue", "setoption name Clear Hash value now");
    // The words may hold several lines. Here the table is resized and a new game started before
    // the search.
    option("OptionThenNewGame", "setoption name Hash value 4\nucinewgame\nposition startpos");

    // Commands that arrive while a search runs.
    t.push_back({"DuringSearchIsReadyPositionUci",
                 "position startpos\ngo infinite\nisready\nposition startpos moves e2e4\nuci\n", START, AFTER_E4,
                 false});
    // The FEN arrives while the search runs and is refused, so the start position must remain, and
    // the reason must be given even though a search was under way.
    t.push_back({"DuringSearchGarbage",
                 std::string("position startpos\ngo infinite\n\xff\xfe junk\nsetoption name Hash value 16\n") +
                     "position fen 8/8/8/8/8/8/8/8 w - - 0 1\n",
                 START, START, true});
    t.push_back({"DuringSearchGoAgain", "position startpos\ngo infinite\ngo depth 2\n", START, START, false});
    // The two FENs differ: the search began after e2e4, so its bestmove must be a black move,
    // while the later "position startpos" means that the next "go" must answer with a white one.
    t.push_back({"DuringSearchNewGame", "position startpos moves e2e4\ngo infinite\nucinewgame\nposition startpos\n",
                 AFTER_E4, START, false});
    // The second "stop" may arrive when no search is left to stop, and must then do nothing.
    t.push_back({"DuringSearchStopTwice", "position startpos\ngo depth 40\nstop\nstop\n", START, START, false});
    t.push_back({"DuringSearchPonderhit", "position startpos\ngo ponder wtime 1000 btime 1000\nponderhit\n", START,
                 START, false});
    t.push_back({"DuringSearchMegabyteLine",
                 "position startpos\ngo infinite\n" + std::string(1 << 20, 'y') + "\nisready\n", START, START,
                 false});
    return t;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EngineKeepsAnsweringAndKeepsItsPosition) {
    const HostileCase& c = GetParam();
    // A new process for each case, so that nothing one case leaves behind can change the result of
    // another.
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    engine.send("uci\n");
    ASSERT_TRUE(engine.waitForLine("uciok", ANSWER_MS)) << engine.tail();

    // Counted after "uciok" so that the answers to "uci" fall outside the range searched below. An
    // "info string" line among them could otherwise pass for the case's explanation.
    std::size_t caseStart = engine.lineCount();
    engine.send(c.input);
    engine.send("isready\n");
    // A case may contain an "isready" of its own, so this "readyok" shows that the engine
    // responds, not that the case is over. The sync word below settles that.
    ASSERT_TRUE(engine.waitForLine("readyok", ANSWER_MS)) << "no readyok after the case\n" << engine.tail();

    // An unknown word is answered only after any search has sent its
    // bestmove, so once it is answered every search of the case is over.
    engine.send(std::string("stop\n") + SYNC_WORD + "\n");
    const std::string syncAnswer = std::string("info string token <") + SYNC_WORD + ">";
    ASSERT_TRUE(engine.waitForLine(syncAnswer, ANSWER_MS)) << "the case's searches did not end\n" << engine.tail();
    std::size_t caseEnd = engine.lineCount();

    bool saidWhy = false;
    int searches = 0;
    for (std::size_t i = caseStart; i < caseEnd; ++i) {
        const std::string& l = engine.line(i);
        // The answer to the sync word is itself an "info string" line. Counted here, it would make
        // every case look explained.
        if (l.rfind("info string", 0) == 0 && l != syncAnswer) saidWhy = true;
        if (isBestMove(l) && c.searchFen) {
            ++searches;
            std::vector<std::string> legal = legalMoves(c.searchFen);
            EXPECT_NE(std::find(legal.begin(), legal.end(), bestMoveOf(l)), legal.end())
                << "'" << l << "' is not a legal move of " << c.searchFen;
        }
    }
    // Checked in one direction only: a case with saysWhy false may still print "info string"
    // lines.
    if (c.saysWhy) {
        EXPECT_TRUE(saidWhy) << "no info string said what was wrong\n" << engine.tail();
    }

    if (c.keptFen) {
        // No "position" is sent first, so the search runs on whatever the engine holds now. The
        // legal move it answers with is the evidence that keptFen is that position.
        engine.send("go depth 3\n");
        auto answer = engine.waitFor(isBestMove, ANSWER_MS);
        ASSERT_TRUE(answer) << engine.tail();
        std::vector<std::string> legal = legalMoves(c.keptFen);
        EXPECT_NE(std::find(legal.begin(), legal.end(), bestMoveOf(*answer)), legal.end())
            << "'" << *answer << "' is not a legal move of " << c.keptFen << ", the position the case leaves";
    }

    // Asked of every case, those without a keptFen included. The move f1b5 is played both by the
    // engine and by legalMoves(), so the answer must be a black move.
    const char* fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    engine.send(std::string("position fen ") + fen + " moves f1b5\ngo depth 4\n");
    auto answer = engine.waitFor(isBestMove, ANSWER_MS);
    ASSERT_TRUE(answer) << "no bestmove for a valid position after the case\n" << engine.tail();
    std::vector<std::string> legal = legalMoves(fen, {"f1b5"});
    EXPECT_NE(std::find(legal.begin(), legal.end(), bestMoveOf(*answer)), legal.end()) << *answer;

    engine.send("quit\n");
    EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
    // Read after the process has ended, so that reports a sanitizer writes at exit are seen too.
    EXPECT_EQ(engine.errorText(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// The ends of a search: quit and end of input.

TEST(HostileEnd, QuitDuringInfiniteSearchEndsTheProgram) {
    EngineProcess engine(VALCOR_BINARY);
    engine.send("position startpos\ngo infinite\nisready\n");
    // An infinite search has no end of its own, so this answer also shows that the "quit" below
    // arrives while the search is running.
    ASSERT_TRUE(engine.waitForLine("readyok", ANSWER_MS)) << "isready is not answered during a search\n"
                                                          << engine.tail();
    engine.send("quit\n");
    EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
    EXPECT_EQ(engine.errorText(), "");
}

TEST(HostileEnd, EndOfInputLetsALimitedSearchAnswer) {
    EngineProcess engine(VALCOR_BINARY);
    engine.send("position startpos moves e2e4\ngo depth 6\n");
    // No "quit" is sent: the end of input must end the program, but only after the depth-limited
    // search has finished and answered.
    EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
    // The process has ended and can write no more, so there is nothing to wait for and the timeout
    // is 0.
    auto answer = engine.waitFor(isBestMove, 0);
    ASSERT_TRUE(answer) << "no bestmove before the program ended\n" << engine.tail();
    std::vector<std::string> legal = legalMoves(AFTER_E4);
    EXPECT_NE(std::find(legal.begin(), legal.end(), bestMoveOf(*answer)), legal.end()) << *answer;
}

TEST(HostileEnd, EndOfInputEndsAnInfiniteSearch) {
    EngineProcess engine(VALCOR_BINARY);
    engine.send("position startpos\ngo infinite\n");
    // Nothing else would stop this search, so the program can exit only if the end of input stops
    // it too.
    EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
    EXPECT_EQ(engine.errorText(), "");
}

TEST(HostileEnd, InputEndingInsideALine) {
    EngineProcess engine(VALCOR_BINARY);
    // The last line breaks off inside a move and has no newline. It must neither stop the program
    // from ending with status 0 nor cost the earlier search its bestmove.
    engine.send("position startpos\ngo depth 3\nisready\nposition startpos moves e2");
    EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
    EXPECT_TRUE(engine.waitFor(isBestMove, 0)) << engine.tail();
    EXPECT_EQ(engine.errorText(), "");
}

// Lines after the "stop" that ends a search belong to the command loop: a
// "go" among them runs, even when a "quit" follows it at once.
TEST(HostileEnd, LinesAfterStopRunInOrder) {
    for (const char* last : {"isready\n", "quit\n"}) {
        EngineProcess engine(VALCOR_BINARY);
        engine.send(std::string("position startpos\ngo infinite\nstop\nposition startpos moves e2e4\ngo depth 3\n") +
                    last);
        // With "isready" the program stays alive, so both answers are awaited before "quit" is
        // sent. With "quit" already in the input nothing is awaited: the second search has to run
        // before the program leaves.
        if (last[0] == 'i') {
            ASSERT_TRUE(engine.waitFor(isBestMove, ANSWER_MS)) << engine.tail();
            ASSERT_TRUE(engine.waitFor(isBestMove, ANSWER_MS)) << engine.tail();
            engine.send("quit\n");
        }
        EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < engine.lineCount(); ++i) {
            if (isBestMove(engine.line(i))) answers.push_back(bestMoveOf(engine.line(i)));
        }
        // Exactly two: one would mean that the "go" after "stop" was lost. White's moves and
        // Black's replies have no text in common, so the checks below also fail if the answers
        // come in the wrong order.
        ASSERT_EQ(answers.size(), 2u) << "the search queued before " << last << engine.tail();
        std::vector<std::string> first = legalMoves(START), second = legalMoves(AFTER_E4);
        EXPECT_NE(std::find(first.begin(), first.end(), answers[0]), first.end()) << answers[0];
        EXPECT_NE(std::find(second.begin(), second.end(), answers[1]), second.end()) << answers[1];
    }
}

// ---------------------------------------------------------------------------
// A GUI that has gone, and lines of any length.

// The program ignores SIGPIPE (the harness does, and so it is started): a
// search must end once nobody reads its output, whatever its limits.
TEST(HostileEnd, SearchEndsOnceNobodyReadsTheOutput) {
    // None of these should end by itself within ANSWER_MS: the movetime of 60,000 ms is twice the
    // wait of 30,000 ms. The first also has several threads to bring to an end.
    const char* searches[] = {"setoption name Threads value 4\nposition startpos\ngo depth 64\n",
                              "position startpos\ngo movetime 60000\n", "position startpos\ngo infinite\n"};
    for (const char* script : searches) {
        EngineProcess engine(VALCOR_BINARY);
        engine.send(script);
        // The space after the 3 keeps "info depth 30" from matching. Waiting for this line makes
        // sure the search is running and printing before its reader goes away.
        ASSERT_TRUE(engine.waitFor([](const std::string& l) { return l.rfind("info depth 3 ", 0) == 0; }, ANSWER_MS))
            << script << engine.tail();
        engine.closeOutput();
        const auto closed = std::chrono::steady_clock::now();
        // Generous: the program ends within milliseconds; a minute-long
        // search that ran on would fail this.
        const int status = engine.waitExit(ANSWER_MS);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
        // -1 stands for a process that has not ended in time. Any other status passes, since the
        // test asks only that the program ends.
        EXPECT_NE(status, -1) << script << "still running " << took.count() << " ms after its reader went";
        EXPECT_EQ(engine.errorText(), "") << script;
        // An engine that is still searching is killed, so that a failed case does not leave it
        // running beside the tests that follow.
        if (status == -1) kill(engine.processId(), SIGKILL);
    }
}

// ---------------------------------------------------------------------------
// Input that asks for a complaint many times over: a run of the same
// complaint within one line is answered by one line, and every echo of the
// input is cut.

struct FloodCase {
    std::string name;
    std::string input;   // one line, without its newline
    std::size_t lines;   // the answer's lines before "readyok"
    std::string first;   // how the answer's first line begins
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

std::vector<FloodCase> floodCases() {
    const std::size_t megabyte = 1 << 20;
    std::string words;  // distinct words, none of them a command
    // No two words are alike, so the engine must join complaints by their kind and not by
    // comparing the words.
    for (int i = 0; words.size() < megabyte; ++i) words += "w" + std::to_string(i) + " ";
    const std::string path = "/nonexistent/" + std::string(megabyte, 'p');
    // The counts follow from the lengths. "1 " has 2 characters, so a megabyte holds 524,288 of
    // them: one is named and 524,287 are "more". "a1a1 " has 5, which gives 209,715 moves and
    // 209,714 more; "/nonexistent:" has 13, which gives 80,659 folders and 80,658 more. Changing a
    // text or the size changes the expected line.
    return {
        {"HashValueThenOnes", "setoption name Hash value " + repeat("1 ", int(megabyte / 2)), 2,
         "info string option Hash takes 4 to "},
        {"OnesAlone", repeat("1 ", int(megabyte / 2)), 1, "info string token <1> and 524287 more"},
        {"DistinctWords", words, 1, "info string token <w0> and "},
        {"TokenOfAMegabyte", std::string(megabyte, 'Q'), 1, "info string token <QQQQ"},
        {"IllegalMoves", "position startpos moves " + repeat("a1a1 ", int(megabyte / 5)), 1,
         "info string move a1a1 is not a move here, ignored, and 209714 more"},
        {"IllegalMovesBetweenLegalOnes",
         "position startpos moves " + repeat("g1f3 zz g8f6 yy f3g1 xx f6g8 ww ", int(megabyte / 32)), 1,
         "info string move zz is not a move here, ignored, and "},
        {"PinnedAndUnknownMovesByTurns",
         std::string("position fen ") + PINNED + " moves " + repeat("e2d3 a1a1 ", int(megabyte / 10)), 1,
         "info string move e2d3 would leave the king in check, ignored, and "},
        {"MoveOfAMegabyte", "position startpos moves " + std::string(megabyte, 'e'), 1,
         "info string move eeee"},
        {"BookFileOfAMegabyte", "setoption name Book File value " + path, 1, "info string book /nonexistent/ppp"},
        {"SyzygyPathOfAMegabyte", "setoption name SyzygyPath value " + path, 1,
         "info string Syzygy: /nonexistent/ppp"},
        {"SyzygyPathOfManyFolders", "setoption name SyzygyPath value " + repeat("/nonexistent:", int(megabyte / 13)), 1,
         "info string Syzygy: /nonexistent is no folder, passed over, and 80658 more"},
    };
}

class FloodingInput : public ::testing::TestWithParam<FloodCase> {};

TEST_P(FloodingInput, AnswersInAFewShortLines) {
    const FloodCase& c = GetParam();
#ifndef VALCOR_SYZYGY
    // Chosen by the start of the name, so a new case that needs the tables must also be called
    // "Syzygy...".
    if (c.name.rfind("Syzygy", 0) == 0) GTEST_SKIP() << "built without Syzygy tables";
#endif
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    // No "uci" is sent first, so every line before "readyok" counts as part of the answer. A line
    // printed at start-up would break the expected number.
    engine.send(c.input + "\nisready\n");
    std::vector<std::string> answer = engine.readUntil("readyok", ANSWER_MS);
    ASSERT_FALSE(answer.empty());
    ASSERT_EQ(answer.back(), "readyok") << engine.tail();
    // "readyok" only marks the end; the expected number of lines does not include it.
    answer.pop_back();
    EXPECT_EQ(answer.size(), c.lines) << (answer.empty() ? "" : answer.front().substr(0, 100));
    // The checks below read front(), which an empty vector does not have. The message above guards
    // against that case itself.
    ASSERT_FALSE(answer.empty());
    // Compares only the first c.first.size() characters, since some expected texts stop before a
    // count or the rest of an echo. An answer shorter than that compares unequal and fails.
    EXPECT_EQ(answer.front().compare(0, c.first.size(), c.first), 0) << answer.front().substr(0, 100);
    // The longest echo is cut at 64 characters.
    for (const std::string& l : answer) EXPECT_LT(l.size(), 160u) << l.substr(0, 100);
    engine.send("quit\n");
    EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
    EXPECT_EQ(engine.errorText(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, FloodingInput, ::testing::ValuesIn(floodCases()),
                         [](const ::testing::TestParamInfo<FloodCase>& param) { return param.param.name; });

// Option lines of a megabyte: found or refused in one pass over the line,
// and echoed in a few words.
TEST(HostileEnd, MegabyteOptionLinesAreAnsweredAtOnce) {
    std::string words;
    // Three characters a word make 349,526 words. Work that went over the rest of the line again
    // for each word would take more than 10^11 steps and miss the time limit.
    for (int i = 0; words.size() < (1u << 20); ++i) words += "w" + std::to_string(i % 10) + " ";
    const std::string number(1 << 20, '7');
    const std::string lines[] = {
        "setoption name " + words,                    // many words, no value
        "setoption name " + words + "value 3",        // many words and a value
        "setoption name Hash value " + number,        // a number far out of range
        "setoption name Debug Log File value /nonexistent/" + std::string(1 << 20, 'p'),
    };
    for (const std::string& line : lines) {
        EngineProcess engine(VALCOR_BINARY);
        engine.send(line + "\nisready\n");
        std::vector<std::string> answer = engine.readUntil("readyok", ANSWER_MS);
        ASSERT_FALSE(answer.empty());
        // The time limit of readUntil is the test of speed: a line that takes too long to work
        // through leaves "readyok" missing from the end.
        EXPECT_EQ(answer.back(), "readyok") << line.substr(0, 40) << engine.tail();
        for (const std::string& l : answer) EXPECT_LT(l.size(), 200u) << l.substr(0, 80);
        engine.send("quit\n");
        EXPECT_EQ(engine.finish(ANSWER_MS), 0) << engine.tail();
    }
}

}  // namespace
