// SPDX-License-Identifier: GPL-3.0-or-later
// The engine as the programs that drive it see it. A small UCI client reads
// it the way GUI libraries, bots and match managers do: options parsed from
// the "uci" answer and set only within their ranges; every info line read
// field by field, a "pv" taking the rest of its line, every pv move played
// on a board; the fields of successive lines merged per "multipv" slot, so
// that the last state before "bestmove" is what the client shows. Then the
// sessions such clients hold, the option rules, and the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine_process.h"
#include "movelist.h"
#include "movepick.h"
#include "position.h"
#include "tablebase.h"
#include "tune.h"

namespace {

// Drives the engine binary as a separate process and judges it by the text it prints. UciClient
// turns that text into OptionSpec, Info and Analysis records, replaying game moves and variations
// on a Board, and expectSound applies the checks that hold for a finished single-line analysis.
// Tests open a client first, since configure looks settings up in the options that open has read,
// and then analyse positions one at a time on the same process, so hash contents and settings
// carry over between calls. The last tests talk to EngineProcess directly, for memory use, the
// debug log, exit codes and output texts.
const char START[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char KIWIPETE[] = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
// The black king is shut in by its own pawns, so the rook mates on d8; tests rely on that exact
// move and on there being no reply to it.
const char MATE_IN_ONE[] = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
const char MATE_IN_TWO[] = "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1";
const char ENDING[] = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";

// compare stops at the end of s, so a string shorter than the prefix compares unequal and gives
// false instead of failing.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Splits at white space, and a run of blanks counts as one break. Doubled or trailing spaces
// vanish here, so a test that cares about them has to look at the raw line.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Changes ASCII letters alone, whatever the locale. The result is the key of the options map, so
// storing and looking up must both go through it.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Accepts digits with at most one leading minus. The empty word and a lone "-" leave no digit to
// read and are refused, and so is "+7".
bool isInteger(const std::string& w) {
    std::size_t i = (!w.empty() && w[0] == '-') ? 1 : 0;
    if (i >= w.size()) return false;
    for (; i < w.size(); ++i)
        if (w[i] < '0' || w[i] > '9') return false;
    return true;
}

// A board to play pv moves on: each move must be legal where it stands.
class Board {
public:
    // A FEN that cannot be read is remembered in ok, and play then refuses each move.
    explicit Board(const std::string& fen) { ok = pos.setFromFen(fen.c_str()); }
    // Coordinate moves have four characters, or five with a promotion letter, as in e7e8q. The
    // move is found, made, and then tested for leaving the mover's own king in check. After such a
    // refusal the move stays on the board, so callers stop at the first false.
    bool play(const std::string& text) {
        if (!ok || text.size() < 4 || text.size() > 5) return false;
        const Move m = findCoordinateMove(pos, text.c_str());
        if (m == NO_MOVE) return false;
        pos.makeMove(m);
        return !pos.moverInCheck();
    }

private:
    Position pos;
    bool ok;
};

// ---------------------------------------------------------------------------
// The client

struct OptionSpec {
    std::string name, type, defaultValue;
    // Options without a range, such as buttons and checks, keep 0 and 0, which is what the
    // expected table lists for them.
    long long min = 0, max = 0;
};

// What one info line carried. -1 marks a number the line did not have, which merge relies on to
// keep older values. A score of 0 is a real score, so hasScore tells whether there was one. A line
// without a multipv field belongs to slot 1.
struct Info {
    int depth = -1, seldepth = -1, multipv = 1;
    bool hasScore = false, mate = false;
    int score = 0;
    long long nodes = -1, nps = -1, time = -1, hashfull = -1;
    std::vector<std::string> pv;
    // The raw text, set after the whole line has been read; it stays empty for an info string.
    std::string line;
};

// The result of one go command. A line the client could not read sets error and is left out of
// both lines and shown.
struct Analysis {
    std::vector<Info> lines;         // every info line, as read
    std::map<int, Info> shown;       // per multipv slot, the fields merged line by line
    std::string bestmove, ponder;
    std::string error;               // the first thing the client could not read
};

// One engine process with the options it announced. Call open before configure, or each name is
// refused as unknown. A call reads up to the reply that ends its command, so the next one starts
// on fresh output.
class UciClient {
public:
    UciClient() : engine(VALCOR_BINARY) {}

    // "uci" up to "uciok": the name and the options.
    bool open() {
        engine.sendLine("uci");
        for (const std::string& line : engine.readUntil("uciok")) {
            if (startsWith(line, "id name ")) name = line.substr(8);
            if (!startsWith(line, "option name ")) continue;
            OptionSpec o;
            std::vector<std::string> w = words(line);
            std::size_t i = 2;
            // Option names may hold several words, so words are joined until "type". For "option
            // name Move Overhead type spin default 30" this gives "Move Overhead" and leaves i at
            // "type".
            for (; i < w.size() && w[i] != "type"; ++i) o.name += (o.name.empty() ? "" : " ") + w[i];
            // From "type" on, the words are taken as pairs of key and value. A button has the
            // single pair "type button", and a trailing word without a partner is ignored.
            for (; i + 1 < w.size(); i += 2) {
                const std::string& key = w[i];
                const std::string& value = w[i + 1];
                if (key == "type") o.type = value;
                // UCI writes an empty string default as the word <empty>, since a missing value
                // would upset the pairs.
                if (key == "default") o.defaultValue = value == "<empty>" ? "" : value;
                if (key == "min") o.min = std::atoll(value.c_str());
                if (key == "max") o.max = std::atoll(value.c_str());
            }
            options[lower(o.name)] = o;
            // The map sorts by name, so the order of announcement has to be kept separately.
            optionOrder.push_back(o.name);
        }
        return !name.empty();
    }

    // Sets options the way a careful client does: unknown names and values
    // out of range are refused before anything is sent; then "isready", and
    // whatever the engine says besides "readyok" is an error.
    std::string configure(const std::vector<std::pair<std::string, std::string>>& settings) {
        // Settings go out one by one in the order given, and the first refusal ends the call.
        // Those ahead of it have been sent by then, without the closing isready. An empty result
        // means that all were accepted.
        for (const auto& [key, value] : settings) {
            auto it = options.find(lower(key));
            if (it == options.end()) return "no option " + key;
            const OptionSpec& o = it->second;
            if (o.type == "spin") {
                if (!isInteger(value)) return key + ": not a number";
                long long v = std::atoll(value.c_str());
                if (v < o.min || v > o.max) return key + ": out of range";
            } else if (o.type == "check" && value != "true" && value != "false") {
                return key + ": not a check value";
            }
            // The engine's own spelling of the name is sent, not the caller's. A button takes no
            // value, so whatever the caller paired with it is dropped.
            engine.sendLine("setoption name " + o.name + (o.type == "button" ? "" : " value " + value));
        }
        return sync();
    }

    // Sends isready and gathers the lines that come before readyok. A complaint about an earlier
    // setting, such as an info string, therefore ends up in the returned text, and a quiet engine
    // gives "".
    std::string sync() {
        engine.sendLine("isready");
        std::string said;
        for (const std::string& line : engine.readUntil("readyok"))
            if (line != "readyok") said += line + "\n";
        return said;
    }

    // Sends the position and the go command, reads up to bestmove, then goes through the collected
    // lines in order. The game moves are passed on to read as well, because a pv starts from the
    // position after them.
    Analysis analyse(const std::string& fen, const std::vector<std::string>& moves, const std::string& limit) {
        std::string position = "position fen " + fen;
        if (!moves.empty()) position += " moves";
        for (const std::string& m : moves) position += " " + m;
        engine.sendLine(position);
        engine.sendLine("go " + limit);
        Analysis a;
        std::vector<std::string> lines = engine.readUntil("bestmove");
        // readUntil may return without the awaited line, so the last line is checked before
        // anything is read from it.
        if (lines.empty() || !startsWith(lines.back(), "bestmove ")) {
            a.error = "no bestmove";
            return a;
        }
        for (const std::string& line : lines) {
            if (startsWith(line, "bestmove ")) {
                std::vector<std::string> w = words(line);
                a.bestmove = w.size() > 1 ? w[1] : "";
                // "bestmove e2e4 ponder e7e5" has four words and "bestmove e2e4" has two; a count
                // such as three, with ponder but no move, is malformed.
                if (w.size() > 3 && w[2] == "ponder") a.ponder = w[3];
                else if (w.size() != 2) a.error = "malformed " + line;
                continue;
            }
            if (!startsWith(line, "info ")) continue;
            Info info;
            std::string problem = read(line, fen, moves, info);
            if (!problem.empty()) {
                // The first problem is the one reported, as later ones often follow from it.
                // Reading goes on, so good lines after a bad one are still recorded.
                if (a.error.empty()) a.error = problem + " in \"" + line + "\"";
                continue;
            }
            if (info.line.empty()) continue;  // info string
            a.lines.push_back(info);
            // Indexing creates the slot on its first line, with all fields marked absent.
            merge(a.shown[info.multipv], info);
        }
        return a;
    }

    // Public so that tests can send commands the client has no method for, such as ponderhit.
    EngineProcess engine;
    std::string name;
    std::map<std::string, OptionSpec> options;
    std::vector<std::string> optionOrder;

private:
    // Walks one info line key by key and returns "" or the first problem. Each branch moves i past
    // its own values, and the loop's step then lands on the next key.
    static std::string read(const std::string& line, const std::string& fen, const std::vector<std::string>& moves,
                            Info& info) {
        std::vector<std::string> w = words(line);
        // Fails both past the end of the line and on a word that is not an integer, so a key at
        // the very end is reported rather than read out of bounds.
        auto number = [&](std::size_t i, long long& out) {
            if (i >= w.size() || !isInteger(w[i])) return false;
            out = std::atoll(w[i].c_str());
            return true;
        };
        for (std::size_t i = 1; i < w.size(); ++i) {
            const std::string& key = w[i];
            long long v = 0;
            // The rest is free text. Returning before info.line is set tells analyse to skip the
            // line without calling it an error.
            if (key == "string") return "";
            // tbhits and currmovenumber must also be followed by a number, but their values are
            // not kept.
            if (key == "depth" || key == "seldepth" || key == "multipv" || key == "nodes" || key == "nps" ||
                key == "time" || key == "hashfull" || key == "tbhits" || key == "currmovenumber") {
                if (!number(i + 1, v)) return "no number after " + key;
                ++i;
                if (key == "depth") info.depth = static_cast<int>(v);
                if (key == "seldepth") info.seldepth = static_cast<int>(v);
                if (key == "multipv") info.multipv = static_cast<int>(v);
                if (key == "nodes") info.nodes = v;
                if (key == "nps") info.nps = v;
                if (key == "time") info.time = v;
                if (key == "hashfull") info.hashfull = v;
            } else if (key == "score") {
                // A score takes two more words, as in "score cp 34" or "score mate 2". The length
                // is tested first, so w[i + 1] is there to be compared.
                if (i + 2 >= w.size() || (w[i + 1] != "cp" && w[i + 1] != "mate") || !number(i + 2, v))
                    return "unreadable score";
                info.hasScore = true;
                info.mate = w[i + 1] == "mate";
                info.score = static_cast<int>(v);
                // The next word must be a known key again, so a "lowerbound" or "upperbound" after
                // the score would be reported as an unknown field.
                i += 2;
            } else if (key == "currmove") {
                ++i;
            } else if (key == "pv") {
                // The rest of the line is the variation, played move by move.
                Board board(fen);
                // The variation continues the game, so the moves sent with the position are
                // replayed before its first move is tried.
                for (const std::string& m : moves)
                    if (!board.play(m)) return "bad game move " + m;
                // This loop shares i with the outer one and runs it to the end of the line, so
                // nothing after pv is taken for a key.
                for (++i; i < w.size(); ++i) {
                    if (!board.play(w[i])) return "pv move " + w[i] + " is not legal";
                    info.pv.push_back(w[i]);
                }
                // The word pv with no move behind it is an error, which lets an empty pv elsewhere
                // mean that the line had none.
                if (info.pv.empty()) return "empty pv";
            } else {
                return "unknown field " + key;
            }
        }
        info.line = line;
        return "";
    }

    // What a client shows: a line's fields replace the ones it carries.
    static void merge(Info& shown, const Info& line) {
        // A bare "info depth 6" replaces the depth alone and leaves the score and pv of the line
        // before in place.
        if (line.depth >= 0) shown.depth = line.depth;
        if (line.seldepth >= 0) shown.seldepth = line.seldepth;
        // The comma operators keep all three assignments under the one condition, so kind and
        // value of a score change together.
        if (line.hasScore) shown.hasScore = true, shown.mate = line.mate, shown.score = line.score;
        if (line.nodes >= 0) shown.nodes = line.nodes;
        if (line.nps >= 0) shown.nps = line.nps;
        if (line.time >= 0) shown.time = line.time;
        if (line.hashfull >= 0) shown.hashfull = line.hashfull;
        if (!line.pv.empty()) shown.pv = line.pv;
        shown.multipv = line.multipv;
        shown.line = line.line;
    }
};

// The checks every analysis must pass: readable, a score beside every pv, a
// line with score and pv for every depth from 1 to the deepest reported,
// nps from nodes and time, and what the client shows at the end is the
// deepest line, whose first move is the answer.
void expectSound(const Analysis& a, const std::string& what) {
    EXPECT_EQ(a.error, "") << what;
    ASSERT_FALSE(a.lines.empty()) << what;
    // Counts lines with a pv alone. An announced iteration that brought no result does not raise
    // it, which matters for the comparison with the shown depth below.
    int deepest = 0;
    std::set<int> depthsWithLine;
    for (const Info& info : a.lines) {
        if (!info.pv.empty()) {
            EXPECT_TRUE(info.hasScore) << what << ": " << info.line;
            EXPECT_GE(info.depth, 1) << what << ": " << info.line;
            depthsWithLine.insert(info.depth);
            deepest = std::max(deepest, info.depth);
        }
        if (info.nodes >= 0 && info.time >= 0) {
            EXPECT_GE(info.time, 1) << info.line;
            // Integer division, rounded down: 500 nodes in 3 ms must give 166666. EXPECT_GE above
            // does not stop the test, so max keeps a reported time of 0 from dividing by zero.
            EXPECT_EQ(info.nps, info.nodes * 1000 / std::max(1LL, info.time)) << info.line;
        }
        // hashfull is given in thousandths, so 1000 is a full table.
        if (info.hashfull >= 0) { EXPECT_LE(info.hashfull, 1000) << info.line; }
    }
    for (int d = 1; d <= deepest; ++d) EXPECT_EQ(depthsWithLine.count(d), 1u) << what << ": depth " << d;
    // The closing line must be complete in itself. Were it a bare announcement of a deeper
    // iteration, the client would show that depth beside an older score.
    const Info& last = a.lines.back();
    EXPECT_TRUE(last.hasScore && !last.pv.empty() && last.nodes >= 0 && last.time >= 1 && last.hashfull >= 0)
        << what << ": the line before bestmove is " << last.line;
    // The map is const here, so the slot is looked up with find; indexing would have to insert.
    auto shown = a.shown.find(1);
    // A failed ASSERT leaves this helper but not the test that called it, so callers go on with
    // whatever the analysis holds.
    ASSERT_NE(shown, a.shown.end()) << what;
    EXPECT_EQ(shown->second.depth, deepest) << what;
    ASSERT_FALSE(shown->second.pv.empty()) << what;
    EXPECT_EQ(shown->second.pv[0], a.bestmove) << what;
}

// ---------------------------------------------------------------------------
// Sessions

TEST(UciClient, SeesEveryOptionWithItsRange) {
    UciClient client;
    ASSERT_TRUE(client.open());
    struct Expected {
        const char* name;
        const char* type;
        const char* defaultValue;
        long long min, max;
    };
    // The order matters as much as the values: the names are compared with the announcement order
    // at the end.
    std::vector<Expected> expected = {
        {"Hash", "spin", "32", 4, 8192},          {"Clear Hash", "button", "", 0, 0},
        {"Reuse Hash", "check", "false", 0, 0},   {"Threads", "spin", "1", 1, 64},
        {"Ponder", "check", "false", 0, 0},       {"Move Overhead", "spin", "30", 0, 5000},
        {"MultiPV", "spin", "1", 1, 256},         {"Debug Log File", "string", "", 0, 0},
        {"UCI_Chess960", "check", "false", 0, 0}, {"UCI_AnalyseMode", "check", "false", 0, 0},
        {"UCI_LimitStrength", "check", "false", 0, 0}, {"UCI_Elo", "spin", "2000", 540, 2000},
        {"OwnBook", "check", "false", 0, 0},      {"Book File", "string", "", 0, 0},
        {"Book Variety", "check", "false", 0, 0},
    };
    // Only a build with libfathom offers the tables.
    if (SYZYGY_BUILD) {
        expected.push_back({"SyzygyPath", "string", "", 0, 0});
        expected.push_back({"SyzygyProbeDepth", "spin", "1", 1, 100});
        expected.push_back({"Syzygy50MoveRule", "check", "true", 0, 0});
        expected.push_back({"SyzygyProbeLimit", "spin", "7", 0, 7});
    }
    std::vector<std::string> names;
    for (const Expected& e : expected) {
        names.push_back(e.name);
        auto it = client.options.find(lower(e.name));
        // Stops here for a missing option, since the checks below read through the iterator.
        ASSERT_NE(it, client.options.end()) << e.name;
        EXPECT_EQ(it->second.type, e.type) << e.name;
        EXPECT_EQ(it->second.defaultValue, e.defaultValue) << e.name;
        EXPECT_EQ(it->second.min, e.min) << e.name;
        EXPECT_EQ(it->second.max, e.max) << e.name;
    }
    // The tuning build lists its parameters after these.
    ASSERT_GE(client.optionOrder.size(), names.size());
    // The size check above keeps begin() plus the expected count within the list.
    EXPECT_EQ(std::vector<std::string>(client.optionOrder.begin(), client.optionOrder.begin() + names.size()), names);
    if (!TUNING_BUILD) {
        EXPECT_EQ(client.optionOrder.size(), names.size());
    }
}

TEST(UciClient, TakesTheSettingsOfBotsAndTestFrameworks) {
    UciClient client;
    ASSERT_TRUE(client.open());
    // lichess-bot's template, OpenBench's pair, a GUI's ponder switch and
    // an analysis board's lines, then everything back at its default.
    EXPECT_EQ(client.configure({{"Threads", "1"}, {"Hash", "16"}, {"Move Overhead", "100"}}), "");
    EXPECT_EQ(client.configure({{"Ponder", "true"}, {"MultiPV", "3"}}), "");
    // An empty value passes for a string option, and for the button it is a placeholder that is
    // not sent.
    EXPECT_EQ(client.configure({{"Ponder", "false"}, {"MultiPV", "1"}, {"Move Overhead", "30"},
                                {"Debug Log File", ""}, {"Clear Hash", ""}}),
              "");
    // Asks once more, to catch anything the engine says after the first readyok.
    EXPECT_EQ(client.sync(), "");
    Analysis a = client.analyse(START, {"e2e4"}, "depth 4");
    expectSound(a, "after the settings");
}

TEST(UciClient, EveryDepthCarriesAScoreAndAPv) {
    struct Case {
        const char* fen;
        std::vector<std::string> moves;
        const char* limit;
    };
    // Fixed depths, node counts, mate searches, move times and short clocks all have to end in the
    // same sound report, even when there is time for little more than a few iterations.
    const Case cases[] = {
        {START, {}, "depth 3"},
        {START, {"e2e4", "c7c5", "g1f3"}, "depth 1"},
        {KIWIPETE, {}, "depth 3"},
        {ENDING, {}, "depth 3"},
        {MATE_IN_ONE, {}, "depth 3"},
        {START, {}, "nodes 500"},
        {MATE_IN_TWO, {}, "mate 2"},
        {START, {}, "movetime 100"},
        {KIWIPETE, {}, "movetime 100"},
        {START, {"d2d4"}, "wtime 100 btime 100"},
        {START, {}, "wtime 100 winc 100 btime 100 binc 100"},
    };
    UciClient client;
    ASSERT_TRUE(client.open());
    for (const Case& c : cases) {
        const std::string what = std::string(c.fen) + " go " + c.limit;
        // One process serves all the cases, so each search also meets what the earlier ones left
        // in the table.
        Analysis a = client.analyse(c.fen, c.moves, c.limit);
        expectSound(a, what);
        // Under the other limits the depth reached is not fixed. A mate in one does not excuse
        // stopping early: that case must show depth 3 as well.
        if (std::string(c.limit) == "depth 3") { EXPECT_EQ(a.shown[1].depth, 3) << what; }
    }
    Analysis mate = client.analyse(MATE_IN_TWO, {}, "mate 2");
    EXPECT_TRUE(mate.shown[1].mate);
    // UCI counts mates in moves, not plies: a mate in two takes three plies and is reported as 2.
    EXPECT_EQ(mate.shown[1].score, 2);
    Analysis one = client.analyse(MATE_IN_ONE, {}, "depth 3");
    EXPECT_TRUE(one.shown[1].mate);
    EXPECT_EQ(one.shown[1].score, 1);
    EXPECT_EQ(one.bestmove, "d1d8");
}

TEST(UciClient, InfoLinesInTheUsualOrder) {
    UciClient client;
    ASSERT_TRUE(client.open());
    Analysis a = client.analyse(START, {}, "depth 6");
    expectSound(a, "depth 6");
    for (const Info& info : a.lines) {
        if (info.pv.empty()) {
            // The bare announcement of an iteration.
            EXPECT_TRUE(info.line == "info depth " + std::to_string(info.depth)) << info.line;
            continue;
        }
        std::vector<std::string> w = words(info.line);
        // Nine keys with their values and the leading "info" make 20 words, as score takes two
        // values and the pv has at least one move. The check also guards the indexes below.
        ASSERT_GE(w.size(), 20u) << info.line;
        // Keys sit at odd places up to score at 7. Its two values fill 8 and 9, which moves the
        // remaining keys to 10, 12, 14, 16 and 18.
        const std::vector<std::string> keys = {w[1], w[3], w[5], w[7], w[10], w[12], w[14], w[16], w[18]};
        const std::vector<std::string> expected = {"depth", "seldepth", "multipv", "score", "nodes",
                                                   "nps",   "hashfull", "time",    "pv"};
        EXPECT_EQ(keys, expected) << info.line;
        // Splitting into words hides doubled blanks, so the raw line is searched for them.
        EXPECT_EQ(info.line.find("  "), std::string::npos) << info.line;
        EXPECT_NE(info.line.back(), ' ') << info.line;
    }
}

TEST(UciClient, HashfullCountsThisSearchsEntries) {
    UciClient client;
    ASSERT_TRUE(client.open());
    // The smallest size the option allows, so that a search of modest depth fills a visible share
    // of the table.
    ASSERT_EQ(client.configure({{"Hash", "4"}}), "");
    Analysis a = client.analyse(START, {}, "depth 9");
    expectSound(a, "depth 9");
    long long previous = 0;
    for (const Info& info : a.lines) {
        // Lines without the field hold -1 and would break the rising sequence.
        if (info.hashfull < 0) continue;
        // Entries of the running search are never pushed out.
        EXPECT_GE(info.hashfull, previous) << info.line;
        previous = info.hashfull;
    }
    EXPECT_GT(previous, 0);
    // A new search starts from an empty count, whatever the table holds.
    Analysis b = client.analyse(START, {}, "depth 1");
    EXPECT_LT(b.lines.front().hashfull, previous) << b.lines.front().line;
}

TEST(UciClient, SeveralLinesBestFirst) {
    UciClient client;
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.configure({{"MultiPV", "3"}}), "");
    Analysis a = client.analyse(START, {}, "depth 8");
    EXPECT_EQ(a.error, "");
    // Each iteration: lines 1, 2 and 3 in that order, distinct first moves,
    // scores best first.
    std::map<int, std::vector<const Info*>> byDepth;
    // Keeps pointers into a.lines, which stay valid because that vector does not change any more.
    for (const Info& info : a.lines)
        if (!info.pv.empty()) byDepth[info.depth].push_back(&info);
    ASSERT_EQ(byDepth.size(), 8u);
    for (const auto& [depth, lines] : byDepth) {
        // The last iteration's lines come once more just before bestmove.
        ASSERT_GE(lines.size(), 3u) << "depth " << depth;
        // Steps through the lines in threes. A final depth reported twice gives six lines, so
        // groups start at 0 and 3, and the bound keeps i + 2 inside the list.
        for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
            std::set<std::string> first;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(lines[i + k]->multipv, k + 1) << lines[i + k]->line;
                first.insert(lines[i + k]->pv[0]);
                if (k > 0) { EXPECT_LE(lines[i + k]->score, lines[i + k - 1]->score) << lines[i + k]->line; }
            }
            // A set drops duplicates, so three entries mean three different first moves.
            EXPECT_EQ(first.size(), 3u) << "depth " << depth;
        }
    }
    // Must hold before the slots are indexed, since [] would quietly add an empty one whose pv has
    // no first move.
    ASSERT_EQ(a.shown.size(), 3u);
    EXPECT_EQ(a.shown[1].depth, 8);
    EXPECT_EQ(a.bestmove, a.shown[1].pv[0]);
    EXPECT_NE(a.shown[2].pv[0], a.shown[1].pv[0]);
    EXPECT_NE(a.shown[3].pv[0], a.shown[1].pv[0]);
    EXPECT_NE(a.shown[3].pv[0], a.shown[2].pv[0]);

    // More lines than moves: as many lines as there are moves.
    ASSERT_EQ(client.configure({{"MultiPV", "5"}}), "");
    // The rook on a1 checks the king on e1 along the first rank. d1 and f1 stay under attack,
    // which leaves d2, e2 and f2 as the three legal moves.
    Analysis few = client.analyse("4k3/8/8/8/8/8/8/r3K3 w - - 0 1", {}, "depth 4");
    EXPECT_EQ(few.error, "");
    std::set<std::string> moves;
    for (const Info& info : few.lines) {
        if (info.pv.empty()) continue;
        EXPECT_LE(info.multipv, 3) << info.line;
        moves.insert(info.pv[0]);
    }
    EXPECT_EQ(moves, (std::set<std::string>{"e1d2", "e1e2", "e1f2"}));
}

TEST(UciClient, OneLineIsTodaysSearch) {
    // MultiPV back at 1 searches exactly as an engine that never had more:
    // the same lines, iteration by iteration, node for node.
    auto summary = [](const Analysis& a) {
        std::vector<std::string> out;
        for (const Info& info : a.lines) {
            // Time and nps are left out because they differ from run to run; depth, score, node
            // count, slot and pv must repeat exactly.
            std::string s = std::to_string(info.depth) + " " + std::to_string(info.score) + " " +
                            std::to_string(info.nodes) + " " + std::to_string(info.multipv);
            for (const std::string& m : info.pv) s += " " + m;
            out.push_back(s);
        }
        return out;
    };
    UciClient plain;
    ASSERT_TRUE(plain.open());
    UciClient reset;
    ASSERT_TRUE(reset.open());
    // Both values are sent in the order listed, so the option really goes up to 4 before it
    // returns to 1.
    ASSERT_EQ(reset.configure({{"MultiPV", "4"}, {"MultiPV", "1"}}), "");
    // Both engines search the positions in the same order, so the second search starts from the
    // same history in each and the node counts stay comparable.
    for (const char* fen : {KIWIPETE, START}) {
        Analysis a = plain.analyse(fen, {}, "depth 7");
        Analysis b = reset.analyse(fen, {}, "depth 7");
        EXPECT_EQ(summary(a), summary(b)) << fen;
        EXPECT_EQ(a.bestmove, b.bestmove) << fen;
    }
}

TEST(UciClient, PonderMoveWhenPonderIsOn) {
    UciClient client;
    ASSERT_TRUE(client.open());
    Analysis off = client.analyse(START, {}, "depth 5");
    // Ponder is off by default, and the answer must then name no ponder move although the pv may
    // well have a second one.
    EXPECT_EQ(off.ponder, "");
    ASSERT_EQ(client.configure({{"Ponder", "true"}}), "");
    Analysis on = client.analyse(START, {}, "depth 5");
    expectSound(on, "ponder on");
    // The second pv move is read next, so it has to exist.
    ASSERT_GE(on.shown[1].pv.size(), 2u);
    EXPECT_EQ(on.ponder, on.shown[1].pv[1]);
    // The cycle a GUI runs: ponder on the expected reply, then the reply comes.
    client.engine.sendLine("position fen " + std::string(START) + " moves " + on.bestmove + " " + on.ponder);
    client.engine.sendLine("go ponder wtime 1000 btime 1000");
    client.engine.sendLine("ponderhit");
    std::vector<std::string> lines = client.engine.readUntil("bestmove");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines.back(), "bestmove ")) << lines.back();
    // A mate in one has no reply to ponder on.
    Analysis mate = client.analyse(MATE_IN_ONE, {}, "depth 3");
    EXPECT_EQ(mate.bestmove, "d1d8");
    EXPECT_EQ(mate.ponder, "");
}

// ---------------------------------------------------------------------------
// Options beyond the search

// Resident memory of a process in kilobytes, -1 when it cannot be read.
long long residentKilobytes(pid_t pid) {
    // Without /proc the stream fails to open, the loop does not run and the result is -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The offset 6 skips "VmRSS:". atoll passes over the blanks that follow and stops at the
        // unit.
        if (startsWith(line, "VmRSS:")) return std::atoll(line.c_str() + 6);
    }
    return -1;
}

TEST(UciOptionsAtWork, ReadyOnlyOnceTheTableIsWritten) {
    // "readyok" after a new size means the first search will not pay for
    // the system's first touch of the table's pages.
    EngineProcess engine(VALCOR_BINARY);
    ASSERT_TRUE(engine.started());
    // Clearing the table or starting a new game must leave its pages resident too, so the size is
    // measured after each of the three commands.
    for (const char* setting : {"setoption name Hash value 256", "setoption name Clear Hash", "ucinewgame"}) {
        engine.sendLine(setting);
        engine.sendLine("isready");
        ASSERT_EQ(engine.readUntil("readyok").back(), "readyok") << setting;
        const long long kb = residentKilobytes(engine.processId());
        if (kb < 0) GTEST_SKIP() << "no /proc";
        // Resident memory counts pages that have been touched, not merely reserved. 256 MB are
        // 262144 kB, and a table allocated but not yet written would stay far below that.
        EXPECT_GE(kb, 256LL * 1024) << setting;
    }
    engine.sendLine("quit");
    EXPECT_EQ(engine.waitExit(), 0);
}

TEST(UciOptionsAtWork, DebugLogFileTakesEveryLineBothWays) {
    // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/valcor-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // A path with a space in it: the value is the rest of the line.
    const std::string path = std::string(folder) + "/debug log.txt";
    {
        // The inner block ends the engine before the log is opened for reading, so the file is
        // complete by then.
        EngineProcess engine(VALCOR_BINARY);
        ASSERT_TRUE(engine.started());
        engine.sendLine("uci");
        engine.sendLine("setoption name Debug Log File value " + path);
        engine.sendLine("isready");
        engine.sendLine("position startpos moves e2e4");
        engine.sendLine("go depth 2");
        engine.sendLine("debug on");
        // The word <empty> as a value closes the log, and the isready after it shows that the
        // engine still answers.
        engine.sendLine("setoption name Debug Log File value <empty>");
        engine.sendLine("isready");
        engine.sendLine("quit");
        std::vector<std::string> lines = engine.readAll();
        EXPECT_EQ(engine.waitExit(), 0);
        // Standard output has both replies, while the log may hold just the first; the difference
        // shows that closing took effect.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "readyok"), 2);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "info string debug mode on"), 1);
    }
    std::ifstream log(path);
    ASSERT_TRUE(log.good()) << path;
    std::vector<std::string> logged;
    for (std::string line; std::getline(log, line);) logged.push_back(line);
    // Compares whole lines, so the direction mark in front has to match as well.
    auto has = [&](const std::string& line) { return std::count(logged.begin(), logged.end(), line) > 0; };
    // What was read and what was written, from the naming of the file on,
    // up to the line that closes it.
    EXPECT_FALSE(has(">> uci"));
    EXPECT_TRUE(has(">> isready"));
    EXPECT_TRUE(has("<< readyok"));
    EXPECT_TRUE(has(">> position startpos moves e2e4"));
    EXPECT_TRUE(has(">> go depth 2"));
    EXPECT_TRUE(has(">> debug on"));
    EXPECT_TRUE(has("<< info string debug mode on"));
    // The answer to go has to be in the log although further commands, the closing one among them,
    // were sent right behind it.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const std::string& l) { return startsWith(l, "<< bestmove "); }), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "<< readyok"), 1);
    // The command that closes the log is itself the last thing written to it.
    EXPECT_EQ(logged.back(), ">> setoption name Debug Log File value <empty>");
    // rmdir removes empty folders only, so the file goes first.
    std::remove(path.c_str());
    rmdir(folder);
}

// ---------------------------------------------------------------------------
// The command line

TEST(CommandLine, UsageAndRefusals) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> said;  // texts the output must hold
    };
    const std::vector<std::string> usage = {"usage: valcor ", "valcor bench [DEPTH]", "valcor perft DEPTH [FEN]",
                                            "valcor eval [FEN]", "UCI"};
    std::vector<std::string> unknown = usage;
    unknown.push_back("unknown argument '--hash'");
    // 0 and 66 lie just outside the allowed depths, and "4x" starts with a good number but is not
    // one as a whole. Refusals exit with 2, while help, version and a finished bench exit with 0.
    const Case cases[] = {
        {{"--help"}, 0, usage},
        {{"-h"}, 0, usage},
        {{"--hash"}, 2, unknown},
        {{"uci"}, 2, {"unknown argument 'uci'", "usage: valcor "}},
        {{"bench", "abc"}, 2, {"bench: the depth must be a whole number from 1 to 65, not 'abc'"}},
        {{"bench", "-3"}, 2, {"bench: the depth must be a whole number from 1 to 65, not '-3'"}},
        {{"bench", "0"}, 2, {"from 1 to 65, not '0'"}},
        {{"bench", "66"}, 2, {"from 1 to 65, not '66'"}},
        {{"bench", "4x"}, 2, {"from 1 to 65, not '4x'"}},
        {{"bench", "2"}, 0, {"Nodes searched  : ", " nodes "}},
        {{"--version"}, 0, {"Valcor 1.0.0", " (", "commit "}},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.arguments) what += a + " ";
        EngineProcess engine(VALCOR_BINARY, c.arguments);
        ASSERT_TRUE(engine.started()) << what;
        // With its input closed, a process that wrongly entered the command loop would meet the
        // end of input instead of waiting for a line.
        engine.closeInput();
        std::string out;
        for (const std::string& line : engine.readAll()) out += line + "\n";
        EXPECT_EQ(engine.waitExit(), c.status) << what << "\n" << out;
        // The error stream is added before the search, so a text may come on either stream and
        // still count.
        out += engine.errorText();
        for (const std::string& text : c.said) EXPECT_NE(out.find(text), std::string::npos) << what << "\n" << out;
    }
}

}  // namespace
