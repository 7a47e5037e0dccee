// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input of the WebAssembly build. There is no file descriptor to
// poll: the lines come from a queue that JavaScript fills (web/wasm-pre.js),
// and waiting for them means handing the thread back to the event loop,
// which Asyncify makes possible from inside the search. Everything else of
// InputReader is the native code, so the engine reads, scans and runs its
// input exactly as it does from a pipe.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <cstddef>

#include "input.h"

namespace {

// How long a search runs between two turns of the event loop: short enough
// that "stop" and "isready" are answered at once, long enough that the
// unwinding and rewinding of the search's stack costs little.
constexpr double YIELD_INTERVAL_MS = 10.0;

double lastYield = 0.0;

// Suspends the engine until JavaScript has had its turn (timeoutMs 0) or
// input has arrived (timeoutMs -1).
EM_ASYNC_JS(void, waitForInput, (int timeoutMs), { await Module.waitInput(timeoutMs); });

// Queued bytes into the engine's memory: the count, -1 at end of input.
EM_JS(int, takeInput, (char* address, int capacity), { return Module.takeInput(address, capacity); });

}  // namespace

bool InputReader::fill(int timeoutMs) {
    if (endOfInput) return false;
    const std::size_t room = openRoom();
    const std::size_t old = buffer.size() - room;
    const int capacity = room > (1u << 30) ? (1 << 30) : static_cast<int>(room);
    int n = takeInput(&buffer[old], capacity);
    const double now = emscripten_get_now();
    if (n == 0 && (timeoutMs != 0 || now - lastYield >= YIELD_INTERVAL_MS)) {
        waitForInput(timeoutMs);
        lastYield = emscripten_get_now();
        n = takeInput(&buffer[old], capacity);
    }
    if (n < 0) {
        buffer.resize(old);
        endOfInput = true;
        return false;
    }
    buffer.resize(old + static_cast<std::size_t>(n));
    return true;
}

#endif  // __EMSCRIPTEN__
