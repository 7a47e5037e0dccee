// SPDX-License-Identifier: GPL-3.0-or-later
#include "weights.h"

// Elsewhere the weights are the constants of the block itself.
#ifdef VALCOR_TUNE
std::array<std::int16_t, EVAL_PARAMETER_COUNT> evalParameters = defaultEvalParameters;
#endif
