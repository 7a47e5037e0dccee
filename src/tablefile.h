// SPDX-License-Identifier: GPL-3.0-or-later
// A Syzygy table file checked the way the probing library will read it,
// before it may: the library trusts every number of a file and would crash
// on a truncated or damaged one. Plain C++, no library needed.
#pragma once

#include <string>

// Why the library must not open a table file, empty when it may: the file
// is read as the library reads it, and the size its header implies, the
// header's numbers, its symbol tree and code, its index (for files up to
// 64 MB) and the blocks the decoder could read past the end from are
// checked, so that a truncated or damaged file never reaches the library,
// which trusts every number and would crash. stem: "KRvK"; wdl: a .rtbw
// file rather than a .rtbz.
std::string tableFileFault(const std::string& file, const std::string& stem, bool wdl);
