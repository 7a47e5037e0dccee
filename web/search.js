// SPDX-License-Identifier: GPL-3.0-or-later
// The page's searches on its one engine: analysis and the engine's moves
// in a game. Only the latest search asked for may speak; the options are
// sent between searches, and only when they change.

import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { gameRunning, state } from './state.js';

let engine = null;
let searchId = 0;             // the latest search asked for
// What the engine was last told.
const told = {
  multiPv: 1,
  elo: null,                  // the UCI_Elo in force; null: full strength
  chess960: false,
  analyse: null,              // UCI_AnalyseMode (analysis and review: on)
};

export function initSearch(pageEngine) {
  engine = pageEngine;
}

// Starts a search of node (the shown one by default) with lines principal
// variations, at that UCI_Elo (null: full strength, as every analysis and
// review); onInfo(info) for its info lines; resolves with its bestmove.
export function search(goCommand, { lines = 1, elo = null, node = state.tree.current, onInfo = () => {} } = {}) {
  const id = ++searchId;
  const tree = state.tree;
  const done = engine.go({
    startFen: tree.startFen === DEFAULT_POSITION ? null : tree.startFen,
    moves: tree.uciMoves(node),
    go: goCommand,
    before: () => {
      // Between two searches: the only time an option may change.
      if (engine.hasOption('MultiPV') && told.multiPv !== lines) {
        engine.setOption('MultiPV', lines);
        told.multiPv = lines;
      }
      const chess960 = Boolean(tree.chess960);
      if (engine.hasOption('UCI_Chess960') && told.chess960 !== chess960) {
        engine.setOption('UCI_Chess960', chess960);
        told.chess960 = chess960;
      }
      const analyse = !gameRunning();
      if (told.analyse !== analyse) {
        engine.setOption('UCI_AnalyseMode', analyse);
        told.analyse = analyse;
      }
      if (told.elo !== elo) {
        if (elo !== null) engine.setOption('UCI_Elo', elo);
        engine.setOption('UCI_LimitStrength', elo !== null);
        told.elo = elo;
      }
      if (id === searchId) document.body.dataset.engine = 'searching';
    },
    onInfo: (info) => { if (id === searchId) onInfo(info); },
  });
  done.then(() => {
    if (id === searchId) document.body.dataset.engine = 'idle';
  }, () => {});
  return done;
}

// Ends the running search and drops whatever it still says: its lines
// and its move belong to a position or a turn that is gone.
export function haltSearch() {
  const id = ++searchId;
  return engine.stop().then(() => {
    if (id === searchId) document.body.dataset.engine = 'idle';
  }, () => {});
}
