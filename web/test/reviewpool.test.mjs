// SPDX-License-Identifier: GPL-3.0-or-later
// Under Node, with scripted engines: how a review judges a move inside one
// search of the position before it, searches a seeming mistake again
// deeper, and shares a game's positions among several engines in runs of
// consecutive positions.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  RECHECK_PLIES, judgePosition, reviewEngineCount, reviewGame, splitRuns, stealRun,
} from '../reviewpool.js';

// An engine whose every search answers from script(position, depth, only):
// {score, pv} in the side to move's view. It records the go commands, and
// which engine searched which position.
class ScriptedEngine {
  constructor(script, log = []) {
    this.script = script;
    this.log = log;
    this.gos = [];
  }

  async go({ moves, go, onInfo }) {
    this.gos.push(go);
    const depth = Number(/depth (\d+)/.exec(go)[1]);
    const only = (/searchmoves (\S+)/.exec(go) || [])[1] || null;
    this.log.push({ engine: this, position: moves.length });
    await new Promise((resolve) => setImmediate(resolve));
    const { score, pv } = this.script(moves.length, depth, only);
    // A bound and another line come first, as a real search's would.
    onInfo({ multipv: 1, depth, score: { ...score, bound: 'lowerbound' }, pv: ['a1a2'] });
    onInfo({ multipv: 2, depth, score: { cp: -999 }, pv: ['h1h2'] });
    onInfo({ multipv: 1, depth, score, pv });
    return { bestmove: pv[0] };
  }

  async stop() {}
}

describe('judging a move in the search of the position before it', () => {
  const base = { startFen: null, moves: ['e2e4'], depth: 10, ms: 500 };

  test('the best move costs nothing, with one search', async () => {
    const engine = new ScriptedEngine(() => ({ score: { cp: 30 }, pv: ['e7e5', 'g1f3'] }));
    const entry = await judgePosition(engine, { ...base, played: 'e7e5' });
    assert.equal(entry.drop, 0);
    assert.deepEqual(engine.gos, ['go depth 10 movetime 500']);
    assert.deepEqual(entry.pv, ['e7e5', 'g1f3']);
    assert.deepEqual(entry.score, { cp: 30 });
  });

  test('another move is searched alone at the same depth; a small drop needs no second look', async () => {
    const engine = new ScriptedEngine((_, d, only) => (only ? { score: { cp: 20 }, pv: ['c7c5'] } : { score: { cp: 30 }, pv: ['e7e5'] }));
    const entry = await judgePosition(engine, { ...base, played: 'c7c5' });
    assert.deepEqual(engine.gos, ['go depth 10 movetime 500', 'go depth 10 movetime 500 searchmoves c7c5']);
    assert.ok(entry.drop > 0 && entry.drop < 0.1, String(entry.drop));
    assert.deepEqual(entry.playedScore, { cp: 20 });
    assert.equal(entry.rechecked, false);
  });

  test('a seeming mistake is searched again deeper while the loss holds, and the deepest verdict stands', async () => {
    // The best line scores +0.40 at every depth; the played move's score at
    // depths 10, 14 and 18. A drop of 0.10 earns a look four plies deeper
    // with twice the time, a drop still of 0.20 there one eight plies deeper
    // with four times the time; each look replaces the one before.
    const cases = [
      // name, played move's score by depth, searches made, the verdict
      ['a sacrifice that works at depth 14', [-300, 40], 2, (d) => d === 0],
      ['an inaccuracy at depth 14 gets no third look', [-300, 0], 2, (d) => d >= 0.1 && d < 0.2],
      ['a mistake at depth 14 the third look clears', [-300, -100, 30], 3, (d) => d < 0.1],
      ['a real blunder, found at every depth', [-300, -300, -300], 3, (d) => d > 0.3],
    ];
    for (const [name, played, looks, verdict] of cases) {
      const byDepth = { 10: played[0], 14: played[1], 18: played[2] };
      const engine = new ScriptedEngine((_, d, only) => (only ? { score: { cp: byDepth[d] }, pv: ['f1c4'] }
        : { score: { cp: 40 }, pv: ['d2d4'] }));
      const entry = await judgePosition(engine, { ...base, played: 'f1c4' });
      const expected = [[10, 500], [10 + RECHECK_PLIES[0], 1000], [10 + RECHECK_PLIES[1], 2000]].slice(0, looks)
        .flatMap(([d, ms]) => [`go depth ${d} movetime ${ms}`, `go depth ${d} movetime ${ms} searchmoves f1c4`]);
      assert.deepEqual(engine.gos, expected, name);
      assert.equal(entry.rechecked, true, name);
      assert.ok(verdict(entry.drop), `${name}: ${entry.drop}`);
      assert.deepEqual(entry.playedScore, { cp: played[looks - 1] }, name);
    }
  });

  test('a review cancelled during a deeper look leaves the move unjudged', async () => {
    let cancelled = false;
    const engine = new ScriptedEngine((_, d, only) => {
      if (d > 14) cancelled = true;
      return only ? { score: { cp: -300 }, pv: ['f1c4'] } : { score: { cp: 40 }, pv: ['d2d4'] };
    });
    const entry = await judgePosition(engine, { ...base, played: 'f1c4', cancelled: () => cancelled });
    assert.equal(engine.gos.length, 5);
    assert.equal(entry.drop, null);
    assert.deepEqual(entry.score, { cp: 40 });
  });

  test('a position without a move played from it is searched once, for its score', async () => {
    const engine = new ScriptedEngine(() => ({ score: { mate: 2 }, pv: ['d8h4'] }));
    const entry = await judgePosition(engine, { ...base, played: null });
    assert.equal(engine.gos.length, 1);
    assert.equal(entry.drop, null);
    assert.deepEqual(entry.score, { mate: 2 });
  });
});

describe('sharing a game among engines', () => {
  test('runs of consecutive positions, and the back half of the longest taken', () => {
    assert.deepEqual(splitRuns(10, 3), [{ next: 0, end: 3 }, { next: 3, end: 6 }, { next: 6, end: 10 }]);
    assert.deepEqual(splitRuns(2, 4), [{ next: 0, end: 1 }, { next: 1, end: 2 }]);
    assert.deepEqual(splitRuns(5, 1), [{ next: 0, end: 5 }]);
    const runs = [{ next: 2, end: 3 }, { next: 4, end: 9 }];
    assert.deepEqual(stealRun(runs), { next: 7, end: 9 });
    assert.deepEqual(runs[1], { next: 4, end: 7 });
    assert.equal(stealRun([{ next: 3, end: 4 }, { next: 5, end: 5 }]), null);
  });

  test('the engine count follows the cores, from one up to four', () => {
    assert.deepEqual([undefined, 1, 2, 3, 4, 8, 16].map(reviewEngineCount), [1, 1, 2, 3, 4, 4, 4]);
  });

  test('every position is reviewed once, each engine down runs of consecutive positions', async () => {
    const log = [];
    // Black's 3rd position blunders; the rest is level.
    const script = (position, depth, only) => (only === 'g7g5' ? { score: { cp: -400 }, pv: ['g7g5'] }
      : { score: { cp: 10 }, pv: [position === 3 ? 'e7e5' : 'x'] });
    const engines = [0, 1, 2].map(() => new ScriptedEngine(script, log));
    const moves = Array.from({ length: 20 }, (_, i) => (i === 3 ? 'g7g5' : `m${i}`));
    const seen = [];
    const entries = await reviewGame({
      engines, moves, depth: 8, ms: 250, final: { mate: -1 }, onResult: (i) => seen.push(i),
    });
    assert.deepEqual([...seen].sort((a, b) => a - b), Array.from({ length: 21 }, (_, i) => i));
    assert.equal(entries[3].turn, 'b');
    assert.ok(entries[3].drop > 0.3);
    // The finished game's last position (white to move after 20 plies) takes
    // the result from white's view, with no search.
    assert.equal(entries[20].turn, 'w');
    assert.deepEqual(entries[20].score, { mate: -1 });
    assert.ok(!log.some((l) => l.position === 20));
    // Each engine's positions, in the order it searched them, go up one by
    // one but where it moved to another run: at most a few jumps.
    for (const engine of engines) {
      const own = log.filter((l) => l.engine === engine).map((l) => l.position).filter((p, i, a) => p !== a[i - 1]);
      const jumps = own.filter((p, i) => i > 0 && p !== own[i - 1] + 1).length;
      assert.ok(own.length > 0, 'every engine works');
      assert.ok(jumps <= 2, `positions ${own.join(' ')}`);
    }
  });

  test('a cancelled review searches no further position, and keeps the scores found', async () => {
    // Cancelled while the third position's first search runs: that search
    // (cut short by the engine's stop) still gives the position its score,
    // but its move is not judged.
    let searches = 0;
    let cancelled = false;
    const engine = new ScriptedEngine(() => {
      if (++searches === 5) cancelled = true;
      return { score: { cp: searches }, pv: ['x'] };
    });
    const entries = await reviewGame({
      engines: [engine], moves: ['a', 'b', 'c', 'd', 'e'], depth: 8, ms: 250, cancelled: () => cancelled,
    });
    assert.equal(engine.gos.length, 5);
    assert.deepEqual(entries.slice(0, 3).map((e) => e.drop), [0, 0, null]);
    assert.deepEqual(entries[2].score, { cp: 5 });
    assert.deepEqual(entries.slice(3), [null, null, null]);
  });
});
