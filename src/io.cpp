// SPDX-License-Identifier: GPL-3.0-or-later
#include "io.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::FILE* logFile = nullptr;

void appendToLog(const char* format, va_list args) {
    std::vfprintf(logFile, format, args);
    // A crash must not take the last lines with it.
    std::fflush(logFile);
}

}  // namespace

void sendText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (logFile) {
        va_list copy;
        va_copy(copy, args);
        appendToLog(format, copy);
        va_end(copy);
    }
    const int written = std::vfprintf(stdout, format, args);
    va_end(args);
    if (written < 0 || std::fflush(stdout) != 0) endOnLostOutput();
}

void endOnLostOutput() {
    if (logFile) {
        std::fputs("standard output is gone: the program ends\n", logFile);
        std::fflush(logFile);
    }
    // Helper threads may be searching: nothing is torn down, the process
    // simply ends.
    std::_Exit(1);
}

void logText(const char* format, ...) {
    if (!logFile) return;
    va_list args;
    va_start(args, format);
    appendToLog(format, args);
    va_end(args);
}

bool setLogFile(const char* path) {
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
    if (path == nullptr || *path == '\0') return true;
    logFile = std::fopen(path, "a");
    return logFile != nullptr;
}

bool logEnabled() { return logFile != nullptr; }
