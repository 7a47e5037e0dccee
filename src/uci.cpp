// SPDX-License-Identifier: GPL-3.0-or-later
// UCI front end: the command loop and its handlers.
#include "uci.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io.h"
#include "platform.h"
#include "position.h"
#include "strength.h"
#include "text.h"
#include "tune.h"

namespace {

bool isCommandWord(const char* word) {
    static const char* const commands[] = {"uci", "debug", "isready", "setoption", "ucinewgame", "position",
                                           "go", "stop", "ponderhit", "quit"};
    for (const char* c : commands)
        if (std::strcmp(word, c) == 0) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbers and the clock

long long tableCapMegabytes(long long availableKb, int heldMegabytes) {
    if (availableKb <= 0) return 0;
    return (availableKb / 1024 + heldMegabytes) / 2;
}

MoverClock moverClock(const GoParameters& go, int side) {
    MoverClock clock;
    clock.clockGiven = side == WHITE ? go.wtimeGiven : go.btimeGiven;
    clock.time = side == WHITE ? go.wtime : go.btime;
    clock.increment = side == WHITE ? go.winc : go.binc;
    clock.movesToGo = go.movesToGo;
    clock.moveTimeGiven = go.moveTimeGiven;
    clock.moveTime = go.moveTime;
    return clock;
}

int depthLimitFor(const GoParameters& go) {
    if (go.depthGiven && go.depth > 0) return go.depth;
    if (go.mateGiven && go.mate > 0) return go.mate > MAX_ITERATIONS ? MAX_ITERATIONS : 2 * go.mate - 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Command loop

UciEngine::UciEngine(SearchEngine& searchEngine)
    : engine(searchEngine), input(0), readPos(0), quitSeen(false),
      memoryQuery(availableMemoryBytes),
      pendingKind(Complaint::None), pendingRepeats(0) {
    engine.settings.strength.seed = newStrengthSeed();
    declareOptions();
}

UciEngine::~UciEngine() {
    if (engine.input == &input) engine.input = nullptr;
}

int UciEngine::run() {
    // The table that start-up made is written through before the first
    // command is read, as every later one is before its "readyok".
    engine.table().prefault();
    engine.input = &input;
    std::string line;
    while (input.readLine(line)) {
        logInputLine(line.data(), line.size());
        if (!execute(line)) break;
    }
    engine.input = nullptr;
    return 0;
}

const char* UciEngine::nextToken() {
    const std::size_t size = lineBuffer.size();
    while (readPos < size && isBlank(lineBuffer[readPos])) ++readPos;
    if (readPos >= size) return nullptr;
    std::size_t start = readPos;
    while (readPos < size && !isBlank(lineBuffer[readPos])) ++readPos;
    tokenBuffer.assign(lineBuffer, start, readPos - start);
    if (readPos < size) ++readPos;
    return tokenBuffer.c_str();
}

bool UciEngine::execute(const std::string& line) {
    lineBuffer = line;
    // A NUL byte ends the line, as it would in a C string.
    std::size_t nul = lineBuffer.find('\0');
    if (nul != std::string::npos) lineBuffer.resize(nul);
    readPos = 0;
    while (const char* token = nextToken()) {
        if (!isCommandWord(token)) {
            complain(Complaint::UnknownWord, std::string("token <") + echoText(token) + ">");
            continue;
        }
        sendComplaints();
        if (std::strcmp(token, "uci") == 0) {
            onUci();
        } else if (std::strcmp(token, "quit") == 0) {
            quitSeen = true;
        } else if (std::strcmp(token, "debug") == 0) {
            onDebug();
            break;
        } else if (std::strcmp(token, "isready") == 0) {
            onIsReady();
        } else if (std::strcmp(token, "setoption") == 0) {
            onSetOption();
        } else if (std::strcmp(token, "ucinewgame") == 0) {
            onNewGame();
        } else if (std::strcmp(token, "position") == 0) {
            onPosition();
        } else if (std::strcmp(token, "go") == 0) {
            onGo();
        } else if (std::strcmp(token, "stop") == 0) {
            onStop();
        } else if (std::strcmp(token, "ponderhit") == 0) {
            // Nothing is pondering between searches.
        }
        if (quitSeen) break;
    }
    sendComplaints();
    return !quitSeen;
}

void UciEngine::complain(Complaint kind, const std::string& text) {
    if (kind == pendingKind) {
        ++pendingRepeats;
        return;
    }
    sendComplaints();
    pendingKind = kind;
    pendingText = text;
}

void UciEngine::sendComplaints() {
    if (pendingKind == Complaint::None) return;
    if (pendingRepeats == 0) {
        sendText("info string %s\n", pendingText.c_str());
    } else {
        // The refused moves of a run, whatever their reasons, are counted
        // as one: "move zz is not a move here, ignored, and 3 more".
        const char* joint = pendingKind == Complaint::RefusedMove ? "," : "";
        sendText("info string %s%s and %lld more\n", pendingText.c_str(), joint, pendingRepeats);
    }
    pendingKind = Complaint::None;
    pendingText.clear();
    pendingRepeats = 0;
}

void UciEngine::onUci() {
    sendText("id name Valcor %s rev %d QZ\nid author Brennick\n", ENGINE_VERSION, ENGINE_REVISION);
    options.sendUciLines();
    sendText("uciok\n");
}

// Hash and Clear Hash come first, as they always have; the tuning build's
// parameters come last.
void UciEngine::declareOptions() {
    options.addSpin("Hash", DEFAULT_HASH_MB, MIN_HASH_MB, MAX_HASH_MB, [this](int mb) { prepareTable(mb); });
    options.addButton("Clear Hash", [this] { prepareTable(engine.settings.hashMb); });
    options.addCheck("Reuse Hash", false, [this](bool on) { engine.settings.reuseHash = on; });
    options.addSpin("Threads", 1, 1, MAX_THREADS, [this](int count) {
        const int started = engine.setThreadCount(count);
        if (started < count) sendText("info string %d threads could not be started, using %d\n", count, started);
    });
    options.addCheck("Ponder", false, [this](bool on) { engine.settings.ponder = on; });
    options.addSpin("Move Overhead", DEFAULT_MOVE_OVERHEAD_MS, 0, MAX_MOVE_OVERHEAD_MS,
                    [this](int ms) { engine.settings.moveOverheadMs = ms; });
    options.addSpin("MultiPV", 1, 1, MAX_MULTI_PV, [this](int lines) { engine.settings.multiPv = lines; });
    options.addString("Debug Log File", [](const std::string& path) {
        if (!setLogFile(path.c_str())) {
            sendText("info string debug log file %s cannot be opened\n", echoText(path).c_str());
        }
    });
    // FENs read from now on and every move text follow the Chess960 rules.
    options.addCheck("UCI_Chess960", false, [this](bool on) { engine.game.position.chess960 = on; });
    // GUIs set it while they analyse: the positions searched follow one another.
    options.addCheck("UCI_AnalyseMode", false, [this](bool on) { engine.settings.analyseMode = on; });
    // Playing weaker (docs/strength.md): off, the search is the full-strength one.
    options.addCheck("UCI_LimitStrength", false, [this](bool on) { engine.settings.strength.limited = on; });
    options.addSpin("UCI_Elo", STRENGTH_DEFAULT_ELO, STRENGTH_MIN_ELO, STRENGTH_MAX_ELO,
                    [this](int elo) { engine.settings.strength.elo = elo; });
    options.addCheck("OwnBook", false, [this](bool on) { engine.settings.ownBook = on; });
    options.addString("Book File", [this](const std::string& path) { engine.setBookFile(path); });
    options.addCheck("Book Variety", false, [this](bool on) { engine.settings.bookVariety = on; });
    // Only a build with libfathom offers the tables.
    if (SYZYGY_BUILD) {
        options.addString("SyzygyPath", [this](const std::string& path) { engine.setTablebasePath(path); });
        options.addSpin("SyzygyProbeDepth", 1, 1, 100,
                        [this](int depth) { engine.settings.tables.probeDepth = depth; });
        options.addCheck("Syzygy50MoveRule", true, [this](bool on) { engine.settings.tables.rule50 = on; });
        options.addSpin("SyzygyProbeLimit", 7, 0, 7, [this](int pieces) { engine.setTableProbeLimit(pieces); });
    }
    const std::vector<TuneParameter>& tuned = tuneParameters();
    for (std::size_t i = 0; i < tuned.size() && TUNING_BUILD; ++i) {
        options.addSpin(tuned[i].name, tuned[i].defaultValue, tuned[i].minimum, tuned[i].maximum,
                        [i](int value) { setTuneValue(i, value); });
    }
}

void UciEngine::onDebug() {
    const char* word = nextToken();
    if (word && std::strcmp(word, "on") == 0) sendText("info string debug mode on\n");
    else if (word && std::strcmp(word, "off") == 0) sendText("info string debug mode off\n");
}

// Every command runs to its end before the next is read, so the engine is
// always ready by the time "isready" is read here.
void UciEngine::onIsReady() { sendText("readyok\n"); }

void UciEngine::onSetOption() {
    const char* word = nextToken();
    if (!word || std::strcmp(word, "name") != 0) return;
    // The name runs to "value" or to the end of the line. Without a value,
    // the longest option name that the words begin with is meant, and the
    // words after it go back to the command loop ("setoption name Clear
    // Hash isready").
    const std::size_t nameStart = readPos;
    std::vector<std::size_t> wordEnds;  // where each word ends in the line
    bool valueGiven = false;
    while ((word = nextToken()) != nullptr) {
        if (std::strcmp(word, "value") == 0) {
            valueGiven = true;
            break;
        }
        wordEnds.push_back(readPos);
    }
    const std::size_t wordCount = wordEnds.size();
    // The name of the first n words, single spaces between them.
    auto nameOf = [&](std::size_t n) {
        std::string name;
        std::size_t p = nameStart;
        for (std::size_t i = 0; i < n; ++i) {
            while (isBlank(lineBuffer[p])) ++p;
            std::size_t end = p;
            while (end < lineBuffer.size() && !isBlank(lineBuffer[end])) ++end;
            if (i > 0) name += ' ';
            name.append(lineBuffer, p, end - p);
            p = end;
        }
        return name;
    };
    // No option has more words than the longest name: only that many
    // prefixes are worth a look, so a long line costs its length once.
    int option = -1;
    std::size_t used = wordCount;
    const std::size_t longest = options.maxNameWords();
    if (valueGiven) {
        if (wordCount <= longest) option = options.find(nameOf(wordCount));
    } else {
        for (std::size_t n = wordCount < longest ? wordCount : longest; n >= 1 && option < 0; --n) {
            option = options.find(nameOf(n));
            if (option >= 0) used = n;
        }
    }
    if (option < 0) {
        const std::string name = nameOf(wordCount);
        sendText("info string no option named %s\n", name.empty() ? "(none)" : echoText(name).c_str());
        // What follows "value" belongs to that option.
        readPos = lineBuffer.size();
        return;
    }
    if (!valueGiven && used < wordCount) readPos = wordEnds[used - 1];

    std::string value;
    const OptionKind kind = options.at(option).kind;
    if (valueGiven) {
        if (kind == OptionKind::String) {
            // The rest of the line, spaces inside included (a path).
            std::size_t from = readPos;
            std::size_t to = lineBuffer.size();
            while (from < to && isBlank(lineBuffer[from])) ++from;
            while (to > from && isBlank(lineBuffer[to - 1])) --to;
            value.assign(lineBuffer, from, to - from);
            readPos = lineBuffer.size();
        } else {
            const std::size_t before = readPos;
            word = nextToken();
            if (word) value = word;
            // A button takes no value: a word after "value" is dropped, but a
            // command word is left to the command loop.
            if (kind == OptionKind::Button && word && isCommandWord(word)) readPos = before;
        }
    }
    options.apply(option, value, valueGiven);
}

void UciEngine::prepareTable(int requestedMegabytes) {
    HashTable& table = engine.table();
    const bool newRequest = requestedMegabytes != engine.settings.hashMb;
    engine.settings.hashMb = requestedMegabytes;
    // Every page of the table is written now, so a size beyond what the
    // system can back would only end in the program being killed. The table
    // held goes before the new one is made, so it counts as available.
    const int before = table.megabytes();
    const long long availableKb = memoryQuery() / 1024;
    const long long room = tableCapMegabytes(availableKb, before);
    int wanted = requestedMegabytes;
    if (room > 0 && wanted > room) wanted = room < MIN_HASH_MB ? MIN_HASH_MB : static_cast<int>(room);
    const int now = engine.resizeTable(wanted);
    table.prefault();
    // Said when the size in use changes, or a new size was asked for.
    if (now == before && !newRequest) return;
    if (now == requestedMegabytes) {
        if (!newRequest) sendText("info string Hash back to %d MB\n", now);
    } else if (now == wanted) {
        sendText("info string Hash of %d MB cut to %d MB, half of the %lld MB of memory available\n",
                 requestedMegabytes, now, availableKb / 1024 + before);
    } else {
        sendText("info string Hash of %d MB could not be allocated, using %d MB\n", requestedMegabytes, now);
    }
}

void UciEngine::onNewGame() {
    engine.newGame();
    // Each game its own chance; VALCOR_STRENGTH_SEED keeps one for replays.
    engine.settings.strength.seed = newStrengthSeed();
    prepareTable(engine.settings.hashMb);
}

void UciEngine::onStop() { engine.haltSearch(); }

void UciEngine::onPosition() {
    const char* word = nextToken();
    std::string next = word ? word : "";
    std::string fen;
    if (next == "startpos") {
        fen = START_FEN;
        word = nextToken();
        next = word ? word : "";
    } else if (next == "fen") {
        // The record runs to the word "moves" or six words, whichever
        // comes first.
        next.clear();
        int taken = 0;
        while (taken < 6) {
            word = nextToken();
            if (!word) break;
            if (std::strcmp(word, "moves") == 0) {
                next = "moves";
                break;
            }
            if (taken > 0) fen += ' ';
            fen += word;
            ++taken;
        }
        if (taken == 6) {
            word = nextToken();
            next = word ? word : "";
        }
    } else {
        fen = engine.game.position.toFen();
    }

    const char* reason = nullptr;
    const bool accepted = engine.game.setPosition(fen.c_str(), &reason);
    // A GUI waits for "bestmove" after "go" whatever it sent before.
    engine.readyToSearch = true;
    if (!accepted) {
        sendText("info string fen rejected (%s), position kept\n", reason ? reason : "unusable");
        if (next == "moves") {
            while (nextToken()) {
            }
        }
        return;
    }
    if (next != "moves") return;
    while ((word = nextToken()) != nullptr) {
        const PlayResult result = engine.game.play(word);
        if (result == PlayResult::Played) continue;
        const std::string shown = echoText(word);
        complain(Complaint::RefusedMove, "move " + shown +
                                             (result == PlayResult::NoSuchMove ? " is not a move here, ignored"
                                                                               : " would leave the king in check, ignored"));
    }
}

GoParameters UciEngine::readGo() {
    GoParameters go;
    auto isGoWord = [](const char* w) {
        static const char* const words[] = {"infinite", "searchmoves", "ponder", "wtime",
                                            "btime",    "winc",        "binc",   "movestogo",
                                            "depth",    "nodes",       "mate",   "movetime"};
        for (const char* k : words) {
            if (std::strcmp(w, k) == 0) return true;
        }
        return false;
    };
    while (const char* word = nextToken()) {
        if (std::strcmp(word, "infinite") == 0) {
            go.infinite = true;
            continue;
        }
        if (std::strcmp(word, "ponder") == 0) {
            go.ponder = true;
            continue;
        }
        if (std::strcmp(word, "searchmoves") == 0) {
            for (;;) {
                std::size_t before = readPos;
                const char* move = nextToken();
                if (!move) break;
                if (isGoWord(move)) {
                    readPos = before;
                    break;
                }
                go.searchMoves.push_back(move);
            }
            continue;
        }
        const std::string key = word;
        if (!isGoWord(word)) continue;
        const char* value = nextToken();
        if (!value) break;  // a word without its value at the end of the line
        if (key == "wtime") {
            go.wtime = readClampedInt(value);
            go.wtimeGiven = true;
        } else if (key == "btime") {
            go.btime = readClampedInt(value);
            go.btimeGiven = true;
        } else if (key == "winc") {
            go.winc = readClampedInt(value);
        } else if (key == "binc") {
            go.binc = readClampedInt(value);
        } else if (key == "movestogo") {
            go.movesToGo = readClampedInt(value);
        } else if (key == "depth") {
            go.depth = readClampedInt(value);
            go.depthGiven = true;
        } else if (key == "nodes") {
            go.nodes = readClampedInt64(value);
            go.nodesGiven = true;
        } else if (key == "mate") {
            go.mate = readClampedInt(value);
            go.mateGiven = true;
        } else if (key == "movetime") {
            go.moveTime = readClampedInt(value);
            go.moveTimeGiven = true;
        }
    }
    return go;
}

SearchLimits UciEngine::limitsFor(const GoParameters& go) {
    SearchLimits limits;
    limits.depth = depthLimitFor(go);
    limits.nodes = go.nodesGiven && go.nodes > 0 ? go.nodes : 0;
    limits.clock = moverClock(go, engine.game.position.side);
    limits.moveOverheadMs = engine.settings.moveOverheadMs;
    limits.infinite = go.infinite;
    limits.ponder = go.ponder;
    limits.multiPv = engine.settings.multiPv;
    // Only legal moves restrict the root; a list without one restricts nothing.
    for (const std::string& text : go.searchMoves) {
        const Move move = engine.game.readMove(text.c_str());
        if (move == NO_MOVE || limits.searchMoves.size() >= MAX_MOVES) continue;
        if (!engine.game.position.isLegal(move)) continue;
        limits.searchMoves.push_back(move);
    }
    return limits;
}

void UciEngine::onGo() {
    const SearchLimits limits = limitsFor(readGo());
    input.beginSearch();
    engine.go(limits);
    if (engine.quitRequested()) quitSeen = true;
}
