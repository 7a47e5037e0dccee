// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, read without stdio so that a search can look at it without
// blocking.
#include "input.h"

#include <cstring>

#include "io.h"
#include "platform.h"
#include "text.h"

InputReader::InputReader(int fileDescriptor)
    : fd(fileDescriptor), consumed(0), scanned(0), lineSearch(0), endOfInput(false),
      queuedAhead(false) {
    // Room enough that reading during a search does not need to grow it.
    buffer.reserve(1 << 18);
}

// The WebAssembly build reads a queue filled by JavaScript (wasm_input.cpp).
std::size_t InputReader::openRoom() {
    const std::size_t old = buffer.size();
    std::size_t room = buffer.capacity() - old;
    if (room < 4096) {
        buffer.reserve(buffer.capacity() * 2);
        room = buffer.capacity() - old;
    }
    buffer.resize(old + room);
    return room;
}

#ifndef __EMSCRIPTEN__
bool InputReader::fill(int timeoutMs) {
    if (endOfInput) return false;
    // Read into a chunk of the stack: a poll that finds nothing then costs
    // the buffer nothing.
    char chunk[1 << 15];
    const long long n = readInput(fd, chunk, sizeof(chunk), timeoutMs);
    // A search must not run on for nobody.
    if (n == INPUT_OUTPUT_LOST) endOnLostOutput();
    if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
    if (n < 0) endOfInput = true;
    return n >= 0;
}
#endif

bool InputReader::readLine(std::string& line) {
    for (;;) {
        std::size_t from = lineSearch > consumed ? lineSearch : consumed;
        std::size_t newline = buffer.find('\n', from);
        if (newline != std::string::npos) {
            line.assign(buffer, consumed, newline - consumed);
            consumed = newline + 1;
            lineSearch = consumed;
            // Let the handed-out part go once it outweighs the rest.
            if (consumed >= (1u << 16) && consumed * 2 >= buffer.size()) {
                buffer.erase(0, consumed);
                consumed = 0;
                lineSearch = 0;
                scanned = 0;
            }
            return true;
        }
        lineSearch = buffer.size();
        if (endOfInput) {
            if (consumed < buffer.size()) {
                line.assign(buffer, consumed, std::string::npos);
                consumed = buffer.size();
                lineSearch = consumed;
                return true;
            }
            return false;
        }
        fill(-1);
    }
}

void InputReader::scanForCommands(SearchEngine& engine) {
    std::size_t pos = scanned;
    while (pos < buffer.size()) {
        std::size_t newline = buffer.find('\n', pos);
        if (newline == std::string::npos && !endOfInput) break;  // the rest has not arrived
        std::size_t end = newline == std::string::npos ? buffer.size() : newline;
        std::size_t next = newline == std::string::npos ? buffer.size() : newline + 1;
        std::size_t first = pos, last = end;
        while (first < last && isBlank(buffer[first])) ++first;
        while (last > first && isBlank(buffer[last - 1])) --last;
        const char* word = buffer.data() + first;
        const std::size_t length = last - first;
        enum { QUEUE, STOP, ISREADY, QUIT, PONDERHIT } action = QUEUE;
        if (length == 4 && std::memcmp(word, "stop", 4) == 0) action = STOP;
        else if (length == 7 && std::memcmp(word, "isready", 7) == 0) action = ISREADY;
        else if (length == 4 && std::memcmp(word, "quit", 4) == 0) action = QUIT;
        else if (length == 9 && std::memcmp(word, "ponderhit", 9) == 0) action = PONDERHIT;
        // A "quit" behind queued commands belongs after them, as long as the
        // search ends by itself: a script of several searches ending in
        // "quit" runs them all.
        if (action == QUIT && queuedAhead && !engine.waitsForStop()) action = QUEUE;
        if (action == QUEUE) {
            if (length > 0) queuedAhead = true;
            pos = next;
            continue;
        }
        logInputLine(buffer.data() + pos, end - pos);
        buffer.erase(pos, next - pos);
        switch (action) {
        case STOP: engine.requestStop(); break;
        case ISREADY: sendText("readyok\n"); break;
        case QUIT: engine.requestQuit(); break;
        case PONDERHIT: engine.ponderHit(); break;
        default: break;
        }
        // What follows the end of the search is the command loop's, in order.
        if (engine.stopRequested()) break;
    }
    scanned = pos;
    lineSearch = consumed;
}

void InputReader::listen(SearchEngine& engine, bool wait) {
    if (engine.stopRequested()) return;
    scanForCommands(engine);
    if (fill(0)) scanForCommands(engine);
    while (wait && engine.waitsForStop() && !engine.stopRequested() && !endOfInput) {
        fill(-1);
        scanForCommands(engine);
    }
    // With nobody left to say "stop", an endless search would never answer.
    if (endOfInput && engine.waitsForStop() && !engine.stopRequested()) {
        scanForCommands(engine);
        if (!engine.stopRequested()) engine.requestQuit();
    }
}

