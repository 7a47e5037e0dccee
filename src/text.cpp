// SPDX-License-Identifier: GPL-3.0-or-later
#include "text.h"

#include <cerrno>
#include <cstdlib>

// Checks and reads numbers in text without throwing. The clamping readers take leading digits and
// ignore whatever follows, while the other two functions judge the word to its end. Here one sign
// is skipped and a digit must follow, so "-" and "" fail and "+7" passes.
bool isDecimalNumber(const std::string& word) {
    std::size_t i = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    if (i >= word.size()) return false;
    for (; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    return true;
}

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
        // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
        // digit 7 still fits, but an 8 lowers the bound to 922337203685477579 and clamps.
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

bool readWholeNumber(const char* word, long low, long high, long& value) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would reject a good
    // number.
    errno = 0;
    const long read = std::strtol(word, &end, 10);
    if (end == word || *end != '\0' || errno != 0 || read < low || read > high) return false;
    value = read;
    return true;
}
