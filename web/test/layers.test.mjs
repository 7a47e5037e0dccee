// SPDX-License-Identifier: GPL-3.0-or-later
// The page's modules form layers that only look down: every import of a
// module names a module of a lower layer, so no two modules import each
// other, directly or round a circle. A new module gets its layer here.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const WEB = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');

// Lowest first; app.js's header draws the page's upper part.
const LAYERS = [
  ['ask', 'boardkeys', 'dom', 'engine-worker', 'library', 'movetree', 'openings', 'pgnheaders', 'review', 'sound',
    'uci-info', 'wasm-pre'],
  ['engine', 'game', 'reviewpool', 'share', 'state'],
  ['boardview', 'enginestatus', 'movelist', 'reviewview', 'search'],
  ['analysis'],
  ['moves'],
  ['reviewpanel'],
  ['gamefiles'],
  ['play'],
  ['modes'],
  ['app'],
];
const layerOf = new Map(LAYERS.flatMap((names, k) => names.map((name) => [name, k])));

// The page modules a module imports (static imports and dynamic ones).
function importsOf(name) {
  const source = fs.readFileSync(path.join(WEB, `${name}.js`), 'utf8');
  return [...source.matchAll(/(?:from|import\s*\(?)\s*['"]\.\/([\w-]+)\.js['"]/g)].map((m) => m[1]);
}

test('every page module has a layer, and imports only from lower ones', () => {
  const modules = fs.readdirSync(WEB).filter((f) => f.endsWith('.js')).map((f) => f.slice(0, -3)).sort();
  assert.deepEqual(modules.filter((m) => !layerOf.has(m)), [], 'modules without a layer');
  const wrong = [];
  for (const name of modules) {
    for (const imported of importsOf(name)) {
      if (!layerOf.has(imported) || layerOf.get(imported) >= layerOf.get(name)) wrong.push(`${name} -> ${imported}`);
    }
  }
  assert.deepEqual(wrong, []);
});
