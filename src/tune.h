// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning build's parameters: every evaluation weight of the weight block
// (weights.h) and the node search's margins and reductions (search.h) as a UCI
// spin option, and the "spsa" command that prints them as the input of an
// SPSA tuning session.
//
// Compiled with VALCOR_TUNE (make TUNE=1, cmake -DVALCOR_TUNE=ON). The normal
// build lists no such option, accepts none and keeps every parameter a
// compile-time constant; it knows the parameters' names only so that the
// tests can show that.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#ifdef VALCOR_TUNE
constexpr bool TUNING_BUILD = true;
#else
constexpr bool TUNING_BUILD = false;
#endif

// One parameter as an option and as a line of SPSA input. Option names have
// no spaces (a match runner splits its option list at spaces) and no commas.
struct TuneParameter {
    std::string name;
    int weight;         // its index in the weight block, or -1 for a search parameter
    int defaultValue;   // the value compiled into the normal build
    int minimum, maximum;
    double cEnd;        // SPSA's final perturbation, in the parameter's units
    double rEnd;        // SPSA's final learning rate
};

// Every parameter, the weights first in block order, then the search's.
const std::vector<TuneParameter>& tuneParameters();

// The value the engine uses now (the default in the normal build).
int tuneValue(std::size_t index);

// Sets the parameter at index (into tuneParameters) to the value, clamped to
// its range, and rebuilds the piece-square table when the parameter shapes
// it. Nothing in the normal build.
void setTuneValue(std::size_t index, int value);

// Puts every parameter back to its default.
void resetTuneParameters();

// "valcor spsa": one line per parameter, "name, int, value, min, max, c_end,
// r_end". Exit status 0; in the normal build a note on standard error and 2.
int runSpsaCommand(int argc, char** argv);
