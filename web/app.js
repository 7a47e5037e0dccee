// SPDX-License-Identifier: GPL-3.0-or-later
// The page: a board over a tree of moves, the engine in a Worker, analysis,
// game review and play. This module makes the pieces and connects them;
// each module below owns its part of the page and its listeners, and
// state.js what the page shows. A module imports only those below it:
//   dom, state, search, enginestatus < boardview < analysis < moves
//   < reviewpanel < gamefiles < play < modes < app

import { Engine } from './engine.js';
import { ReviewEngines, reviewEngineCount } from './reviewpool.js';
import { initEngineStatus, logEngineLine, showLoadProgress } from './enginestatus.js';
import { initSearch } from './search.js';
import { initBoard, syncBoard } from './boardview.js';
import { initAnalysis, offerLines } from './analysis.js';
import { drawMoveList, drawNav, initMoveSound, initMoves, resetBoardKeys } from './moves.js';
import { drawReviewGraph, initReview, trimReview } from './reviewpanel.js';
import { drawGameInfo, initGameFiles, restoreState, saveState } from './gamefiles.js';
import { gameMoveMade, initPlay, offerLevels } from './play.js';
import { initModes } from './modes.js';
import { replaceTree } from './state.js';

const params = new URL(location.href).searchParams;
const engine = new Engine({
  engineBase: params.get('engine'),
  onProgress: showLoadProgress,
  onLine: logEngineLine,
});
// The review's engines, one per core up to four, each in its own Worker.
const reviewEngines = new ReviewEngines({
  count: reviewEngineCount(navigator.hardwareConcurrency),
  make: () => new Engine({ engineBase: params.get('engine'), onLine: engine.onLine }),
});

initEngineStatus(engine, {
  onReady: () => {
    offerLines();
    offerLevels();
  },
});
initSearch(engine);
// What goes with the shown position is redrawn with it.
initBoard({
  onDrawn: () => {
    drawMoveList();
    drawNav();
    drawReviewGraph();
    drawGameInfo();
    resetBoardKeys();
    saveState();
  },
});
initAnalysis(engine);
initMoves({ onGameMove: gameMoveMade, onMovesRemoved: trimReview });
initReview(reviewEngines);
initGameFiles();
initPlay(engine);
initModes();
initMoveSound();

const restored = restoreState();
if (restored) replaceTree(restored.tree, { headers: restored.headers || {}, result: restored.result || '*' });
syncBoard(false);
