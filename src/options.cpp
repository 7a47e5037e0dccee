// SPDX-License-Identifier: GPL-3.0-or-later
// The option registry.
#include "options.h"

#include <cstdint>
#include <utility>

#include "io.h"
#include "text.h"

namespace {

// Folds only ASCII A to Z and returns every other byte unchanged, so the result does not depend on
// the locale.
char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text is a pointer and a length, so it needs no terminating zero. Comparing the lengths first
// keeps b[i] in range.
bool equalsIgnoringCase(const char* a, std::size_t length, const std::string& b) {
    if (length != b.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (lowerCase(a[i]) != lowerCase(b[i])) return false;
    }
    return true;
}

}  // namespace

void OptionRegistry::add(Option option) {
    // A name has one word more than it has spaces: "Clear Hash" has one space and counts as 2. The
    // count must come before the move below, which gives the name away.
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
    // A check shares the integer action of a spin: the wrapper holds its own copy of the action
    // and turns 0 or 1 back into a bool.
    add(Option{name, OptionKind::Check, defaultValue ? 1 : 0, 0, 1,
               [apply](int value) { apply(value != 0); }, nullptr});
}

void OptionRegistry::addButton(const std::string& name, std::function<void()> apply) {
    add(Option{name, OptionKind::Button, 0, 0, 0, [apply](int) { apply(); }, nullptr});
}

void OptionRegistry::addString(const std::string& name, std::function<void(const std::string&)> apply) {
    // The numeric action stays empty here, as the text action does for the other kinds. Calling an
    // empty std::function throws, so apply must choose by kind.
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

// A linear search in declaration order: of two names that differ only in letter case, the first
// added wins.
int OptionRegistry::find(const char* name, std::size_t length) const {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (equalsIgnoringCase(name, length, options[i].name)) return static_cast<int>(i);
    }
    return -1;
}

// The index is not checked, so a -1 from find must be caught by the caller before it gets here.
void OptionRegistry::apply(int index, const std::string& value, bool valueGiven) const {
    const Option& o = at(index);
    const char* name = o.name.c_str();
    switch (o.kind) {
    case OptionKind::Spin: {
        if (!valueGiven || !isDecimalNumber(value)) {
            sendText("info string option %s takes a number from %d to %d, not '%s'\n", name, o.min, o.max,
                     echoText(value).c_str());
            return;
        }
        int number = readClampedInt(value.c_str());
        // With a range of 1 to 1024, 5000 is reported and then applied as 1024; a number in range
        // is applied without a message.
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
        // Text that matches neither word, the empty string included, leaves the setting as it was.
        if (!lower) {
            sendText("info string option %s takes true or false, not '%s'\n", name, echoText(value).c_str());
            return;
        }
        o.applyNumber(lower[0] == 't' ? 1 : 0);
        return;
    }
    case OptionKind::Button: o.applyNumber(0); return;
    // Unlike true and false above, "<empty>" is matched with its exact letter case.
    case OptionKind::String: o.applyText(value == "<empty>" ? std::string() : value); return;
    }
}
