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
#include "search.h"
#include "tune.h"

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The options that "uci" lists, in its order. Hash and Clear Hash come
// first, as they always have.
enum class OptionKind { Spin, Button, Check, String };
struct OptionSpec {
    const char* name;
    OptionKind kind;
    int defaultValue, min, max;
};
enum {
    OPTION_HASH,
    OPTION_CLEAR_HASH,
    OPTION_THREADS,
    OPTION_PONDER,
    OPTION_MOVE_OVERHEAD,
    OPTION_MULTIPV,
    OPTION_DEBUG_LOG_FILE,
    OPTION_CHESS960,
};
constexpr OptionSpec OPTION_TABLE[] = {
    {"Hash", OptionKind::Spin, DEFAULT_HASH_MB, MIN_HASH_MB, MAX_HASH_MB},
    {"Clear Hash", OptionKind::Button, 0, 0, 0},
    {"Threads", OptionKind::Spin, 1, 1, MAX_THREADS},
    {"Ponder", OptionKind::Check, 0, 0, 1},
    {"Move Overhead", OptionKind::Spin, DEFAULT_MOVE_OVERHEAD_MS, 0, MAX_MOVE_OVERHEAD_MS},
    {"MultiPV", OptionKind::Spin, 1, 1, MAX_MULTI_PV},
    {"Debug Log File", OptionKind::String, 0, 0, 0},
    {"UCI_Chess960", OptionKind::Check, 0, 0, 1},
};

// The option whose name is the first count words, letter case aside; -1.
int findOption(const std::vector<std::string>& nameWords, std::size_t count) {
    std::string name;
    for (std::size_t i = 0; i < count; ++i) name += (i ? " " : "") + nameWords[i];
    for (int i = 0; i < static_cast<int>(sizeof(OPTION_TABLE) / sizeof(OPTION_TABLE[0])); ++i) {
        if (equalsIgnoringCase(name, OPTION_TABLE[i].name)) return i;
    }
    return -1;
}

// A decimal number, sign allowed, nothing after it.
bool isNumber(const std::string& word) {
    std::size_t i = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    if (i >= word.size()) return false;
    for (; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    return true;
}

bool isCommandWord(const char* word) {
    static const char* const commands[] = {"uci", "debug", "isready", "setoption", "ucinewgame", "position",
                                           "go", "stop", "ponderhit", "quit"};
    for (const char* c : commands)
        if (std::strcmp(word, c) == 0) return true;
    return false;
}

// Megabytes a table may take: half the memory the system has available
// (0 when that cannot be read), the rest being the system's and the GUI's.
long long usableMegabytes() { return availableMemoryBytes() / 1048576 / 2; }

// The reader whose input the running search looks at.
InputReader* activeInput = nullptr;

void searchInputHook(SearchEngine& engine, bool wait) {
    if (activeInput) activeInput->serviceSearch(engine, wait);
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbers and the time for a move

std::int64_t readClampedInt64(const char* word) {
    const char* p = word;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    std::int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        int digit = *p - '0';
        if (value > (INT64_MAX - digit) / 10) {
            value = INT64_MAX;
            while (*p >= '0' && *p <= '9') ++p;
            break;
        }
        value = value * 10 + digit;
        ++p;
    }
    return negative ? -value : value;
}

int readClampedInt(const char* word) {
    std::int64_t value = readClampedInt64(word);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < -INT32_MAX - 1) return -INT32_MAX - 1;
    return static_cast<int>(value);
}

std::int64_t timeLimitFor(const GoParameters& go, int side, int overheadMs) {
    if (go.moveTimeGiven && go.moveTime > 0) return go.moveTime;
    const bool clockGiven = side == WHITE ? go.wtimeGiven : go.btimeGiven;
    if (!clockGiven) return go.moveTimeGiven ? 1 : 0;
    const std::int64_t clock = side == WHITE ? go.wtime : go.btime;
    std::int64_t increment = side == WHITE ? go.winc : go.binc;
    if (increment < 0) increment = 0;
    const std::int64_t movesToGo = (go.movesToGo >= 1 && go.movesToGo <= 30) ? go.movesToGo : 30;
    // T = 0.95 x clock - 1 and A = (T + increment x (movesToGo - 1)) / movesToGo,
    // kept in hundredths of a millisecond so that no rounding enters.
    std::int64_t reserve = clock * 95 - 100;
    if (reserve < 0) reserve = 0;
    const std::int64_t whole = reserve / 100;
    const std::int64_t share = (reserve + 100 * increment * (movesToGo - 1)) / (100 * movesToGo);
    std::int64_t limit = share < whole ? share : whole;
    // Whatever the formula says, leave a reserve on the clock for the answer
    // to travel and for a busy machine (the time the program needs besides
    // the search); when an increment pays for the moves, stake at most half
    // of what lies above that reserve.
    std::int64_t room = clock - (overheadMs < 0 ? 0 : overheadMs);
    if (increment > 0) room /= 2;
    if (limit > room) limit = room;
    // A nearly spent clock still limits the search.
    return limit < 1 ? 1 : limit;
}

int depthLimitFor(const GoParameters& go) {
    if (go.depthGiven && go.depth > 0) return go.depth;
    if (go.mateGiven && go.mate > 0) return go.mate > MAX_ITERATIONS ? MAX_ITERATIONS : 2 * go.mate - 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Input

InputReader::InputReader(int fileDescriptor)
    : fd(fileDescriptor), consumed(0), scanned(0), lineSearch(0), endOfInput(false),
      queuedAhead(false) {
    // Room enough that reading during a search does not need to grow it.
    buffer.reserve(1 << 18);
}

// The WebAssembly build reads a queue filled by JavaScript (wasm_input.cpp).
std::size_t InputReader::openRoom() {
    const std::size_t old = buffer.size();
    std::size_t room = buffer.capacity() - old;
    if (room < 4096) {
        buffer.reserve(buffer.capacity() * 2);
        room = buffer.capacity() - old;
    }
    buffer.resize(old + room);
    return room;
}

#ifndef __EMSCRIPTEN__
bool InputReader::fill(int timeoutMs) {
    if (endOfInput) return false;
    // Read into a chunk of the stack: a poll that finds nothing then costs
    // the buffer nothing.
    char chunk[1 << 15];
    const long long n = readInput(fd, chunk, sizeof(chunk), timeoutMs);
    if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
    if (n < 0) endOfInput = true;
    return n >= 0;
}
#endif

bool InputReader::readLine(std::string& line) {
    for (;;) {
        std::size_t from = lineSearch > consumed ? lineSearch : consumed;
        std::size_t newline = buffer.find('\n', from);
        if (newline != std::string::npos) {
            line.assign(buffer, consumed, newline - consumed);
            consumed = newline + 1;
            lineSearch = consumed;
            // Let the handed-out part go once it outweighs the rest.
            if (consumed >= (1u << 16) && consumed * 2 >= buffer.size()) {
                buffer.erase(0, consumed);
                consumed = 0;
                lineSearch = 0;
                scanned = 0;
            }
            return true;
        }
        lineSearch = buffer.size();
        if (endOfInput) {
            if (consumed < buffer.size()) {
                line.assign(buffer, consumed, std::string::npos);
                consumed = buffer.size();
                lineSearch = consumed;
                return true;
            }
            return false;
        }
        fill(-1);
    }
}

void InputReader::scanForCommands(SearchEngine& engine) {
    std::size_t pos = scanned;
    while (pos < buffer.size()) {
        std::size_t newline = buffer.find('\n', pos);
        if (newline == std::string::npos && !endOfInput) break;  // the rest has not arrived
        std::size_t end = newline == std::string::npos ? buffer.size() : newline;
        std::size_t next = newline == std::string::npos ? buffer.size() : newline + 1;
        std::size_t first = pos, last = end;
        while (first < last && isSeparator(buffer[first])) ++first;
        while (last > first && isSeparator(buffer[last - 1])) --last;
        const char* word = buffer.data() + first;
        const std::size_t length = last - first;
        enum { QUEUE, STOP, ISREADY, QUIT, PONDERHIT } action = QUEUE;
        if (length == 4 && std::memcmp(word, "stop", 4) == 0) action = STOP;
        else if (length == 7 && std::memcmp(word, "isready", 7) == 0) action = ISREADY;
        else if (length == 4 && std::memcmp(word, "quit", 4) == 0) action = QUIT;
        else if (length == 9 && std::memcmp(word, "ponderhit", 9) == 0) action = PONDERHIT;
        // A "quit" behind queued commands belongs after them, as long as the
        // search ends by itself: a script of several searches ending in
        // "quit" runs them all.
        if (action == QUIT && queuedAhead && !engine.waitForStop) action = QUEUE;
        if (action == QUEUE) {
            if (length > 0) queuedAhead = true;
            pos = next;
            continue;
        }
        logText("%.*s\n", static_cast<int>(end - pos), buffer.data() + pos);
        buffer.erase(pos, next - pos);
        switch (action) {
        case STOP: engine.requestStop(); break;
        case ISREADY: sendText("readyok\n"); break;
        case QUIT: engine.requestQuit(); break;
        case PONDERHIT: engine.ponderHit(); break;
        default: break;
        }
        // What follows the end of the search is the command loop's, in order.
        if (engine.stopRequested()) break;
    }
    scanned = pos;
    lineSearch = consumed;
}

void InputReader::serviceSearch(SearchEngine& engine, bool wait) {
    if (engine.stopRequested()) return;
    scanForCommands(engine);
    if (fill(0)) scanForCommands(engine);
    while (wait && engine.waitForStop && !engine.stopRequested() && !endOfInput) {
        fill(-1);
        scanForCommands(engine);
    }
    // With nobody left to say "stop", an endless search would never answer.
    if (endOfInput && engine.waitForStop && !engine.stopRequested()) {
        scanForCommands(engine);
        if (!engine.stopRequested()) engine.requestQuit();
    }
}

// ---------------------------------------------------------------------------
// Command loop

UciEngine::UciEngine(SearchEngine& searchEngine)
    : engine(searchEngine), input(0), readPos(0), quitSeen(false),
      moveOverheadMs(DEFAULT_MOVE_OVERHEAD_MS) {}

UciEngine::~UciEngine() {
    if (activeInput == &input) activeInput = nullptr;
    if (engine.inputHook == &searchInputHook) engine.inputHook = nullptr;
}

int UciEngine::run() {
    // The table that start-up made is written through before the first
    // command is read, as every later one is before its "readyok".
    engine.table.prefault();
    activeInput = &input;
    engine.inputHook = &searchInputHook;
    std::string line;
    while (input.readLine(line)) {
        logText("%s\n", line.c_str());
        if (!execute(line)) break;
    }
    engine.inputHook = nullptr;
    activeInput = nullptr;
    return 0;
}

const char* UciEngine::nextToken() {
    const std::size_t size = lineBuffer.size();
    while (readPos < size && isSeparator(lineBuffer[readPos])) ++readPos;
    if (readPos >= size) return nullptr;
    std::size_t start = readPos;
    while (readPos < size && !isSeparator(lineBuffer[readPos])) ++readPos;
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
        } else {
            sendText("info string token <%s>\n", token);
        }
        if (quitSeen) return false;
    }
    return true;
}

void UciEngine::onUci() {
    sendText("id name Valcor 0.9.7 rev %d QZ\nid author Brennick\n", 180);
    for (const OptionSpec& o : OPTION_TABLE) {
        switch (o.kind) {
        case OptionKind::Spin:
            sendText("option name %s type spin default %d min %d max %d\n", o.name, o.defaultValue, o.min, o.max);
            break;
        case OptionKind::Button: sendText("option name %s type button\n", o.name); break;
        case OptionKind::Check:
            sendText("option name %s type check default %s\n", o.name, o.defaultValue ? "true" : "false");
            break;
        case OptionKind::String: sendText("option name %s type string default <empty>\n", o.name); break;
        }
    }
    sendTuneOptions();
    sendText("uciok\n");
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
    std::vector<std::string> nameWords;
    std::vector<std::size_t> after;
    bool valueGiven = false;
    while ((word = nextToken()) != nullptr) {
        if (std::strcmp(word, "value") == 0) {
            valueGiven = true;
            break;
        }
        nameWords.emplace_back(word);
        after.push_back(readPos);
    }
    int option = -1;
    std::size_t used = nameWords.size();
    for (std::size_t n = nameWords.size(); n >= 1 && option < 0; --n) {
        if (valueGiven && n < nameWords.size()) break;
        option = findOption(nameWords, n);
        if (option >= 0) used = n;
    }
    if (option < 0) {
        std::string name;
        for (const std::string& w : nameWords) name += (name.empty() ? "" : " ") + w;
        // The tuning build's parameters: one word each, a number as the value.
        if (valueGiven && nameWords.size() == 1) {
            word = nextToken();
            if (setTuneOption(name, word ? word : "")) return;
        }
        sendText("info string no option named %s\n", name.empty() ? "(none)" : name.c_str());
        // What follows "value" belongs to that option.
        readPos = lineBuffer.size();
        return;
    }
    if (!valueGiven && used < nameWords.size()) readPos = after[used - 1];

    std::string value;
    if (valueGiven) {
        if (OPTION_TABLE[option].kind == OptionKind::String) {
            // The rest of the line, spaces inside included (a path).
            std::size_t from = readPos;
            std::size_t to = lineBuffer.size();
            while (from < to && isSeparator(lineBuffer[from])) ++from;
            while (to > from && isSeparator(lineBuffer[to - 1])) --to;
            value.assign(lineBuffer, from, to - from);
            readPos = lineBuffer.size();
        } else {
            const std::size_t before = readPos;
            word = nextToken();
            if (word) value = word;
            // A button takes no value: a word after "value" is dropped, but a
            // command word is left to the command loop.
            if (OPTION_TABLE[option].kind == OptionKind::Button && word && isCommandWord(word)) readPos = before;
        }
    }
    setOption(option, value, valueGiven);
}

void UciEngine::setOption(int option, const std::string& value, bool valueGiven) {
    const OptionSpec& o = OPTION_TABLE[option];
    int number = 0;
    if (o.kind == OptionKind::Spin) {
        if (!valueGiven || !isNumber(value)) {
            sendText("info string option %s takes a number from %d to %d, not '%s'\n", o.name, o.min, o.max,
                     value.c_str());
            return;
        }
        number = readClampedInt(value.c_str());
        if (number < o.min || number > o.max) {
            const int taken = number < o.min ? o.min : o.max;
            sendText("info string option %s takes %d to %d: %s taken as %d\n", o.name, o.min, o.max, value.c_str(),
                     taken);
            number = taken;
        }
    } else if (o.kind == OptionKind::Check) {
        if (equalsIgnoringCase(value, "true")) {
            number = 1;
        } else if (equalsIgnoringCase(value, "false")) {
            number = 0;
        } else {
            sendText("info string option %s takes true or false, not '%s'\n", o.name, value.c_str());
            return;
        }
    }

    switch (option) {
    case OPTION_HASH: prepareTable(number); break;
    case OPTION_CLEAR_HASH: prepareTable(engine.table.megabytes); break;
    case OPTION_THREADS: {
        const int started = engine.setThreadCount(number);
        if (started < number) sendText("info string %d threads could not be started, using %d\n", number, started);
        break;
    }
    case OPTION_PONDER: engine.sendPonderMove = number != 0; break;
    case OPTION_MOVE_OVERHEAD: moveOverheadMs = number; break;
    case OPTION_MULTIPV: engine.multiPv = number; break;
    case OPTION_CHESS960:
        // FENs read from now on and every move text follow the Chess960 rules.
        engine.gamePos.chess960 = number != 0;
        break;
    case OPTION_DEBUG_LOG_FILE: {
        const std::string path = value == "<empty>" ? std::string() : value;
        if (!setLogFile(path.c_str())) sendText("info string debug log file %s cannot be opened\n", path.c_str());
        break;
    }
    default: break;
    }
}

void UciEngine::prepareTable(int wantedMegabytes) {
    const bool clearing = wantedMegabytes == engine.table.megabytes;
    // Every page of the table is written now, so a size beyond what the
    // system can back would only end in the program being killed.
    int wanted = wantedMegabytes;
    const long long room = usableMegabytes();
    if (room > 0 && wanted > room) wanted = room < MIN_HASH_MB ? MIN_HASH_MB : static_cast<int>(room);
    const int before = engine.table.megabytes;
    const int now = clearing && wanted == wantedMegabytes ? engine.clearTable() : engine.resizeTable(wanted);
    engine.table.prefault();
    if (now < wantedMegabytes) {
        if (clearing) {
            sendText("info string Hash of %d MB could not be allocated again, using %d MB\n", before, now);
        } else {
            sendText("info string Hash of %d MB could not be allocated, using %d MB\n", wantedMegabytes, now);
        }
    }
}

void UciEngine::onNewGame() {
    engine.newGame();
    prepareTable(engine.table.megabytes);
}

void UciEngine::onStop() { engine.stop(); }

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
        fen = engine.gamePos.toFen();
    }

    const char* reason = nullptr;
    const bool accepted = engine.setPosition(fen.c_str(), &reason);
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
        int result = engine.playGameMove(word);
        if (result == 0) continue;
        logText("Error en Movimiento %s\n", word);
        if (result == -1) {
            sendText("info string move %s is not a move here, ignored\n", word);
        } else {
            sendText("info string move %s would leave the king in check, ignored\n", word);
        }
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

void UciEngine::onGo() {
    const GoParameters go = readGo();
    const int side = engine.sideToMove();
    engine.depthLimit = depthLimitFor(go);
    engine.clockTime = side == WHITE ? go.wtime : go.btime;
    const int increment = side == WHITE ? go.winc : go.binc;
    engine.increment = increment < 0 ? 0 : increment;
    const std::int64_t limit = timeLimitFor(go, side, moveOverheadMs);
    engine.nodeLimit = go.nodesGiven && go.nodes > 0 ? go.nodes : INT64_MAX;
    engine.waitForStop = go.infinite || go.ponder;
    engine.ponderPending = go.ponder;
    engine.ponderTimeLimit = go.ponder && !go.infinite ? limit : 0;
    engine.timeLimit = go.infinite || go.ponder ? 0 : limit;

    // Only legal moves restrict the root; a list without one restricts nothing.
    engine.rootMoveCount = 0;
    for (const std::string& text : go.searchMoves) {
        Move move = engine.findGameMove(text.c_str());
        if (move == NO_MOVE || engine.rootMoveCount >= MAX_MOVES) continue;
        if (!engine.gamePos.isLegal(move)) continue;
        engine.rootMoves[engine.rootMoveCount++] = move;
    }

    input.beginSearch();
    engine.startSearch();
    engine.rootMoveCount = 0;
    if (engine.quitRequested()) quitSeen = true;
}
