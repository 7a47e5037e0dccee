// Program entry: a command-line tool when the first argument names one,
// otherwise the UCI command loop on standard input.
#include <cstring>

#include "commands.h"
#include "search.h"
#include "tune.h"
#include "uci.h"

namespace {
// Lives for the whole program; built on first use.
SearchEngine& theEngine() {
    static SearchEngine engine;
    return engine;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "perft") == 0) return runPerftCommand(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "eval") == 0) return runEvalCommand(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) return runBench(theEngine(), argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "spsa") == 0) return runSpsaCommand(argc - 2, argv + 2);
    UciEngine* uci = new UciEngine(theEngine());
    int status = uci->run();
    delete uci;
    return status;
}
