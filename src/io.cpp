// SPDX-License-Identifier: GPL-3.0-or-later
#include "io.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::FILE* logFile = nullptr;
// Whether the next byte written to the log begins a line of output.
bool outputLineStart = true;

void flushLog() {
    // A crash must not take the last lines with it.
    std::fflush(logFile);
}

// Text written, to the log: "<< " before each of its lines.
void logOutput(const char* text, std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        if (outputLineStart) std::fputs("<< ", logFile);
        const void* found = std::memchr(text + at, '\n', length - at);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text) + 1 : length;
        std::fwrite(text + at, 1, end - at, logFile);
        outputLineStart = found != nullptr;
        at = end;
    }
    flushLog();
}

}  // namespace

void sendText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written;
    if (logFile) {
        // Formatted once, for the log and for standard output alike.
        char small[1024];
        std::vector<char> large;
        va_list copy;
        va_copy(copy, args);
        written = std::vsnprintf(small, sizeof small, format, copy);
        va_end(copy);
        const char* text = small;
        if (written >= static_cast<int>(sizeof small)) {
            large.resize(static_cast<std::size_t>(written) + 1);
            std::vsnprintf(large.data(), large.size(), format, args);
            text = large.data();
        }
        if (written >= 0) {
            const std::size_t length = static_cast<std::size_t>(written);
            logOutput(text, length);
            if (std::fwrite(text, 1, length, stdout) < length) written = -1;
        }
    } else {
        written = std::vfprintf(stdout, format, args);
    }
    va_end(args);
    if (written < 0 || std::fflush(stdout) != 0) endOnLostOutput();
}

void endOnLostOutput() {
    if (logFile) {
        std::fputs(outputLineStart ? "-- standard output is gone: the program ends\n"
                                   : "\n-- standard output is gone: the program ends\n",
                   logFile);
        flushLog();
    }
    // Helper threads may be searching: nothing is torn down, the process
    // simply ends.
    std::_Exit(1);
}

std::string echoText(const std::string& text) {
    if (text.size() <= MAX_ECHO_LENGTH) return text;
    return text.substr(0, MAX_ECHO_LENGTH) + "...";
}

void logInputLine(const char* text, std::size_t length) {
    if (!logFile) return;
    // A GUI on Windows ends its lines with "\r\n"; the log's lines end alike
    // whatever the sender's did.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    if (!outputLineStart) {
        std::fputc('\n', logFile);
        outputLineStart = true;
    }
    std::fputs(">> ", logFile);
    std::fwrite(text, 1, length, logFile);
    std::fputc('\n', logFile);
    flushLog();
}

bool setLogFile(const char* path) {
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
    outputLineStart = true;
    if (path == nullptr || *path == '\0') return true;
    logFile = std::fopen(path, "ab");
    return logFile != nullptr;
}

bool logEnabled() { return logFile != nullptr; }
