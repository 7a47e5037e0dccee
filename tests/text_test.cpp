// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>

#include "text.h"

// Checks the text-to-number helpers. The clamped readers take the number a word starts with and
// pin overflow to the type's limits; the whole-word pair refuses "12abc" outright.
TEST(TextNumbers, ReadClamped) {
    struct Case {
        const char* word;
        int value;
    };
    const Case cases[] = {
        {"123", 123},          {"-5", -5},     {"+7", 7},           {"12abc", 12},
        {"abc", 0},            {"", 0},        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1}, {"99999999999999999999999", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(readClampedInt(c.word), c.value) << c.word;
    // Eleven digits overflow an int but fit in 64 bits, so here the value must come back
    // unclamped.
    EXPECT_EQ(readClampedInt64("99999999999"), 99999999999LL);
    EXPECT_EQ(readClampedInt64("999999999999999999999"), INT64_MAX);
}

// The option values and the command-line depths: the whole word or nothing.
TEST(TextNumbers, WholeWordsOnly) {
    struct Case {
        const char* word;
        bool decimal;
        bool inOneToSixtyFour;
    };
    // Twenty nines are still a decimal number, as that check is about form; only the range check
    // refuses them.
    const Case cases[] = {
        {"12", true, true},   {"+7", true, true},  {"-5", true, false}, {"64", true, true},
        {"65", true, false},  {"0", true, false},  {"12abc", false, false}, {"", false, false},
        {"-", false, false},  {"99999999999999999999", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDecimalNumber(c.word), c.decimal) << c.word;
        // -1 lies outside 1 to 64, so a refused word that still wrote to the result would show.
        long value = -1;
        EXPECT_EQ(readWholeNumber(c.word, 1, 64, value), c.inOneToSixtyFour) << c.word;
        if (!c.inOneToSixtyFour) {
            EXPECT_EQ(value, -1) << c.word;
        }
    }
}
