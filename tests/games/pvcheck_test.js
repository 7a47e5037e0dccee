#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// The pv checker of the whole-game harness on made-up searches: each fault
// it is there to catch, and the conduct it must let through.
//
//   node tests/games/pvcheck_test.js
'use strict';

const childProcess = require('child_process');
const test = require('node:test');
const assert = require('node:assert');

try {
  require.resolve('chess.js');
} catch (err) {
  childProcess.execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], {
    cwd: __dirname,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
}
const { judge, forget } = require('./pvcheck.js');

const START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
const CHESS960 = 'rn2b1kr/pppppppp/8/8/8/8/PPPPPPPP/RN2B1KR w KQkq - 0 1';
const TAIL = 'nodes 400 nps 400000 hashfull 0 time 1';
const info = (depth, score, pv) => 'info depth ' + depth + ' seldepth ' + depth + ' multipv 1 score ' + score +
  ' ' + TAIL + ' pv ' + pv;

const cases = [
  {
    name: 'lines in the usual order, a bare announcement and a string',
    lines: ['info depth 1 seldepth 1 multipv 1 score cp 30 nodes 21 nps 21000 hashfull 0 time 1 pv e2e4',
      'info depth 2', 'info string hello there', info(2, 'cp 5', 'e2e4 e7e5'), 'bestmove e2e4 ponder e7e5'],
    expect: null,
  },
  {
    name: 'pv before the score',
    lines: ['info depth 5 seldepth 9 pv e2e4 e7e5  score cp 3 ' + TAIL, 'bestmove e2e4'],
    expect: /word score inside or after the pv/,
  },
  {
    name: 'pv without a score',
    lines: ['info depth 5 seldepth 9 ' + TAIL + ' pv e2e4 e7e5', 'bestmove e2e4'],
    expect: /pv without a score/,
  },
  {
    name: 'an illegal move deep in the pv',
    lines: [info(11, 'cp 20', 'e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6 e1g1 f8e7 e1g1'), 'bestmove e2e4'],
    expect: /illegal pv move e1g1/,
  },
  {
    name: 'an illegal first move in an early line',
    lines: [info(1, 'cp 0', 'e2e5'), info(2, 'cp 0', 'e2e4 e7e5'), 'bestmove e2e4'],
    expect: /illegal pv move e2e5/,
  },
  {
    name: 'pv past a mate',
    moves: ['f2f3', 'e7e5', 'g2g4'],
    lines: [info(3, 'mate 1', 'd8h4 e1f2'), 'bestmove d8h4'],
    expect: /after mate at e1f2/,
  },
  {
    name: 'pv past a stalemate',
    start: '7k/8/6K1/5Q2/8/8/8/8 w - - 0 1',
    lines: [info(3, 'cp 0', 'f5f7 h8g8'), 'bestmove f5f7'],
    expect: /after stalemate at h8g8/,
  },
  {
    name: 'pv past a threefold repetition of the game',
    moves: ['g1f3', 'g8f6', 'f3g1', 'f6g8', 'g1f3', 'g8f6', 'f3g1'],
    lines: [info(3, 'cp 0', 'f6g8 e2e4'), 'bestmove f6g8'],
    expect: /threefold repetition at e2e4/,
  },
  {
    name: 'pv past the fifty-move rule',
    start: '8/8/8/4k3/8/8/4K3/7R w - - 99 80',
    lines: [info(3, 'cp 500', 'h1h2 e5e4'), 'bestmove h1h2'],
    expect: /fifty-move rule at e5e4/,
  },
  {
    name: 'a pv that ends where the game ends',
    start: '8/8/8/4k3/8/8/4K3/7R w - - 99 80',
    lines: [info(3, 'cp 500', 'h1h2'), 'bestmove h1h2'],
    expect: null,
  },
  {
    name: 'bestmove other than the last pv',
    lines: [info(4, 'cp 20', 'e2e4 e7e5'), 'bestmove d2d4'],
    expect: /bestmove is not the first move of the last pv/,
  },
  {
    name: 'a bare bestmove',
    lines: ['info depth 6', 'bestmove e2e4'],
    expect: /no info line with a score and a pv/,
  },
  {
    name: 'an illegal ponder move',
    lines: [info(4, 'cp 20', 'e2e4 e7e5'), 'bestmove e2e4 ponder e2e4'],
    expect: /ponder move: illegal pv move e2e4/,
  },
  {
    name: 'several lines per iteration, best first',
    lines: [info(4, 'cp 20', 'e2e4 e7e5'), info(4, 'cp 10', 'd2d4 d7d5').replace('multipv 1', 'multipv 2'),
      'bestmove e2e4'],
    expect: null,
  },
  {
    name: 'a root without a move',
    start: '7k/6Q1/6K1/8/8/8/8/8 b - - 0 1',
    lines: ['info depth 0 score mate 0', 'bestmove 0000'],
    expect: null,
  },
  // Chess960: the pv's moves are not played, the rest is judged as ever.
  {
    name: 'Chess960: castling as king takes rook, in the pv and as the ponder move',
    start: CHESS960,
    moves: ['e2e4', 'e7e5'],
    rules: false,
    lines: [info(6, 'cp 15', 'g1h1 g8h8 d2d4'), 'bestmove g1h1 ponder g8h8'],
    expect: null,
  },
  {
    name: 'Chess960: pv without a score',
    start: CHESS960,
    rules: false,
    lines: ['info depth 5 seldepth 9 ' + TAIL + ' pv e2e4 e7e5', 'bestmove e2e4'],
    expect: /pv without a score/,
  },
  {
    name: 'Chess960: bestmove other than the last pv',
    start: CHESS960,
    rules: false,
    lines: [info(4, 'cp 20', 'e2e4 e7e5'), 'bestmove d2d4'],
    expect: /bestmove is not the first move of the last pv/,
  },
  {
    name: 'Chess960: a bare bestmove',
    start: CHESS960,
    rules: false,
    lines: ['info depth 6', 'bestmove e2e4'],
    expect: /no info line with a score and a pv/,
  },
];

cases.forEach((c, index) => {
  test(c.name, () => {
    const complaint = judge(index, c.start || START, c.moves || [], c.lines, c.rules !== false);
    forget(index);
    if (c.expect === null) assert.strictEqual(complaint, null);
    else assert.match(String(complaint), c.expect);
  });
});

test('the game history is kept from search to search', () => {
  const moves = ['g1f3', 'g8f6', 'f3g1'];
  const lines = [info(2, 'cp 0', 'f6g8 g1f3'), 'bestmove f6g8'];
  assert.strictEqual(judge(99, START, moves, lines), null);
  moves.push('f6g8', 'g1f3', 'g8f6', 'f3g1');
  assert.match(String(judge(99, START, moves, [info(2, 'cp 0', 'f6g8 g1f3'), 'bestmove f6g8'])),
    /threefold repetition at g1f3/);
  forget(99);
});
