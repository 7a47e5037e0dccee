// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI options: each declared once with its type, range, default and the
// action that applies a value. "uci" lists them from here and "setoption"
// finds them here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class OptionKind { Spin, Button, Check, String };

struct Option {
    std::string name;
    OptionKind kind;
    int defaultValue;  // spin and check (0 or 1)
    int min, max;      // spin
    // Spin: the value brought into range; check: 0 or 1; button: 0.
    std::function<void(int)> applyNumber;
    // String: the text as given ("<empty>" already read as empty).
    std::function<void(const std::string&)> applyText;
};

class OptionRegistry {
public:
    void addSpin(const std::string& name, int defaultValue, int min, int max, std::function<void(int)> apply);
    void addCheck(const std::string& name, bool defaultValue, std::function<void(bool)> apply);
    void addButton(const std::string& name, std::function<void()> apply);
    void addString(const std::string& name, std::function<void(const std::string&)> apply);

    // The "option name ..." lines of the "uci" answer, in declaration order.
    void sendUciLines() const;
    // The option of that name, letter case aside; -1 for none.
    int find(const char* name, std::size_t length) const;
    int find(const std::string& name) const { return find(name.data(), name.size()); }
    // The most words any option's name has.
    std::size_t maxNameWords() const { return longestNameWords; }
    const Option& at(int index) const { return options[static_cast<std::size_t>(index)]; }

    // Checks the value against the option's type and range, answers a bad
    // one with one "info string" and applies a good one (a spin's value
    // out of range is taken as the nearest bound).
    void apply(int index, const std::string& value, bool valueGiven) const;

private:
    void add(Option option);

    std::vector<Option> options;
    std::size_t longestNameWords = 0;
};
