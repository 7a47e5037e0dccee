// SPDX-License-Identifier: GPL-3.0-or-later
// The page's game tree (web/movetree.js): moves and variations, the
// position of a node with its history, and PGN read and written.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEFAULT_POSITION } from '../vendor/chess.js/chess.js';
import { MoveTree, movetextTokens, nagGlyph, parsePgn, treeToPgn } from '../movetree.js';
import { lineHash, treeFromHash } from '../share.js';
import { pvToSan } from '../game.js';

// A tree from UCI lines, each played from the root.
function treeOf(lines, fen) {
  const tree = new MoveTree(fen);
  for (const line of lines) {
    tree.toStart();
    for (const uci of line.split(' ')) assert.ok(tree.play(uci), `${uci} in ${line}`);
  }
  return tree;
}

// What a PGN keeps of a tree, in comparable form.
function shape(node) {
  return {
    uci: node.uci, comment: node.comment, startComment: node.startComment, nags: node.nags,
    children: node.children.map(shape),
  };
}

function movetext(tree) {
  return movetextTokens(tree).map((t) => (t.kind === 'open' ? '(' : t.kind === 'close' ? ')'
    : t.kind === 'comment' ? `{${t.text}}` : t.text)).join(' ').replace(/\( /g, '(').replace(/ \)/g, ')');
}

function nodeCount(tree) {
  let count = 0;
  const walk = (n) => { count++; n.children.forEach(walk); };
  walk(tree.root);
  return count;
}

describe('playing moves', () => {
  test('the root and a move carry the position, number and side', () => {
    const fen = 'r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 17';
    const tree = new MoveTree(fen);
    assert.equal(tree.startFen, fen);
    assert.equal(tree.root.fen, fen);
    assert.deepEqual([tree.root.san, tree.root.uci, tree.root.color, tree.root.moveNumber, tree.root.ply],
      [null, null, null, null, 0]);
    const castle = tree.play('O-O-O');
    assert.deepEqual([castle.san, castle.uci, castle.color, castle.moveNumber, castle.ply],
      ['O-O-O', 'e8c8', 'b', 17, 1]);
    assert.equal(castle.fen, '2kr3r/8/8/8/8/8/8/R3K2R w KQ - 4 18');
    const reply = tree.play('e1g1');
    assert.deepEqual([reply.san, reply.color, reply.moveNumber, reply.ply], ['O-O', 'w', 18, 2]);
    assert.equal(tree.current, reply);
  });

  test('a bad FEN is refused, and so is a king left in check by the side to move', () => {
    assert.throws(() => new MoveTree('rnbqkbnr/pppppppp/8/8 w KQkq - 0 1'));
    assert.throws(() => new MoveTree('7k/8/8/8/8/8/1Q6/R3K3 w - - 0 1'), /side not to move is in check/);
    assert.doesNotThrow(() => new MoveTree('7k/8/8/8/8/8/1Q6/R3K3 b - - 0 1'));
  });

  test('the forms of one move make one node', () => {
    const fen = '3r3k/4P3/8/8/8/8/8/4K3 w - - 0 1';
    const cases = [
      ['e7d8q', ['exd8=Q+', 'exd8=Q', 'exd8Q', { from: 'e7', to: 'd8', promotion: 'q' }]],
      ['e7e8n', ['e8=N', 'e8N', { from: 'e7', to: 'e8', promotion: 'n' }]],
      ['e1f2', ['Kf2', { from: 'e1', to: 'f2' }]],
    ];
    for (const [uci, forms] of cases) {
      const tree = new MoveTree(fen);
      const first = tree.play(uci);
      assert.equal(first.uci, uci);
      for (const form of forms) {
        tree.toStart();
        assert.equal(tree.play(form), first, JSON.stringify(form));
      }
      assert.equal(tree.root.children.length, 1, uci);
    }
  });

  test('an illegal move leaves the tree as it was', () => {
    const tree = treeOf(['e2e4 e7e5']);
    tree.goTo(tree.root.children[0]);
    const before = shape(tree.root);
    const at = tree.current;
    for (const move of ['e2e4', 'e5e4', 'e7e6q', 'e7e8', 'Nf3', 'O-O', '--', 'zz', '',
      { from: 'e7', to: 'e4' }, { to: 'e5' }, null]) {
      assert.equal(tree.play(move), null, JSON.stringify(move));
      assert.equal(tree.current, at);
    }
    assert.deepEqual(shape(tree.root), before);
    // A pawn reaching the last rank needs its piece.
    assert.equal(new MoveTree('4k3/P7/8/8/8/8/8/4K3 w - - 0 1').play('a7a8'), null);
  });

  test('a move from an earlier node is a variation and the line stays', () => {
    const tree = treeOf(['e2e4 e7e5 g1f3 b8c6']);
    const e4 = tree.root.children[0];
    tree.goTo(e4);
    const c5 = tree.play('c5');
    assert.deepEqual(e4.children.map((n) => n.san), ['e5', 'c5']);
    assert.deepEqual(tree.mainline().map((n) => n.uci), ['e2e4', 'e7e5', 'g1f3', 'b8c6']);
    tree.goTo(e4);
    assert.equal(tree.play('e6').san, 'e6');
    assert.deepEqual(e4.children.map((n) => n.san), ['e5', 'c5', 'e6']);
    assert.equal(tree.isMainline(c5), false);
    assert.equal(tree.isMainline(e4.children[0].children[0]), true);
    assert.equal(tree.isMainline(tree.root), true);
    tree.goTo(c5);
    tree.play('Nf3');
    assert.deepEqual(tree.uciMoves(), ['e2e4', 'c7c5', 'g1f3']);
    assert.deepEqual(tree.path().map((n) => n.ply), [1, 2, 3]);
    assert.equal(tree.nodeById(c5.id), c5);
    assert.equal(tree.nodeById(9999), null);
    assert.equal(new Set([...Array(20).keys()].map((id) => tree.nodeById(id)).filter(Boolean)).size,
      nodeCount(tree));
  });

  test('stepping through the tree', () => {
    const tree = treeOf(['e2e4 e7e5 g1f3', 'd2d4']);
    const steps = [
      // [step, moved, uci moves afterwards]
      ['toStart', true, []],
      ['back', false, []],
      ['toStart', false, []],
      ['forward', true, ['e2e4']],
      ['toEnd', true, ['e2e4', 'e7e5', 'g1f3']],
      ['forward', false, ['e2e4', 'e7e5', 'g1f3']],
      ['toEnd', false, ['e2e4', 'e7e5', 'g1f3']],
      ['back', true, ['e2e4', 'e7e5']],
    ];
    for (const [step, moved, after] of steps) {
      assert.equal(tree[step](), moved, step);
      assert.deepEqual(tree.uciMoves(), after, step);
    }
    // From inside a variation forward follows the variation.
    tree.goTo(tree.root.children[1]);
    assert.equal(tree.forward(), false);
    assert.equal(tree.toEnd(), false);
    assert.equal(tree.back(), true);
    assert.equal(tree.current, tree.root);
    assert.throws(() => tree.goTo(new MoveTree().root));
  });

  test('removing a subtree', () => {
    const tree = treeOf(['e2e4 e7e5 g1f3 b8c6', 'e2e4 c7c5 g1f3', 'd2d4']);
    const e4 = tree.root.children[0];
    const e5 = e4.children[0];
    const inside = e5.children[0].children[0];
    tree.goTo(inside);
    assert.equal(tree.remove(e5), true);
    assert.equal(tree.current, e4);
    assert.deepEqual(e4.children.map((n) => n.san), ['c5']);
    assert.equal(tree.nodeById(inside.id), null);
    assert.equal(tree.nodeById(e5.id), null);
    // Gone already, and the root cannot go.
    assert.equal(tree.remove(e5), false);
    assert.equal(tree.remove(tree.root), false);
    // current outside the subtree stays.
    tree.goTo(e4.children[0]);
    assert.equal(tree.remove(tree.root.children[1]), true);
    assert.deepEqual(tree.uciMoves(), ['e2e4', 'c7c5']);
    assert.deepEqual(tree.root.children.map((n) => n.san), ['e4']);
    // The c5 line is now the main line.
    assert.deepEqual(tree.mainline().map((n) => n.san), ['e4', 'c5', 'Nf3']);
    // A move played again after removal is a new node.
    tree.goTo(e4);
    const again = tree.play('e5');
    assert.notEqual(again, e5);
    assert.deepEqual(e4.children.map((n) => n.san), ['c5', 'e5']);
  });

  test('promoting a variation a step at a time', () => {
    // 1. e4 e5 (1... c5 2. Nf3 (2. Nc3 Nc6) 2... d6) (1... e6)
    const tree = treeOf(['e2e4 e7e5', 'e2e4 c7c5 g1f3 d7d6', 'e2e4 c7c5 b1c3 b8c6', 'e2e4 e7e6']);
    const e4 = tree.root.children[0];
    const c5 = e4.children[1];
    const nc6 = c5.children[1].children[0];
    tree.goTo(nc6);
    assert.equal(tree.promote(nc6), true);
    assert.deepEqual(c5.children.map((n) => n.san), ['Nc3', 'Nf3']);
    assert.equal(tree.isMainline(nc6), false);
    assert.equal(tree.promote(nc6), true);
    assert.deepEqual(e4.children.map((n) => n.san), ['c5', 'e5', 'e6']);
    assert.equal(tree.isMainline(nc6), true);
    assert.equal(tree.promote(nc6), false);
    assert.equal(tree.current, nc6);
    // The last of three swaps places with the first.
    assert.equal(tree.promote(e4.children[2]), true);
    assert.deepEqual(e4.children.map((n) => n.san), ['e6', 'e5', 'c5']);
  });

  test('a place saved as indices', () => {
    const tree = treeOf(['e2e4 e7e5 g1f3', 'e2e4 c7c5 g1f3 d7d6', 'e2e4 c7c5 b1c3']);
    const nc3 = tree.root.children[0].children[1].children[1];
    assert.deepEqual(tree.indexPath(nc3), [0, 1, 1]);
    assert.deepEqual(tree.indexPath(tree.root), []);
    const cases = [
      [[0, 1, 1], nc3],
      [[], tree.root],
      [[0, 1, 1, 0, 0], nc3],
      [[0, 1, 5, 0], nc3.parent],
      [[3], tree.root],
    ];
    for (const [indices, node] of cases) assert.equal(tree.nodeAtIndexPath(indices), node, String(indices));
    tree.toStart();
    tree.toEnd();
    assert.deepEqual(tree.indexPath(), [0, 0, 0]);
  });
});

describe('the position of a node', () => {
  test('knows threefold repetition along its own line only', () => {
    const shuffle = 'g1f3 g8f6 f3g1 f6g8';
    const tree = treeOf([`${shuffle} ${shuffle}`, `${shuffle} e2e4`]);
    tree.toStart();
    tree.toEnd();
    assert.equal(tree.chess().isThreefoldRepetition(), true);
    // The same position reached twice is not yet a repetition draw.
    assert.equal(tree.chess(tree.current.parent.parent.parent.parent).isThreefoldRepetition(), false);
    const side = tree.nodeAtIndexPath([0, 0, 0, 0, 1]);
    assert.equal(side.san, 'e4');
    assert.equal(tree.chess(side).isThreefoldRepetition(), false);
    assert.equal(tree.chess(side).fen(), side.fen);
  });

  test('counts the fifty moves from the start position on', () => {
    const tree = treeOf(['a1a2 e8e7 a2a3'], '4k3/8/8/8/8/8/8/R3K3 w - - 97 60');
    const [ra2, ke7, ra3] = tree.mainline();
    assert.equal(tree.chess(ra2).isDraw(), false);
    assert.equal(tree.chess(ke7).fen().split(' ')[4], '99');
    assert.equal(tree.chess(ra3).isDraw(), true);
    assert.equal(tree.chess(ra3).fen(), ra3.fen);
  });

  test('is a new board each time', () => {
    const tree = treeOf(['e2e4']);
    const board = tree.chess();
    board.move('e5');
    assert.deepEqual(tree.chess().history(), ['e4']);
    assert.equal(tree.root.children[0].children.length, 0);
  });
});

describe('movetext tokens', () => {
  test('a variation comes after the move it replaces, numbered', () => {
    const tree = treeOf(['e2e4 e7e5 g1f3', 'e2e4 c7c5 g1f3']);
    assert.equal(movetext(tree), '1. e4 e5 (1... c5 2. Nf3) 2. Nf3');
    const tokens = movetextTokens(tree);
    assert.deepEqual(tokens.filter((t) => t.kind === 'open' || t.kind === 'close'),
      [{ kind: 'open', depth: 1 }, { kind: 'close', depth: 1 }]);
    for (const t of tokens.filter((t) => t.kind === 'move')) assert.equal(t.text, t.node.san);
  });

  test('numbers, comments, glyphs and depths', () => {
    const tree = treeOf(['e2e4 e7e5 g1f3 b8c6', 'e2e4 c7c5 g1f3 d7d6', 'e2e4 c7c5 b1c3 b8c6', 'd2d4 d7d5']);
    const [e4, e5, nf3] = tree.mainline();
    e5.comment = 'the classical reply';
    e5.nags = [1];
    nf3.nags = [6, 14, 3];
    const c5 = e4.children[1];
    c5.startComment = 'the Sicilian';
    const d4 = tree.root.children[1];
    d4.nags = [146];
    assert.equal(movetext(tree), '1. e4 (1. d4 $146 d5) 1... e5! {the classical reply} '
      + '({the Sicilian} 1... c5 2. Nf3 (2. Nc3 Nc6) 2... d6) 2. Nf3?! $14 $3 Nc6');
    const depths = movetextTokens(tree).filter((t) => t.kind === 'open').map((t) => t.depth);
    assert.deepEqual(depths, [1, 1, 2]);
    const comments = movetextTokens(tree).filter((t) => t.kind === 'comment');
    assert.deepEqual(comments.map((t) => [t.node, t.start]), [[e5, false], [c5, true]]);
  });

  test('a black move is numbered after a comment, and at the start', () => {
    const tree = treeOf(['c7c5 g1f3 d7d6 d2d4'], 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 12');
    tree.mainline()[1].comment = 'quiet';
    assert.equal(movetext(tree), '12... c5 13. Nf3 {quiet} 13... d6 14. d4');
    assert.deepEqual(movetextTokens(new MoveTree()), []);
  });
});

describe('PGN written and read back', () => {
  test('comments, glyphs and nested variations survive', () => {
    const tree = treeOf([
      'e2e4 e7e5 g1f3 b8c6 f1b5 a7a6',
      'e2e4 e7e5 g1f3 g8f6',
      'e2e4 c7c5 g1f3 d7d6 d2d4',
      'e2e4 c7c5 b1c3 b8c6 g2g3',
      'e2e4 c7c5 b1c3 e7e6',
      'd2d4',
      'e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6 d2d4 e5d4 c3d4 c5b4 c1d2 b4d2 b1d2 d7d5',
    ]);
    const [e4, e5, nf3, nc6] = tree.mainline();
    assert.equal(nf3.children[1].san, 'Nf6');
    e4.comment = 'best by test';
    e4.nags = [1];
    e5.nags = [5, 10];
    nf3.comment = 'a } brace and {another} one';
    nf3.startComment = 'after the Sicilian';
    nf3.children[1].startComment = 'the Petrov';
    nc6.comment = 'a long comment that goes on and on so that it has to be wrapped over more than one line';
    e4.children[1].startComment = 'or';
    e4.children[1].children[1].children[0].nags = [4];
    tree.root.children[1].comment = 'closed';
    const pgn = treeToPgn(tree, { headers: { White: 'Me', Event: 'Club "open"' }, result: '1-0' });
    for (const line of pgn.split('\n')) assert.ok(line.length <= 80, line);
    const read = parsePgn(pgn);
    nf3.comment = 'a brace and {another one';
    assert.deepEqual(shape(read.tree.root), shape(tree.root));
    assert.equal(read.result, '1-0');
    assert.equal(read.headers.White, 'Me');
    assert.equal(read.headers.Event, 'Club "open"');
    assert.equal(read.tree.current, read.tree.mainline().at(-1));
    // Written again, the text is the same.
    assert.equal(treeToPgn(read.tree, { headers: read.headers, result: read.result }), pgn);
  });

  test('a game from a position with black to move', () => {
    const fen = 'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 7 5';
    const tree = treeOf(['g8f6 f3e5 c6e5', 'f8c5 c2c3'], fen);
    const pgn = treeToPgn(tree);
    assert.match(pgn, /\[SetUp "1"\]\n\[FEN "r1bqkbnr\/pppp1ppp\/2n5\/4p3\/4P3\/5N2\/PPPP1PPP\/RNBQKB1R b KQkq - 7 5"\]\n\n/);
    assert.match(pgn, /\n5\.\.\. Nf6 \(5\.\.\. Bc5 6\. c3\) 6\. Nxe5 Nxe5 \*\n$/);
    const read = parsePgn(pgn);
    assert.equal(read.tree.startFen, fen);
    assert.deepEqual(shape(read.tree.root), shape(tree.root));
    assert.equal(read.tree.mainline()[0].moveNumber, 5);
  });

  test('an empty game', () => {
    const pgn = treeToPgn(new MoveTree(), { result: '1/2-1/2' });
    assert.ok(pgn.endsWith(']\n\n1/2-1/2\n'), pgn);
    const read = parsePgn(pgn);
    assert.deepEqual(read.tree.root.children, []);
    assert.equal(read.tree.current, read.tree.root);
    assert.equal(read.result, '1/2-1/2');
    assert.equal(read.tree.startFen, DEFAULT_POSITION);
  });

  test('a game without moves keeps its comment, with no space before it', () => {
    const tree = new MoveTree();
    tree.root.comment = 'White resigns';
    const pgn = treeToPgn(tree, { result: '0-1' });
    assert.ok(pgn.endsWith(']\n\n{White resigns} 0-1\n'), pgn);
    const read = parsePgn(pgn);
    assert.equal(read.tree.root.comment, 'White resigns');
    assert.equal(treeToPgn(read.tree, { result: read.result }), pgn);
  });

  test('the headers: the roster, then the others, then the start', () => {
    const tree = new MoveTree('4k3/8/8/8/8/8/8/4K2R w K - 0 1');
    const pgn = treeToPgn(tree, {
      headers: {
        Annotator: 'a\\b', Black: 'B', Result: '1-0', FEN: 'stale', SetUp: '0', 'Bad name': 'x', TimeControl: '180+2',
        Opening: 'two\nlines',
      },
      result: '0-1',
    });
    assert.equal(pgn, [
      '[Event "?"]', '[Site "?"]', '[Date "????.??.??"]', '[Round "?"]', '[White "?"]', '[Black "B"]',
      '[Result "0-1"]', '[Annotator "a\\\\b"]', '[TimeControl "180+2"]', '[Opening "two lines"]', '[SetUp "1"]',
      '[FEN "4k3/8/8/8/8/8/8/4K2R w K - 0 1"]', '', '0-1', ''].join('\n'));
    assert.equal(parsePgn(pgn).headers.Annotator, 'a\\b');
    // A standard start writes no FEN, whatever the headers held.
    assert.doesNotMatch(treeToPgn(new MoveTree(), { headers: { FEN: 'x', SetUp: '1' } }), /FEN|SetUp/);
  });
});

describe('reading PGN', () => {
  test('a game as other programs write it', () => {
    const text = [
      '[Event "Lessons \\"for\\" all"]',
      '[Site "Here"]',
      '[White "A"]',
      '[Black "B"]',
      '[Result "1-0"]',
      '',
      '% an escape line 1. d4',
      '{Before the game} 1. e4 {A move',
      'over two lines} e5 ; the rest of the line (1. d4)',
      '2.Nf3 $1 Nc6 3. Bc4!? (3. Bb5 a6 (3...Nf6 4. 0-0) 4. Ba4) 3... Bc5',
      '4. 0-0 Nf6 5. d3 d6 6. c3 O-O 1-0',
      '',
      '[Event "The next one"]',
      '',
      '1. d4 d5 0-1',
    ].join('\r\n');
    const { tree, headers, result } = parsePgn(`\uFEFF${text}`);
    assert.deepEqual(headers, { Event: 'Lessons "for" all', Site: 'Here', White: 'A', Black: 'B', Result: '1-0' });
    assert.equal(result, '1-0');
    assert.deepEqual(tree.mainline().map((n) => n.san),
      ['e4', 'e5', 'Nf3', 'Nc6', 'Bc4', 'Bc5', 'O-O', 'Nf6', 'd3', 'd6', 'c3', 'O-O']);
    const [e4, e5, nf3, , bc4] = tree.mainline();
    assert.equal(e4.startComment, 'Before the game');
    assert.equal(e4.comment, 'A move over two lines');
    assert.equal(e5.comment, 'the rest of the line (1. d4)');
    assert.deepEqual(nf3.nags, [1]);
    assert.deepEqual(bc4.nags, [5]);
    assert.equal(tree.current, tree.mainline().at(-1));
    assert.deepEqual(tree.uciMoves().slice(6, 7), ['e1g1']);
    const bb5 = bc4.parent.children[1];
    assert.deepEqual(tree.uciMoves(bb5.children[0].children[0]), ['e2e4', 'e7e5', 'g1f3', 'b8c6', 'f1b5', 'a7a6', 'b5a4']);
    const nf6 = bb5.children[1];
    assert.deepEqual(tree.uciMoves(nf6.children[0]), ['e2e4', 'e7e5', 'g1f3', 'b8c6', 'f1b5', 'g8f6', 'e1g1']);
    assert.equal(nodeCount(tree), 1 + 12 + 3 + 2);
  });

  test('variations on the first move, promotions, glyphs', () => {
    const cases = [
      // [text, main line uci, the first move's alternatives, nags of the main line]
      ['1. e4 (1. d4 d5 (1... Nf6)) (1. c4) e5', ['e2e4', 'e7e5'], ['d2d4', 'c2c4'], [[], []]],
      ['(1. d4) 1. e4', null, null, null],
      ['[FEN "4k3/P7/8/8/8/8/5pK1/8 w - - 0 1"] 1. a8=Q+ Kd7 (1... Ke7 2. Qb7+) 2. Qh8 f1=N?? 3. Kxf1 *',
        ['a7a8q', 'e8d7', 'a8h8', 'f2f1n', 'g2f1'], [], [[], [], [], [4], []]],
      ['[FEN "4k3/P7/8/8/8/8/5pK1/8 b - - 0 1"] 1... f1Q+ 2. Kxf1 Kd7 3. a8N!! ?!',
        ['f2f1q', 'g2f1', 'e8d7', 'a7a8n'], [], [[], [], [], [3, 6]]],
      ['1. e4 $13 $140 c5 {x} $2', ['e2e4', 'c7c5'], [], [[13, 140], [2]]],
      ['1.e4 c5 2.Nf3 d6 *', ['e2e4', 'c7c5', 'g1f3', 'd7d6'], [], [[], [], [], []]],
      ['1. e4 1... c5 2. Nf3 2... d6', ['e2e4', 'c7c5', 'g1f3', 'd7d6'], [], [[], [], [], []]],
    ];
    for (const [text, main, alternatives, nags] of cases) {
      if (!main) {
        assert.throws(() => parsePgn(text), Error, text);
        continue;
      }
      const { tree } = parsePgn(text);
      assert.deepEqual(tree.uciMoves(), main, text);
      assert.deepEqual(tree.root.children.slice(1).map((n) => n.uci), alternatives, text);
      assert.deepEqual(tree.mainline().map((n) => n.nags), nags, text);
    }
    const { tree } = parsePgn('1. e4 (1. d4 d5 (1... Nf6 2. c4)) e5');
    const nf6 = tree.root.children[1].children[1];
    assert.deepEqual(tree.uciMoves(nf6.children[0]), ['d2d4', 'g8f6', 'c2c4']);
  });

  test('comments before a move, after a variation, and to close a line', () => {
    const { tree } = parsePgn('1. e4 e5 ({Or} 1... c5 {the Sicilian}) {Back to} 2. Nf3 {one} {two} (2. f4) {end}');
    const [, e5, nf3] = tree.mainline();
    assert.equal(e5.parent.children[1].startComment, 'Or');
    assert.equal(e5.parent.children[1].comment, 'the Sicilian');
    assert.equal(nf3.startComment, 'Back to');
    assert.equal(nf3.comment, 'one two end');
    assert.equal(e5.comment, '');
    const inner = parsePgn('1. e4 (1. d4 d5 (1... Nf6) {and then c4}) e5').tree;
    assert.equal(inner.root.children[1].children[0].comment, 'and then c4');
  });

  test('the result: the token, else the header, else unknown', () => {
    const cases = [
      ['1. e4 e5 1/2-1/2', '1/2-1/2'],
      ['[Result "0-1"]\n\n1. e4 e5', '0-1'],
      ['[Result "0-1"]\n\n1. e4 e5 *', '*'],
      ['1. e4 e5', '*'],
      ['1. e4 (1. d4 1-0) e5 0-1', '0-1'],
      ['[Event "only tags"]', '*'],
    ];
    for (const [text, result] of cases) assert.equal(parsePgn(text).result, result, text);
  });

  test('faults name what is wrong', () => {
    const cases = [
      ['1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 dxc6 5. O-O f6 6. d4 Ke7 7. Kh1 Ke7', /^move 7\.\.\. Ke7 is not legal$/],
      ['1. e4 e5 2. Ke3', /^move 2\. Ke3 is not legal$/],
      ['1. e4 Nf6 Nc6', /^move 2\. Nc6 is not legal$/],
      ['[FEN "8/8/8/8/8/8/4k3/K7 b - - 0 40"]\n\n40... Kd2 41. Kb1 Kd1 42. Ka1 Kc1?! 43. Ka2 Kc2 44. Kxb3', /^move 44\. Kxb3 is not legal$/],
      ['1. e4 e5 (1... c5 2. Nf3 (2. Nc3) 2... Ke7) 2. Nf3', /^move 2\.\.\. Ke7 is not legal$/],
      ['1. e4 e5 (1... c5 2. Nf3', /^unclosed variation$/],
      ['1. e4 (1. d4 d5 (1... Nf6) 2. c4', /^unclosed variation$/],
      ['1. e4 {a comment 2. d4', /^unclosed comment$/],
      ['[Event "x"]\n{', /^unclosed comment$/],
      ['', /^no moves or tags found$/],
      [' \n {just a comment} ; and another\n', /^no moves or tags found$/],
      ['hello world', /^move 1\. hello is not legal$/],
      ['<html><body>', /not legal/],
      ['1. e4 e5)', /"\)"/],
      ['rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1', /FEN/],
      ['[Event "unterminated]\n1. e4', /tag pair/],
    ];
    for (const [text, message] of cases) assert.throws(() => parsePgn(text), { message }, text);
  });
});

describe('what a game\'s comments and glyphs say', () => {
  test('clocks and evaluations are read out of the comments, and written back', () => {
    const text = '1. e4 {[%eval 0.17] [%clk 0:03:00]} 1... c5 {[%eval 0.25,22] [%clk 0:02:59.9] a Sicilian}'
      + ' 2. Nf3 {[%clk 1:00:01] [%csl Gd4]} 2... d6 {[%eval #-3]} 3. d4 {[%eval #4]} {[%clk 0:00:05.5]} *';
    const { tree } = parsePgn(text);
    const [e4, c5, nf3, d6, d4] = tree.mainline();
    assert.deepEqual([e4.clock, c5.clock, nf3.clock, d6.clock, d4.clock], [180, 179.9, 3601, null, 5.5]);
    assert.deepEqual(tree.mainlineEvals(), [null, { cp: 17 }, { cp: 25 }, null, { mate: -3 }, { mate: 4 }]);
    assert.deepEqual([e4.comment, c5.comment, nf3.comment, d4.comment], ['', 'a Sicilian', '', '']);
    const written = treeToPgn(tree);
    assert.match(written, /1\. e4 \{\[%eval 0\.17\] \[%clk 0:03:00\]\} 1\.\.\. c5 \{\[%eval 0\.25,22\] \[%clk 0:02:59\.9\] a/);
    assert.match(written, /\{\[%clk 1:00:01\] \[%csl Gd4\]\}/);
    assert.match(written, /\{\[%eval #4\] \[%clk 0:00:05\.5\]\}/, 'a command is never broken over two lines');
    const again = parsePgn(written).tree;
    assert.deepEqual(again.mainlineEvals(), tree.mainlineEvals());
    assert.deepEqual(again.mainline().map((n) => n.clock), tree.mainline().map((n) => n.clock));
    assert.deepEqual(shape(again.root), shape(tree.root));
  });

  test('commands that say nothing readable are kept but give no clock or score', () => {
    const { tree } = parsePgn('1. e4 {[%clk soon] [%eval big] [%emt 0:00:03]} e5 *');
    const [e4] = tree.mainline();
    assert.deepEqual([e4.clock, e4.evaluation, e4.comment], [null, null, '']);
    assert.equal(e4.commands.length, 3);
  });

  test('NAGs are shown as their glyphs and named', () => {
    const cases = [[1, '!'], [2, '?'], [4, '??'], [7, '□'], [10, '='], [13, '∞'], [14, '⩲'], [16, '±'],
      [17, '∓'], [18, '+−'], [19, '−+'], [22, '⨀'], [36, '→'], [40, '↑'], [132, '⇆'], [138, '⊕'], [146, 'N'],
      [250, '$250']];
    for (const [nag, glyph] of cases) assert.equal(nagGlyph(nag).glyph, glyph, `$${nag}`);
    assert.equal(nagGlyph(18).name, 'white is winning');
    const tokens = movetextTokens(parsePgn('1. e4 $18 $146 *').tree).filter((t) => t.kind === 'nag');
    assert.deepEqual(tokens.map((t) => t.nag), [18, 146]);
  });
});

describe('Chess960', () => {
  // King on f1/f8 between rooks on e and g files.
  const START = 'bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w KQkq - 0 1';
  const game = (moves, fen = START) => `[Variant "Chess960"]\n[SetUp "1"]\n[FEN "${fen}"]\n\n${moves} *`;

  test('castling in either notation makes one move, the king taking its rook', () => {
    for (const [white, black] of [['O-O', 'O-O'], ['Kxg1', 'Kxg8'], ['f1g1', 'Kg8'], ['0-0', 'O-O+']]) {
      const { tree } = parsePgn(game(`1. g4 g5 2. Ng3 Ng6 3. ${white} ${black}`));
      const [, , , , w, b] = tree.mainline();
      assert.deepEqual([w.san, w.uci, b.san, b.uci], ['O-O', 'f1g1', 'O-O', 'f8g8'], white);
      assert.equal(tree.fullFen(tree.current), 'bqnbrrk1/pppppp1p/6n1/6p1/6P1/6N1/PPPPPP1P/BQNBRRK1 w - - 4 4');
      assert.equal(tree.chess().fen(), tree.current.fen);
    }
  });

  test('the rights follow the king and the rooks; castling is refused through pieces, check or attack', () => {
    const tree = new MoveTree(START, { chess960: true });
    assert.equal(tree.startFen, 'bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1');
    assert.equal(tree.play('O-O-O'), null, 'd1 and e1 are not empty for a long castling');
    tree.play('g4');
    tree.play('g5');
    tree.play('Ng3');
    tree.play('Ng6');
    const moved = tree.play('Rg2');
    assert.equal(moved.rights, 'Ege', 'the g-rook has moved');
    assert.equal(tree.fullFen(moved).split(' ')[2], 'Ege');
    const reader = new MoveTree('4k3/8/8/8/8/8/8/R3K2R w HA - 0 1', { chess960: true });
    assert.equal(reader.play('O-O').uci, 'e1h1');
    const attacked = new MoveTree('4kr2/8/8/8/8/8/8/R3K2R w HA - 0 1', { chess960: true });
    assert.equal(attacked.play('O-O'), null, 'f1 is attacked');
    assert.equal(attacked.play('O-O-O').san, 'O-O-O');
    const checked = new MoveTree('4k3/8/8/8/8/8/4r3/R3K2R w HA - 0 1', { chess960: true });
    assert.equal(checked.play('O-O-O'), null, 'the king is in check');
    // A rook taken on its square takes its right with it.
    const taken = new MoveTree('4k3/8/8/8/8/8/6b1/R3K2R b HA - 0 1', { chess960: true });
    assert.equal(taken.play('Bxh1').rights, 'A');
    assert.throws(() => new MoveTree('4k3/8/8/8/8/8/8/R3K3 w H - 0 1', { chess960: true }), /no rook/);
  });

  test('written out and read back, with the Variant tag and the rights in the FEN', () => {
    const { tree, headers } = parsePgn(game('1. g4 g5 2. Ng3 Ng6 3. O-O Kxg8 4. e4'));
    const text = treeToPgn(tree, { headers });
    assert.match(text, /\[Variant "Chess960"\]/);
    assert.match(text, /\[FEN "bqnbrkrn\/pppppppp\/8\/8\/8\/8\/PPPPPPPP\/BQNBRKRN w GEge - 0 1"\]/);
    assert.match(text, /3\. O-O O-O 4\. e4/);
    const again = parsePgn(text).tree;
    assert.equal(again.chess960, true);
    assert.deepEqual(again.uciMoves(), tree.uciMoves());
    // A Shredder-FEN alone says Chess960.
    const bare = treeToPgn(new MoveTree('4k3/8/8/8/8/8/8/R3K2R w HA - 0 1', { chess960: true }));
    assert.equal(parsePgn(bare.replace(/\[Variant[^\n]*\n/, '')).tree.chess960, true);
    // A normal game refuses a king taking its own rook.
    assert.throws(() => parsePgn('[FEN "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"]\n\n1. Kxh1'), /not legal/);
  });

  test('an engine\'s line in Chess960 reads its castling as the king taking the rook', () => {
    const fen = 'bqnbrkr1/pppppp1p/6n1/6p1/6P1/6N1/PPPPPP1P/BQNBRRK1 b ge - 3 3';
    assert.equal(pvToSan(fen, ['f8g8', 'e2e4', 'e8e7'], { chess960: true }), '3... O-O 4. e4 (?)');
    assert.equal(pvToSan(fen.replace(' ge ', ' - '), ['f8g8']), '(?)');
  });

  test('a link to a Chess960 line opens it again', () => {
    const { tree } = parsePgn(game('1. g4 g5 2. Ng3 Ng6 3. O-O'));
    const hash = lineHash(tree);
    assert.match(hash, /variant=960/);
    const opened = treeFromHash(hash);
    assert.deepEqual(opened.uciMoves(), tree.uciMoves());
    assert.equal(opened.fullFen(opened.current), tree.fullFen(tree.current));
  });
});
