// SPDX-License-Identifier: GPL-3.0-or-later
// Under Node: the review's winning chances, marks and summary, the engine's
// answer to a draw offer, and lines carried in a link.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  MARKS, VALCOR_CHANCES_SCALE, chancesDrop, classifyEntries, finalScore, markFor, moveAccuracy, reviewScores,
  reviewSummary, winningChances,
} from '../review.js';
import { drawAccepted } from '../game.js';
import { lineHash, treeFromHash } from '../share.js';
import { MoveTree } from '../movetree.js';

describe('review', () => {
  test('winning chances: level at 0, symmetric, saturating, a mate certain', () => {
    assert.equal(VALCOR_CHANCES_SCALE, 0.00555);
    const cases = [
      [{ cp: 0 }, 0],
      [{ cp: 100 }, 0.2706],
      [{ cp: -100 }, -0.2706],
      [{ cp: 300 }, 0.6818],
      [{ cp: 1000 }, 0.9923],
      [{ cp: 5000 }, 0.9923],
      [{ mate: 3 }, 1],
      [{ mate: -1 }, -1],
      [null, 0],
    ];
    for (const [score, chances] of cases) {
      assert.ok(Math.abs(winningChances(score) - chances) < 1e-4, `${JSON.stringify(score)}: ${winningChances(score)}`);
    }
    // Another scale, as the reference engine's measure uses.
    assert.ok(Math.abs(winningChances({ cp: 100 }, 0.00368208) - 0.1820) < 1e-4);
  });

  test('a move costs the best line\'s chances less its own, never less than nothing', () => {
    const cases = [
      [{ cp: 50 }, { cp: 50 }, 0],
      [{ cp: 0 }, { cp: -100 }, 0.2706],
      [{ cp: 20 }, { cp: 60 }, 0],           // found better than the best line: no loss
      [{ mate: 3 }, { mate: 5 }, 0],         // a longer mate is still a win
      [{ mate: 2 }, { cp: 0 }, 1],
      [{ cp: 900 }, { cp: 700 }, 0.0268],    // in a won position pawns hardly count
    ];
    for (const [best, played, drop] of cases) {
      const got = chancesDrop(best, played);
      assert.ok(Math.abs(got - drop) < 1e-4, `${JSON.stringify(best)} vs ${JSON.stringify(played)}: ${got}`);
    }
  });

  test('marks by the drop in the mover\'s chances', () => {
    const cases = [[0, null], [0.099, null], [0.1, 'inaccuracy'], [0.2, 'mistake'], [0.29, 'mistake'], [0.3, 'blunder'],
      [1.9, 'blunder']];
    for (const [drop, mark] of cases) assert.equal(markFor(drop), mark, `drop ${drop}`);
    assert.deepEqual(MARKS, ['inaccuracy', 'mistake', 'blunder']);
  });

  test('each move is judged by its own position\'s entry; a position not reviewed judges nothing', () => {
    // White keeps level, black drops a piece, white misses the win, a
    // position not reviewed, and black is mated. Scores are the side to
    // move's; drops were measured inside each position's search.
    const entries = [
      { turn: 'w', score: { cp: 20 }, best: 'e2e4', pv: ['e2e4', 'e7e5'], played: 'e2e4', drop: 0 },
      { turn: 'b', score: { cp: -25 }, best: 'e7e5', pv: ['e7e5'], played: 'f7f6', drop: 0.65 },
      { turn: 'w', score: { cp: 330 }, best: 'd1h5', pv: ['d1h5', 'g7g6'], played: 'a2a3', drop: 0.4 },
      null,
      { turn: 'w', score: { cp: 500 }, best: 'd1h5', pv: ['d1h5'], played: 'd1h5', drop: 0 },
      { turn: 'b', score: { mate: -1 }, best: null, pv: [], played: null, drop: null },
    ];
    const moves = classifyEntries(entries);
    assert.deepEqual(moves.map((m) => [m.ply, m.mover, m.mark, m.best]), [
      [1, 'w', null, null], [2, 'b', 'blunder', 'e7e5'], [3, 'w', 'blunder', 'd1h5'], [4, 'b', null, null],
      [5, 'w', null, null],
    ]);
    assert.deepEqual(moves[2].pv, ['d1h5', 'g7g6']);
    assert.equal(moves[3].drop, null);
    // The graph's scores are white's view.
    assert.deepEqual(reviewScores(entries), [{ cp: 20 }, { cp: 25 }, { cp: 330 }, null, { cp: 500 }, { mate: 1 }]);
    // From a position with black to move the plies alternate the other way.
    const fromBlack = classifyEntries([{ turn: 'b', score: { cp: 0 }, best: 'e7e5', pv: ['e7e5'], played: 'g7g5', drop: 0.5 },
      { turn: 'w', score: { cp: 400 } }]);
    assert.deepEqual(fromBlack.map((m) => [m.mover, m.mark]), [['b', 'blunder']]);
  });

  test('the summary counts each side\'s marks and its mean loss', () => {
    const moves = [
      { ply: 1, mover: 'w', drop: 0.4, mark: 'blunder' },
      { ply: 2, mover: 'b', drop: 0.12, mark: 'inaccuracy' },
      { ply: 3, mover: 'w', drop: 0, mark: null },
      { ply: 4, mover: 'b', drop: null, mark: null },
    ];
    const sides = reviewSummary(moves);
    const accuracy = (side) => Math.round(side.accuracy * 10) / 10;
    assert.deepEqual({ ...sides.w, accuracy: accuracy(sides.w) },
      { moves: 2, inaccuracy: 0, mistake: 0, blunder: 1, meanDrop: 10, accuracy: 65.1 });
    assert.deepEqual({ ...sides.b, accuracy: accuracy(sides.b) },
      { moves: 1, inaccuracy: 1, mistake: 0, blunder: 0, meanDrop: 6, accuracy: 69.8 });
    assert.deepEqual(reviewSummary([]).w,
      { moves: 0, inaccuracy: 0, mistake: 0, blunder: 0, meanDrop: 0, accuracy: null });
    // A best move scores 100, an inaccuracy's drop about three quarters.
    assert.equal(moveAccuracy(0), 100);
    assert.ok(Math.abs(moveAccuracy(0.1) - 74.08) < 0.01);
  });

  test('a finished game\'s last position scores as its result', () => {
    assert.deepEqual(finalScore({ result: '1-0' }), { mate: 1 });
    assert.deepEqual(finalScore({ result: '0-1' }), { mate: -1 });
    assert.deepEqual(finalScore({ result: '1/2-1/2' }), { cp: 0 });
    assert.equal(finalScore(null), null);
  });
});

describe('draw offers', () => {
  test('taken when the engine stands worse, or late in a level game', () => {
    const cases = [
      [null, 40, false],
      [{ cp: 20 }, 1, false],
      [{ cp: -49 }, 10, false],
      [{ cp: -50 }, 10, true],
      [{ cp: -900 }, 2, true],
      [{ cp: 25 }, 30, true],
      [{ cp: -25 }, 30, true],
      [{ cp: 26 }, 60, false],
      [{ cp: 0 }, 29, false],
      [{ mate: -3 }, 5, true],
      [{ mate: 2 }, 80, false],
    ];
    for (const [score, move, accepted] of cases) {
      assert.equal(drawAccepted(score, move), accepted, `${JSON.stringify(score)} at move ${move}`);
    }
  });
});

describe('links', () => {
  test('the line through the shown move, from the start or a FEN, comes back as it was', () => {
    const cases = [
      { fen: undefined, moves: ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5'], back: 2 },
      { fen: undefined, moves: ['d4'], back: 0 },
      { fen: undefined, moves: [], back: 0 },
      { fen: '4k3/8/8/8/8/8/4P3/4K3 b - - 3 40', moves: ['Kd7', 'e4', 'Ke6'], back: 3 },
      { fen: 'r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', moves: ['O-O', 'O-O-O'], back: 1 },
    ];
    for (const { fen, moves, back } of cases) {
      const tree = new MoveTree(fen);
      for (const move of moves) tree.play(move);
      for (let i = 0; i < back; i++) tree.back();
      const hash = lineHash(tree);
      const again = treeFromHash(hash);
      if (moves.length === 0 && !fen) {
        assert.equal(hash, '');
        assert.equal(again, null);
        continue;
      }
      assert.equal(again.startFen, tree.startFen, hash);
      assert.deepEqual(again.uciMoves(again.mainline().at(-1)), tree.uciMoves(tree.mainline().at(-1)), hash);
      assert.equal(again.current.fen, tree.current.fen, hash);
    }
  });

  test('a variation shown is the line the link carries', () => {
    const tree = new MoveTree();
    for (const move of ['e4', 'e5', 'Nf3']) tree.play(move);
    tree.back();
    tree.play('Bc4');
    tree.play('Nf6');
    tree.back();
    const again = treeFromHash(lineHash(tree));
    assert.deepEqual(again.uciMoves(again.mainline().at(-1)), ['e2e4', 'e7e5', 'f1c4', 'g8f6']);
    assert.equal(again.current.san, 'Bc4');
  });

  test('a broken link is refused, an empty one is no line', () => {
    assert.throws(() => treeFromHash('#moves=e2e4,e2e4'), /not legal/);
    assert.throws(() => treeFromHash('#fen=nonsense'));
    assert.equal(treeFromHash('#other=1'), null);
    assert.equal(treeFromHash(''), null);
  });
});
