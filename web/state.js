// SPDX-License-Identifier: GPL-3.0-or-later
// What the page shows: the mode, the tree and its tags, the game in play,
// the latest review and whether the engine is ready. Every module reads
// `state`; only the functions below change it, so each change has a name
// to search for. The game and the review are records their own modules
// (play.js, reviewpanel.js) keep up to date; the others only read them.

import { MoveTree } from './movetree.js';

const page = {
  mode: 'analysis',
  tree: new MoveTree(),
  headers: {},                // the loaded game's tag pairs (PGN import)
  result: '*',
  game: null,                 // the game in play mode
  review: null,               // the latest game review
  engineReady: false,
};

// Read-only to the rest of the page: an assignment is a mistake, and says so.
export const state = new Proxy(page, {
  set(_, key) {
    throw new TypeError(`state.${String(key)} is changed through state.js`);
  },
  deleteProperty(_, key) {
    throw new TypeError(`state.${String(key)} is changed through state.js`);
  },
});

let shown = null;             // {tree, node, chess} of the shown position

// The rules' view of the shown position, with its history.
export function currentChess() {
  const tree = page.tree;
  if (!shown || shown.node !== tree.current || shown.tree !== tree) {
    shown = { tree, node: tree.current, chess: tree.chess() };
  }
  return shown.chess;
}

export function gameRunning() {
  return Boolean(page.mode === 'play' && page.game && !page.game.over);
}

export function reviewRunning() {
  return Boolean(page.review && page.review.running);
}

export function setMode(mode) {
  page.mode = mode;
}

// A new tree on the board (a FEN, a PGN, a link, a new game's).
export function replaceTree(tree, { headers = {}, result = '*' } = {}) {
  page.tree = tree;
  page.headers = headers;
  page.result = result;
  shown = null;
}

// A finished game's tags and result, for its PGN.
export function setTags(headers, result) {
  page.headers = headers;
  page.result = result;
}

export function startGame(game, tree) {
  page.game = game;
  replaceTree(tree);
}

export function setReview(run) {
  page.review = run;
}

export function setEngineReady(ready) {
  page.engineReady = ready;
}
