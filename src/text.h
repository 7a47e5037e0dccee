// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the words of commands and records: which characters separate
// them, and the numbers they hold. A leaf that uses no other module.
#pragma once

#include <cstdint>
#include <string>

// The characters between the words of a UCI line and the fields of a FEN.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal number, sign allowed, nothing after it.
bool isDecimalNumber(const std::string& word);

// A decimal number from the leading characters of a word (optional sign),
// clamped to the 32-bit (64-bit) range; a word that does not begin with one
// reads 0.
int readClampedInt(const char* word);
std::int64_t readClampedInt64(const char* word);

// The whole word as a number from low to high; false (value untouched) for
// anything else: no digits, characters after them, a number out of range.
bool readWholeNumber(const char* word, long low, long high, long& value);
