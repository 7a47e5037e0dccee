// SPDX-License-Identifier: GPL-3.0-or-later
// Linked in front of the WebAssembly engine (em++ --pre-js): the engine's
// standard input. JavaScript posts text with Module.postLine or
// Module.postBytes; it only waits in the queue until the engine's own command
// loop, or the poll of a running search, takes it (src/wasm_input.cpp).
// Nothing posted here runs from a JavaScript callback: a command executed
// while the search is suspended would find the search's state half made.

Module.inputChunks = [];    // Uint8Array pieces, oldest first
Module.inputOffset = 0;     // bytes of inputChunks[0] already taken
Module.inputEnded = false;
Module.inputWaiter = null;  // resolves the engine's wait for input

Module.wakeInput = function () {
  const wake = Module.inputWaiter;
  Module.inputWaiter = null;
  if (wake) wake();
};

Module.postBytes = function (bytes) {
  if (Module.inputEnded || bytes.length === 0) return;
  Module.inputChunks.push(bytes);
  Module.wakeInput();
};

Module.postLine = function (text) {
  Module.postBytes(new TextEncoder().encode(text + '\n'));
};

// No more input: the engine reads what is queued and then sees end of input.
Module.endInput = function () {
  Module.inputEnded = true;
  Module.wakeInput();
};

// Copies up to capacity queued bytes to the engine's memory at address;
// the count, 0 when nothing waits, -1 once input has ended and all is taken.
Module.takeInput = function (address, capacity) {
  let taken = 0;
  while (taken < capacity && Module.inputChunks.length > 0) {
    const chunk = Module.inputChunks[0];
    const n = Math.min(capacity - taken, chunk.length - Module.inputOffset);
    HEAPU8.set(chunk.subarray(Module.inputOffset, Module.inputOffset + n), address + taken);
    taken += n;
    Module.inputOffset += n;
    if (Module.inputOffset === chunk.length) {
      Module.inputChunks.shift();
      Module.inputOffset = 0;
    }
  }
  if (taken === 0 && Module.inputEnded) return -1;
  return taken;
};

// One turn of the event loop, without the clamping of nested timers: under
// Node a setImmediate runs after pending input events, in a browser or a
// worker a message to oneself runs after messages already queued.
Module.nextTurn = (function () {
  if (typeof setImmediate === 'function') return (resume) => setImmediate(resume);
  if (typeof MessageChannel === 'function') {
    const channel = new MessageChannel();
    const waiting = [];
    channel.port1.onmessage = () => waiting.shift()();
    return (resume) => {
      waiting.push(resume);
      channel.port2.postMessage(0);
    };
  }
  return (resume) => setTimeout(resume, 0);
})();

// The engine waits: with timeoutMs 0 for one turn of the event loop, so that
// posted lines can arrive; otherwise until something is queued or input ends
// (or, for a positive timeoutMs, that many milliseconds pass).
Module.waitInput = function (timeoutMs) {
  return new Promise((resolve) => {
    if (timeoutMs === 0) {
      Module.nextTurn(resolve);
    } else if (Module.inputChunks.length > 0 || Module.inputEnded) {
      resolve();
    } else {
      Module.inputWaiter = resolve;
      if (timeoutMs > 0) setTimeout(Module.wakeInput, timeoutMs);
    }
  });
};

// Runs the engine's main with the words of a command line (["bench"] for
// "valcor bench"); the promise settles with its exit status once main has
// returned. main is started through ccall's async mode because it spends
// its life suspended in waits for input: a plain call returns at the first
// suspension and nobody would hear of the real end.
Module.runMain = function (words) {
  const all = ['valcor'].concat(words || []);
  const argv = Module._malloc(4 * (all.length + 1));
  all.forEach((word, i) => { HEAP32[(argv >> 2) + i] = allocateUTF8(word); });
  HEAP32[(argv >> 2) + all.length] = 0;
  return Module.ccall('main', 'number', ['number', 'number'], [all.length, argv], { async: true });
};
