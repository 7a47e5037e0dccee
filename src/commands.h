// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tools beside the UCI loop: "valcor bench", "valcor perft"
// and "valcor eval". Each returns the process exit status.
#pragma once

#include <cstdint>

#include "engine.h"
#include "position.h"

// "valcor bench [DEPTH [THREADS]]": a fixed set of positions searched to a
// fixed depth from an emptied table of fixed size; with one thread (the
// default) the node total is the signature of the search.
int runBench(SearchEngine& engine, int argc, char** argv);

// "valcor perft DEPTH [FEN]": per-root-move counts and the total.
int runPerftCommand(int argc, char** argv);

// "valcor eval [FEN]": the term breakdown of a FEN (start position when none
// is given). With the single word "bench" it prints the evaluation speed.
int runEvalCommand(int argc, char** argv);

// Full evaluations per second over a fixed set of positions, measured for
// about half a second of wall time.
long long benchmarkEvaluate();
