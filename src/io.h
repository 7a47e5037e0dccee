// SPDX-License-Identifier: GPL-3.0-or-later
// Output: every line the engine sends goes through sendText, and the debug
// log (off until a file is named) sees what is sent and what is read. This is
// the leaf of the program: any module may use it, it uses none.
#pragma once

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
// printf-style text to the log only (the lines read, say).
void logText(const char* format, ...) VALCOR_PRINTF_FORMAT(1, 2);

// Appends the log to the named file from now on; null or empty turns the log
// off. False when the file cannot be opened: the log is then off.
bool setLogFile(const char* path);
bool logEnabled();
