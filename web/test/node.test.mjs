// SPDX-License-Identifier: GPL-3.0-or-later
// The WebAssembly engine under Node (web/uci.mjs) and the page's helpers
// that need no browser: info lines, scores, time controls, game endings.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Chess } from 'chess.js';
import { parseInfo, parseOption, scoreText, whiteScore, whiteShare } from '../uci-info.js';
import { LEVELS, clockText, gameOutcome, levelText, levelsFor, parseTimeControl, pvToSan } from '../game.js';
import { checkPrerequisites } from './helpers.mjs';

const WRAPPER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'uci.mjs');

// The engine as a child process, lines collected as they come.
class Engine {
  constructor(args = []) {
    this.process = spawn(process.execPath, [WRAPPER, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.lines = [];
    this.stderr = '';
    this.waiters = [];
    let partial = '';
    this.process.stdout.on('data', (data) => {
      partial += data;
      let i;
      while ((i = partial.indexOf('\n')) >= 0) {
        const line = partial.slice(0, i);
        partial = partial.slice(i + 1);
        this.lines.push(line);
        for (const w of this.waiters.slice()) {
          if (w.test(line)) {
            this.waiters.splice(this.waiters.indexOf(w), 1);
            w.resolve(line);
          }
        }
      }
    });
    this.process.stderr.on('data', (data) => { this.stderr += data; });
    this.exited = new Promise((resolve) => this.process.on('exit', (code) => resolve(code)));
  }

  send(text) { this.process.stdin.write(text + '\n'); }

  waitFor(test, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no line matching ${test} within ${timeoutMs} ms; got:\n` +
        this.lines.slice(-10).join('\n') + '\n' + this.stderr)), timeoutMs);
      this.waiters.push({ test: (l) => test.test(l), resolve: (l) => { clearTimeout(timer); resolve(l); } });
    });
  }
}

describe('node web/uci.mjs', () => {
  checkPrerequisites();

  test('uci lists the options with the browser build\'s hash limit; quit ends with status 0', async () => {
    const engine = new Engine();
    engine.send('uci');
    await engine.waitFor(/^uciok$/);
    assert.ok(engine.lines.some((l) => /^id name Valcor/.test(l)));
    assert.ok(engine.lines.includes('option name Hash type spin default 32 min 4 max 256'), engine.lines.join('\n'));
    engine.send('setoption name Hash value 100000');
    engine.send('isready');
    await engine.waitFor(/^readyok$/);
    engine.send('quit');
    assert.equal(await engine.exited, 0);
    assert.equal(engine.stderr, '');
  });

  test('isready and stop are answered during an infinite search', async (t) => {
    const engine = new Engine();
    engine.send('position startpos moves e2e4 e7e5 g1f3');
    engine.send('go infinite');
    await engine.waitFor(/^info depth 7 seldepth/, 30000);
    const latencies = [];
    for (let i = 0; i < 3; i++) {
      const sent = performance.now();
      engine.send('isready');
      await engine.waitFor(/^readyok$/, 2000);
      latencies.push(performance.now() - sent);
    }
    assert.ok(!engine.lines.some((l) => l.startsWith('bestmove')), 'still searching');
    const sent = performance.now();
    engine.send('stop');
    const best = await engine.waitFor(/^bestmove /, 2000);
    latencies.push(performance.now() - sent);
    t.diagnostic(`readyok after ${latencies.slice(0, 3).map((x) => x.toFixed(0)).join(', ')} ms; ` +
      `bestmove after stop ${latencies[3].toFixed(0)} ms`);
    const move = best.split(' ')[1];
    const chess = new Chess();
    for (const m of ['e4', 'e5', 'Nf3']) chess.move(m);
    assert.doesNotThrow(() => chess.move({ from: move.slice(0, 2), to: move.slice(2, 4), promotion: move[4] }));
    engine.send('quit');
    assert.equal(await engine.exited, 0);
  });

  test('a piped script runs every search before its quit, and end of input ends the program', async () => {
    const engine = new Engine();
    engine.process.stdin.end('uci\nposition startpos\ngo depth 6\nposition startpos moves d2d4\ngo nodes 5000\nquit\n');
    assert.equal(await engine.exited, 0);
    assert.equal(engine.lines.filter((l) => l.startsWith('bestmove ')).length, 2, engine.lines.join('\n'));

    const idle = new Engine();
    idle.process.stdin.end('isready\n');
    assert.equal(await idle.exited, 0);
    assert.deepEqual(idle.lines, ['readyok']);
  });

  test('a long answer reaches a pipe whole before the program ends', async () => {
    // More than the pipe and the reader's buffer hold: the rest waits in
    // Node's queue while nobody reads.
    // An unknown word per line: an answer of some 2 MB in short lines.
    const count = 100000;
    const engine = new Engine();
    engine.process.stdout.pause();
    engine.process.stdin.end(`${'x\n'.repeat(count)}isready\n`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    engine.process.stdout.resume();
    assert.equal(await engine.exited, 0);
    assert.equal(engine.lines.length, count + 1);
    assert.ok(engine.lines.slice(0, count).every((l) => l === 'info string token <x>'), 'every line whole');
    assert.equal(engine.lines[count], 'readyok');
  });

  test('the command-line modes: perft counts and the bench format', () => {
    const run = (...args) => spawnSync(process.execPath, [WRAPPER, ...args], { encoding: 'utf8', timeout: 60000 });
    const cases = [
      [['perft', '4'], 197281],
      [['perft', '3', 'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1'], 97862],
      [['perft', '4', '8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1'], 43238],
    ];
    for (const [args, nodes] of cases) {
      const result = run(...args);
      assert.equal(result.status, 0, result.stderr);
      assert.match(result.stdout, new RegExp(`^Nodes searched: ${nodes}$`, 'm'), args.join(' '));
    }
    const bench = run('bench', '4');
    assert.equal(bench.status, 0, bench.stderr);
    assert.match(bench.stdout, /\nNodes searched {2}: (\d+)\nNodes\/second {4}: (\d+)\n\1 nodes \2 nps\n$/);
    const refused = run('perft', '2', 'not a fen');
    assert.equal(refused.status, 2);
  });
});

describe('info lines', () => {
  const cases = [
    ['the field order of the first releases',
      'info depth 7 seldepth 10 pv b1c3 b8c6 g1f3  score cp 18 nodes 9516 nps 76128 hashfull 0 time 125',
      { depth: 7, seldepth: 10, multipv: 1, pv: ['b1c3', 'b8c6', 'g1f3'], score: { cp: 18 }, nodes: 9516, nps: 76128 }],
    ['the conventional order, a second line',
      'info depth 12 seldepth 18 multipv 2 score cp -35 nodes 123456 nps 2000000 hashfull 17 time 61 pv e7e5 g1f3',
      { depth: 12, multipv: 2, score: { cp: -35 }, pv: ['e7e5', 'g1f3'], hashfull: 17, time: 61 }],
    ['a mate against the side to move, a promotion in the pv',
      'info depth 9 score mate -3 nodes 100 pv a2a1q b1a1', { score: { mate: -3 }, pv: ['a2a1q', 'b1a1'] }],
    ['a bound', 'info depth 10 score cp 50 lowerbound nodes 9 pv e2e4', { score: { cp: 50, bound: 'lowerbound' } }],
    ['the bare announcement of an iteration', 'info depth 6 ', { depth: 6, multipv: 1 }],
    ['a current move', 'info depth 6 currmove e2e4 currmovenumber 1', { depth: 6, pv: undefined }],
    ['a string', 'info string Hash of 64 MB could not be allocated', { string: 'Hash of 64 MB could not be allocated' }],
  ];
  for (const [name, line, expected] of cases) {
    test(name, () => {
      const info = parseInfo(line);
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(info[key], value, key);
    });
  }

  test('other lines are not info lines', () => {
    for (const line of ['bestmove e2e4', 'readyok', 'information depth 3', '']) assert.equal(parseInfo(line), null);
  });

  test('options', () => {
    assert.deepEqual(parseOption('option name Hash type spin default 32 min 4 max 256'),
      { name: 'Hash', type: 'spin', default: '32', min: 4, max: 256 });
    assert.deepEqual(parseOption('option name Clear Hash type button'), { name: 'Clear Hash', type: 'button' });
    assert.deepEqual(parseOption('option name MultiPV type spin default 1 min 1 max 256').max, 256);
    assert.equal(parseOption('id name Valcor'), null);
  });

  test('scores seen from white, as text and as the bar\'s share', () => {
    const rows = [
      [{ cp: 35 }, 'w', '+0.35'], [{ cp: 35 }, 'b', '-0.35'], [{ cp: 0 }, 'b', '0.00'],
      [{ mate: 2 }, 'w', '#2'], [{ mate: 2 }, 'b', '#-2'], [{ mate: -1 }, 'b', '#1'],
    ];
    for (const [score, side, text] of rows) assert.equal(scoreText(whiteScore(score, side)), text);
    assert.equal(whiteShare({ mate: 3 }), 1);
    assert.equal(whiteShare({ mate: -3 }), 0);
    assert.equal(whiteShare({ cp: 0 }), 0.5);
    assert.ok(whiteShare({ cp: 300 }) > 0.7 && whiteShare({ cp: -300 }) < 0.3);
    assert.equal(whiteShare(null), 0.5);
  });
});

describe('game helpers', () => {
  test('time controls', () => {
    const rows = [
      ['3+2', { baseMs: 180000, incMs: 2000 }], ['1', { baseMs: 60000, incMs: 0 }],
      [' 0.5 + 0.1 ', { baseMs: 30000, incMs: 100 }], ['0+1', null], ['3+', null], ['abc', null], ['', null],
      ['-1+2', null], ['500+0', null],
    ];
    for (const [text, expected] of rows) assert.deepEqual(parseTimeControl(text), expected, text);
  });

  test('clock texts', () => {
    const rows = [[185000, '3:05'], [60000, '1:00'], [10000, '0:10'], [9999, '9.9'], [50, '0.0'], [-20, '0.0'],
      [3723000, '1:02:03']];
    for (const [ms, text] of rows) assert.equal(clockText(ms), text, String(ms));
  });

  test('game endings', () => {
    const afterMoves = (moves, fen) => {
      const chess = new Chess(fen);
      for (const m of moves) chess.move(m);
      return chess;
    };
    const rows = [
      [afterMoves(['f3', 'e5', 'g4', 'Qh4#']), { result: '0-1', reason: 'checkmate' }],
      [afterMoves(['Qh8#'], '1k6/8/1K6/8/8/8/8/Q7 w - - 0 1'), { result: '1-0', reason: 'checkmate' }],
      [afterMoves([], 'k7/2Q5/1K6/8/8/8/8/8 b - - 0 1'), { result: '1/2-1/2', reason: 'stalemate' }],
      [afterMoves(['Kxb2'], 'k7/8/8/8/8/8/1n6/K7 w - - 0 1'), { result: '1/2-1/2', reason: 'insufficient material' }],
      [afterMoves(['Nf3', 'Nf6', 'Ng1', 'Ng8', 'Nf3', 'Nf6', 'Ng1', 'Ng8']),
        { result: '1/2-1/2', reason: 'threefold repetition' }],
      [afterMoves(['Rh2'], 'k7/8/8/8/8/8/1r6/K6R w - - 99 80'), { result: '1/2-1/2', reason: 'fifty-move rule' }],
      [afterMoves(['e4']), null],
    ];
    for (const [chess, expected] of rows) assert.deepEqual(gameOutcome(chess), expected, chess.fen());
  });

  test('play levels: those within the engine\'s UCI_Elo range and full strength, weakest first', () => {
    const full = LEVELS.at(-1);
    assert.equal(full.elo, null);
    const rows = [
      [null, [full]],
      [{ min: 550, max: 2000 }, LEVELS],
      [{ min: 1000, max: 1500 }, LEVELS.filter((l) => l.elo === null || (l.elo >= 1000 && l.elo < 1500))],
    ];
    for (const [option, expected] of rows) assert.deepEqual(levelsFor(option), expected, JSON.stringify(option));
    const elos = LEVELS.slice(0, -1).map((l) => l.elo);
    assert.deepEqual(elos, [...elos].sort((a, b) => a - b));
    assert.equal(levelText({ name: 'Casual', elo: 1000 }), 'Casual (UCI_Elo 1000)');
    assert.equal(levelText(full), 'Full strength');
  });

  test('pv text', () => {
    const start = new Chess().fen();
    assert.equal(pvToSan(start, ['e2e4', 'e7e5', 'g1f3']), '1. e4 e5 2. Nf3');
    assert.equal(pvToSan('4k3/P7/8/8/8/8/8/4K3 b - - 0 40', ['e8d7', 'a7a8q']), '40... Kd7 41. a8=Q');
    assert.equal(pvToSan(start, ['e2e4', 'e2e4', 'd7d5']), '1. e4 (?)');
  });
});
