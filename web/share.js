// SPDX-License-Identifier: GPL-3.0-or-later
// A line of play in a link: "#fen=...&moves=e2e4,e7e5&ply=1". The moves are
// the line through the shown position, on to the end of its continuation;
// ply is how many of them lead to the shown position. Without fen the line
// starts from the standard position; variant=960 says it is a Chess960 game.

import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { MoveTree } from './movetree.js';

export function lineHash(tree) {
  const shown = tree.path(tree.current);
  let end = tree.current;
  while (end.children.length > 0) end = end.children[0];
  const params = new URLSearchParams();
  if (tree.chess960) params.set('variant', '960');
  if (tree.startFen !== DEFAULT_POSITION) params.set('fen', tree.startFen);
  const moves = tree.uciMoves(end);
  if (moves.length > 0) params.set('moves', moves.join(','));
  if (shown.length !== moves.length) params.set('ply', String(shown.length));
  const text = params.toString();
  return text ? `#${text}` : '';
}

// The tree a link's hash describes, its shown node set; null for a hash that
// holds no line. Throws for a line that cannot be played.
export function treeFromHash(hash) {
  const params = new URLSearchParams((hash || '').replace(/^#/, ''));
  if (!params.has('fen') && !params.has('moves')) return null;
  const tree = new MoveTree(params.get('fen') || DEFAULT_POSITION, { chess960: params.get('variant') === '960' });
  const moves = (params.get('moves') || '').split(',').filter(Boolean);
  for (const move of moves) {
    if (!tree.play(move)) throw new Error(`the link's move ${move.slice(0, 8)} is not legal`);
  }
  const ply = params.has('ply') ? Number(params.get('ply')) : moves.length;
  if (Number.isInteger(ply) && ply >= 0 && ply < moves.length) {
    tree.goTo(tree.path(tree.current)[ply - 1] || tree.root);
  }
  return tree;
}
