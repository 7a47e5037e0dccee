// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: a command-line tool when the first argument names one,
// otherwise the UCI command loop on standard input.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "engine.h"
#include "platform.h"
#include "tune.h"
#include "uci.h"

namespace {
// Lives for the whole program; built on first use.
SearchEngine& theEngine() {
    static SearchEngine engine;
    return engine;
}

// What --help prints, and an unknown argument gets on standard error.
constexpr char USAGE[] =
    "usage: valcor                    the UCI engine: commands on standard input, answers on\n"
    "                                 standard output (a chess GUI or match manager starts it)\n"
    "       valcor bench [DEPTH] [THREADS]\n"
    "                                 searches a fixed set of positions to DEPTH (1 to 65,\n"
    "                                 default 8); on one thread the node total is the\n"
    "                                 search's signature\n"
    "       valcor perft DEPTH [FEN] [--chess960]\n"
    "                                 counts the move tree's leaves per root move (DEPTH 0 to\n"
    "                                 64; the start position without a FEN)\n"
    "       valcor eval [FEN]         prints the terms of the static evaluation\n"
    "       valcor --version          the version\n"
    "       valcor --help             this text\n";
// The tuning build has one command more.
constexpr char TUNING_USAGE[] = "       valcor spsa               the tuning parameters as SPSA input\n";

// The build system hands this file the commit it is built from
// (build_id.h, written by tools/describe.sh, included from the command line).
void printVersion() {
#ifdef VALCOR_BUILD_LABEL
    if (VALCOR_BUILD_TAG[0] != '\0') {
        std::printf("Valcor %s (%s, commit %s)\n", VALCOR_BUILD_LABEL, VALCOR_BUILD_TAG, VALCOR_BUILD_COMMIT);
        return;
    }
    std::printf("Valcor %s (commit %s, not a tagged release)\n", VALCOR_BUILD_LABEL, VALCOR_BUILD_COMMIT);
#else
    std::printf("Valcor %s-unknown (commit unknown, not a tagged release)\n", RELEASE_VERSION);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    prepareStandardStreams();
    if (argc > 1 && std::strcmp(argv[1], "perft") == 0) return runPerftCommand(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "eval") == 0) return runEvalCommand(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) return runBench(theEngine(), argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "spsa") == 0) return runSpsaCommand(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        printVersion();
        return 0;
    }
    if (argc > 1) {
        const bool asked = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        if (!asked) std::fprintf(stderr, "valcor: unknown argument '%s'\n", argv[1]);
        std::fputs(USAGE, asked ? stdout : stderr);
        if (TUNING_BUILD) std::fputs(TUNING_USAGE, asked ? stdout : stderr);
        return asked ? 0 : 2;
    }
    UciEngine* uci = new UciEngine(theEngine());
    int status = uci->run();
    delete uci;
    return status;
}
