// SPDX-License-Identifier: GPL-3.0-or-later
// The page's three modes as tabs: analysis, review and play. Leaving a
// game ends it; leaving a running review cancels it.

import { $ } from './dom.js';
import { clearAnalysis, setAnalysing } from './analysis.js';
import { drawNav } from './moves.js';
import { cancelReview, drawReviewGraph, startReview } from './reviewpanel.js';
import { endGame } from './play.js';
import { gameRunning, reviewRunning, setMode, state } from './state.js';

const MODES = ['analysis', 'review', 'play'];

export function initModes() {
  for (const name of MODES) {
    $(`tab-${name}`).addEventListener('click', () => selectMode(name));
  }
  // The tabs follow the usual keys: left and right move between them.
  $('tabs').addEventListener('keydown', (event) => {
    const step = { ArrowLeft: -1, ArrowRight: 1 }[event.key];
    if (!step) return;
    event.preventDefault();
    event.stopPropagation();
    const at = MODES.indexOf(state.mode);
    const next = MODES[(at + step + MODES.length) % MODES.length];
    selectMode(next);
    $(`tab-${state.mode}`).focus();
  });
  // After a game: its review, at once.
  $('review-game').addEventListener('click', () => {
    selectMode('review');
    if (state.mode === 'review') startReview();
  });
  document.body.dataset.mode = state.mode;
}

function selectMode(mode) {
  if (mode === state.mode) return;
  if (gameRunning()) {
    if (!window.confirm('Leave the game? It ends without a result.')) return;
    endGame('*', 'game abandoned', { termination: 'abandoned' });
  }
  if (reviewRunning()) cancelReview();
  setMode(mode);
  for (const name of MODES) {
    $(`tab-${name}`).setAttribute('aria-selected', String(mode === name));
    $(`${name}-panel`).hidden = mode !== name;
  }
  document.body.dataset.mode = mode;
  if (mode !== 'analysis') setAnalysing(false);
  clearAnalysis();
  drawNav();
  drawReviewGraph();
}
