// SPDX-License-Identifier: GPL-3.0-or-later
// The option registry.
#include "options.h"

#include <cstdint>
#include <utility>

#include "io.h"

namespace {

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(const char* a, std::size_t length, const std::string& b) {
    if (length != b.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (lowerCase(a[i]) != lowerCase(b[i])) return false;
    }
    return true;
}

// A decimal number, sign allowed, nothing after it.
bool isNumber(const std::string& word) {
    std::size_t i = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    if (i >= word.size()) return false;
    for (; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    return true;
}

// The number the text begins with (sign allowed), clamped to the 32-bit range.
int clampedNumber(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) {
            value = static_cast<std::int64_t>(INT32_MAX) + 1;
            break;
        }
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

}  // namespace

void OptionRegistry::add(Option option) {
    std::size_t words = 1;
    for (char c : option.name) words += c == ' ';
    if (words > longestNameWords) longestNameWords = words;
    options.push_back(std::move(option));
}

void OptionRegistry::addSpin(const std::string& name, int defaultValue, int min, int max,
                             std::function<void(int)> apply) {
    add(Option{name, OptionKind::Spin, defaultValue, min, max, std::move(apply), nullptr});
}

void OptionRegistry::addCheck(const std::string& name, bool defaultValue, std::function<void(bool)> apply) {
    add(Option{name, OptionKind::Check, defaultValue ? 1 : 0, 0, 1,
               [apply](int value) { apply(value != 0); }, nullptr});
}

void OptionRegistry::addButton(const std::string& name, std::function<void()> apply) {
    add(Option{name, OptionKind::Button, 0, 0, 0, [apply](int) { apply(); }, nullptr});
}

void OptionRegistry::addString(const std::string& name, std::function<void(const std::string&)> apply) {
    add(Option{name, OptionKind::String, 0, 0, 0, nullptr, std::move(apply)});
}

void OptionRegistry::sendUciLines() const {
    for (const Option& o : options) {
        switch (o.kind) {
        case OptionKind::Spin:
            sendText("option name %s type spin default %d min %d max %d\n", o.name.c_str(), o.defaultValue, o.min,
                     o.max);
            break;
        case OptionKind::Button: sendText("option name %s type button\n", o.name.c_str()); break;
        case OptionKind::Check:
            sendText("option name %s type check default %s\n", o.name.c_str(), o.defaultValue ? "true" : "false");
            break;
        case OptionKind::String: sendText("option name %s type string default <empty>\n", o.name.c_str()); break;
        }
    }
}

int OptionRegistry::find(const char* name, std::size_t length) const {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (equalsIgnoringCase(name, length, options[i].name)) return static_cast<int>(i);
    }
    return -1;
}

void OptionRegistry::apply(int index, const std::string& value, bool valueGiven) const {
    const Option& o = at(index);
    const char* name = o.name.c_str();
    switch (o.kind) {
    case OptionKind::Spin: {
        if (!valueGiven || !isNumber(value)) {
            sendText("info string option %s takes a number from %d to %d, not '%s'\n", name, o.min, o.max,
                     echoText(value).c_str());
            return;
        }
        int number = clampedNumber(value);
        if (number < o.min || number > o.max) {
            const int taken = number < o.min ? o.min : o.max;
            sendText("info string option %s takes %d to %d: %s taken as %d\n", name, o.min, o.max,
                     echoText(value).c_str(), taken);
            number = taken;
        }
        o.applyNumber(number);
        return;
    }
    case OptionKind::Check: {
        const char* lower = nullptr;
        if (equalsIgnoringCase(value.data(), value.size(), "true")) lower = "true";
        else if (equalsIgnoringCase(value.data(), value.size(), "false")) lower = "false";
        if (!lower) {
            sendText("info string option %s takes true or false, not '%s'\n", name, echoText(value).c_str());
            return;
        }
        o.applyNumber(lower[0] == 't' ? 1 : 0);
        return;
    }
    case OptionKind::Button: o.applyNumber(0); return;
    case OptionKind::String: o.applyText(value == "<empty>" ? std::string() : value); return;
    }
}
