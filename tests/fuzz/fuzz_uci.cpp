// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as lines of the UCI command loop.
//
// Each input is cut at newlines and every line goes to UciEngine::execute,
// as the loop would hand it over, until a "quit". The search hears from this
// harness instead of standard input: it is stopped once it has counted a
// few hundred nodes (coverage tracing makes every node costly), and an
// endless search ("go infinite", "go ponder") is stopped as soon as it would
// wait for "stop". "Hash" values are cut to two digits so that no input
// makes a table of gigabytes (and none more than 64 threads), and no input
// may name a debug log file (it would write wherever the input says).
// Answers go to /dev/null; the sanitizers report on standard error.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine.h"
#include "uci.h"

namespace {

constexpr std::int64_t NODE_CAP = 500;

SearchEngine* engine = nullptr;

// Every search ends soon: a fuzz input is many commands.
struct ShortSearches final : SearchInput {
    void listen(SearchEngine& e, bool wait) override {
        if (wait || e.mainNodes() >= NODE_CAP) e.requestStop();
    }
} shortSearches;

// Option values of at most two digits: sizes up to 99 MB. A "setoption"
// line that could name the log file is dropped.
std::string capOptionNumbers(const std::string& line) {
    if (line.find("setoption") == std::string::npos) return line;
    std::string lowered;
    for (char c : line) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered.find("log") != std::string::npos) return std::string();
    std::string out;
    int digits = 0;
    for (char c : line) {
        digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
        if (digits <= 2) out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, 1);
        close(devNull);
    }
    engine = new SearchEngine();
    engine->table().resize(MIN_HASH_MB);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (engine->table().megabytes() != MIN_HASH_MB) engine->table().resize(MIN_HASH_MB);
    // Every input starts on one thread; one that sets "Threads" searches on
    // that many until its end.
    engine->setThreadCount(1);
    UciEngine uci(*engine);
    engine->input = &shortSearches;
    uci.execute("ucinewgame");

    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    while (start <= size) {
        std::size_t end = start;
        while (end < size && text[end] != '\n') ++end;
        if (end == size && start == size) break;
        if (!uci.execute(capOptionNumbers(std::string(text + start, end - start)))) break;
        start = end + 1;
    }
    engine->input = nullptr;
    return 0;
}
