#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// The WebAssembly engine as a UCI program: standard input goes to the
// engine's input queue, its output lines to standard output.
//
//   node web/uci.mjs               UCI on standard input and output
//   node web/uci.mjs bench [D]     like "valcor bench [D]"
//
// Every word after the script is handed to the engine's command line, as
// for the native program. VALCOR_WASM_DIR names another folder holding
// valcor.js and valcor.wasm (default: build-wasm next to web/).

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.VALCOR_WASM_DIR || path.join(here, '..', 'build-wasm'));
const scriptPath = path.join(buildDir, 'valcor.js');
const wasmPath = path.join(buildDir, 'valcor.wasm');

if (!fs.existsSync(scriptPath) || !fs.existsSync(wasmPath)) {
  process.stderr.write(`uci.mjs: no engine in ${buildDir} (build it with "make wasm")\n`);
  process.exit(2);
}

const createValcor = createRequire(import.meta.url)(scriptPath);
const args = process.argv.slice(2);

const engine = {
  arguments: args,
  // Handed over directly: Node's fetch cannot read a file path.
  wasmBinary: fs.readFileSync(wasmPath),
  print: (line) => process.stdout.write(line + '\n'),
  printErr: (line) => process.stderr.write(line + '\n'),
  onAbort: (what) => {
    process.stderr.write(`uci.mjs: the engine aborted: ${what}\n`);
    process.exit(134);
  },
};

// Called synchronously, the factory has set up the input queue on the object
// before it returns, so nothing typed while the module compiles is lost.
const ready = createValcor(engine);

// The command-line modes (bench, perft, eval) read no input.
if (args.length === 0) {
  process.stdin.on('data', (chunk) => engine.postBytes(new Uint8Array(chunk)));
  process.stdin.on('end', () => engine.endInput());
  process.stdin.on('error', () => engine.endInput());
}
// A reader that went away must not bring the program down mid-line.
process.stdout.on('error', () => process.exit(0));

// Output to a full pipe waits in Node's queue: the program ends once all of
// it is out.
const finish = (status) => process.stdout.write('', () => process.exit(status));

ready.then((module) => module.runMain(args)).then(finish, (err) => {
  process.stderr.write(`uci.mjs: the engine failed to load: ${err && err.message ? err.message : err}\n`);
  process.exit(1);
});
