// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's thread: loads the WebAssembly engine and passes UCI lines
// both ways. Messages in: {type: "line", line}. Messages out:
// {type: "progress", loaded, total}, {type: "ready"}, {type: "line", line},
// {type: "error", message}, {type: "exit", status}.
//
// The folder holding valcor.js and valcor.wasm comes from the worker URL's
// "engine" parameter (default ../build-wasm/).
'use strict';

const params = new URL(self.location.href).searchParams;
const engineBase = new URL(params.get('engine') || '../build-wasm/', self.location.href);

let engine = null;       // the module, once its input queue exists
const early = [];        // lines that came before it

self.onmessage = (event) => {
  const message = event.data;
  if (message.type !== 'line') return;
  if (engine) engine.postLine(message.line);
  else early.push(message.line);
};

async function fetchWithProgress(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.pathname}: HTTP ${response.status}`);
  const total = Number(response.headers.get('Content-Length')) || 0;
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const chunks = [];
  let loaded = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    loaded += value.length;
    self.postMessage({ type: 'progress', loaded, total });
  }
  const bytes = new Uint8Array(loaded);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

async function start() {
  self.postMessage({ type: 'progress', loaded: 0, total: 0 });
  const binary = await fetchWithProgress(new URL('valcor.wasm', engineBase));
  try {
    importScripts(new URL('valcor.js', engineBase).href);
  } catch (err) {
    throw new Error(`valcor.js could not be loaded from ${engineBase.pathname}`);
  }
  const module = {
    wasmBinary: binary,
    print: (line) => self.postMessage({ type: 'line', line }),
    printErr: (line) => self.postMessage({ type: 'stderr', line }),
    onAbort: (what) => self.postMessage({ type: 'error', message: `the engine stopped: ${what}` }),
  };
  const ready = self.createValcor(module);
  engine = module;
  for (const line of early.splice(0)) module.postLine(line);
  await ready;
  self.postMessage({ type: 'ready' });
  const status = await module.runMain([]);
  self.postMessage({ type: 'exit', status });
}

start().catch((err) => self.postMessage({ type: 'error', message: String((err && err.message) || err) }));
