// SPDX-License-Identifier: GPL-3.0-or-later
// Under Node: the review's winning chances, marks and summary, the engine's
// answer to a draw offer, and lines carried in a link.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { MARKS, classifyMoves, finalScore, markFor, reviewSummary, winningChances } from '../review.js';
import { drawAccepted } from '../game.js';
import { lineHash, treeFromHash } from '../share.js';
import { MoveTree } from '../movetree.js';

describe('review', () => {
  test('winning chances: level at 0, symmetric, saturating, a mate certain', () => {
    const cases = [
      [{ cp: 0 }, 0],
      [{ cp: 100 }, 0.1820],
      [{ cp: -100 }, -0.1820],
      [{ cp: 300 }, 0.5023],
      [{ cp: 1000 }, 0.9509],
      [{ cp: 5000 }, 0.9509],
      [{ mate: 3 }, 1],
      [{ mate: -1 }, -1],
      [null, 0],
    ];
    for (const [score, chances] of cases) {
      assert.ok(Math.abs(winningChances(score) - chances) < 1e-4, `${JSON.stringify(score)}: ${winningChances(score)}`);
    }
  });

  test('marks by the drop in the mover\'s chances', () => {
    const cases = [[0, null], [0.099, null], [0.1, 'inaccuracy'], [0.2, 'mistake'], [0.29, 'mistake'], [0.3, 'blunder'],
      [1.9, 'blunder']];
    for (const [drop, mark] of cases) assert.equal(markFor(drop), mark, `drop ${drop}`);
    assert.deepEqual(MARKS, ['inaccuracy', 'mistake', 'blunder']);
  });

  test('each move is judged from its mover\'s side; a missing score judges nothing', () => {
    // White keeps level, black drops a piece, white misses the win, black
    // is mated.
    const scores = [{ cp: 20 }, { cp: 25 }, { cp: 330 }, { cp: 40 }, null, { mate: 1 }];
    const moves = classifyMoves(scores, 'w');
    assert.deepEqual(moves.map((m) => [m.ply, m.mover, m.mark]), [
      [1, 'w', null], [2, 'b', 'blunder'], [3, 'w', 'blunder'], [4, 'b', null], [5, 'w', null],
    ]);
    // A score that rises for the mover is no loss.
    assert.equal(moves[0].drop, 0);
    assert.equal(moves[3].drop, null);
    // From a position with black to move the plies alternate the other way.
    assert.deepEqual(classifyMoves([{ cp: 0 }, { cp: 400 }], 'b').map((m) => [m.mover, m.mark]), [['b', 'blunder']]);
  });

  test('the summary counts each side\'s marks and its mean loss', () => {
    const moves = [
      { ply: 1, mover: 'w', drop: 0.4, mark: 'blunder' },
      { ply: 2, mover: 'b', drop: 0.12, mark: 'inaccuracy' },
      { ply: 3, mover: 'w', drop: 0, mark: null },
      { ply: 4, mover: 'b', drop: null, mark: null },
    ];
    const sides = reviewSummary(moves);
    assert.deepEqual(sides.w, { moves: 2, inaccuracy: 0, mistake: 0, blunder: 1, meanDrop: 10 });
    assert.deepEqual(sides.b, { moves: 1, inaccuracy: 1, mistake: 0, blunder: 0, meanDrop: 6 });
    assert.deepEqual(reviewSummary([]).w, { moves: 0, inaccuracy: 0, mistake: 0, blunder: 0, meanDrop: 0 });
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
