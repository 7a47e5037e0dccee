// SPDX-License-Identifier: GPL-3.0-or-later
// Output: every line the engine sends goes through sendText, and the debug
// log (off until a file is named) sees what is sent and what is read. This is
// the leaf of the program: any module may use it, it uses none.
#pragma once

#include <cstddef>
#include <string>

#if defined(__GNUC__)
#define VALCOR_PRINTF_FORMAT(a, b) __attribute__((format(printf, a, b)))
#else
#define VALCOR_PRINTF_FORMAT(a, b)
#endif

// printf-style text to standard output, flushed at once, and to the log.
void sendText(const char* format, ...) VALCOR_PRINTF_FORMAT(1, 2);
// Nobody reads the answers any more (the GUI has gone while the program
// ignores SIGPIPE): the program ends at once, without a further word.
[[noreturn]] void endOnLostOutput();

// Echoed input (a word, a name, a path) is cut to this many characters.
constexpr std::size_t MAX_ECHO_LENGTH = 64;
// Text as an "info string" echoes it: at most MAX_ECHO_LENGTH characters,
// "..." marking a cut.
std::string echoText(const std::string& text);

// The debug log holds one line per line read or written, each marked with
// its direction as a GUI's engine log does:
//
//   >> isready        read from standard input
//   << readyok        written to standard output
//   -- ...            a note of the program's own
//
// It is written in binary mode, so every system writes the same bytes.

// A line read, to the log; its newline and any "\r" before it are dropped.
void logInputLine(const char* text, std::size_t length);
// Appends the log to the named file from now on; null or empty turns the log
// off. False when the file cannot be opened: the log is then off.
bool setLogFile(const char* path);
bool logEnabled();
