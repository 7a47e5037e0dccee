#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// The conduct check on made-up engines, one per fault it must catch, and on
// one that behaves: each faulty engine must fail the check at its step.

'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// A small UCI engine in Node whose answers can be spoilt one at a time.
function fakeEngine(fault) {
  const chessJs = require.resolve('chess.js', { paths: [__dirname] });
  return `#!/usr/bin/env node
const { Chess } = require(${JSON.stringify(chessJs)});
const fault = ${JSON.stringify(fault)};
let buffer = '';
let chess = new Chess();
const say = (t) => process.stdout.write(t + '\\n');
function setPosition(line) {
  const words = line.split(/\\s+/);
  const at = words.indexOf('moves');
  const fen = words[1] === 'fen' ? words.slice(2, at < 0 ? undefined : at).join(' ') : undefined;
  chess = new Chess(fen);
  if (at >= 0) for (const m of words.slice(at + 1)) chess.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] });
}
process.stdin.on('data', (chunk) => {
  buffer += chunk;
  let i;
  while ((i = buffer.indexOf('\\n')) >= 0) {
    const line = buffer.slice(0, i).trim();
    buffer = buffer.slice(i + 1);
    if (line === 'uci') { say('id name Fake'); if (fault !== 'no author') say('id author Nobody'); say('uciok'); }
    else if (line === 'isready') say('readyok');
    else if (line.startsWith('position')) setPosition(line);
    else if (line === 'go infinite') continue;
    else if (line.startsWith('go')) {
      const first = chess.moves({ verbose: true })[0];
      const move = fault === 'illegal move' ? 'a1a8' : first.from + first.to + (first.promotion || '');
      const score = fault === 'fractional score' ? 'cp 0.5' : 'cp 12';
      if (fault !== 'no info') say('info depth 1 score ' + score + ' nodes 20 time 1 pv ' + move);
      if (fault === 'late') setTimeout(() => say('bestmove ' + move), 1500);
      else say('bestmove ' + move);
    } else if (line === 'stop') say('bestmove g1f3');
    else if (line === 'quit') process.exit(fault === 'bad exit' ? 3 : 0);
  }
});
`;
}

const cases = [
  { fault: null, passes: true },
  { fault: 'no author', passes: false, step: 'step 1 failed' },
  { fault: 'fractional score', passes: false, step: 'score is followed by "cp 0.5"' },
  { fault: 'illegal move', passes: false, step: 'is not legal' },
  { fault: 'no info', passes: false, step: 'no info line' },
  { fault: 'late', passes: false, step: 'no answer within' },
  { fault: 'bad exit', passes: false, step: 'ended with status 3' },
];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'valcor-conduct-'));
let failures = 0;
for (const c of cases) {
  const program = path.join(dir, 'engine-' + String(c.fault).replace(/\W/g, '-'));
  fs.writeFileSync(program, fakeEngine(c.fault), { mode: 0o755 });
  const run = childProcess.spawnSync(process.execPath, [path.join(__dirname, 'conduct.js'), '--engine', program],
    { encoding: 'utf8' });
  const passed = run.status === 0;
  const ok = passed === c.passes && (c.passes || run.stdout.includes(c.step));
  if (!ok) {
    failures++;
    process.stdout.write('conduct_test: ' + (c.fault || 'a sound engine') + ': wanted ' +
      (c.passes ? 'a pass' : 'a failure naming "' + c.step + '"') + ', got:\n' + run.stdout + run.stderr + '\n');
  }
}
fs.rmSync(dir, { recursive: true, force: true });
process.stdout.write('conduct_test: ' + (cases.length - failures) + ' of ' + cases.length + ' cases as expected\n');
process.exit(failures ? 1 : 0);
