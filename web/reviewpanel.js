// SPDX-License-Identifier: GPL-3.0-or-later
// Review: every position of the main line searched in turn, the graph and
// the marks drawn as the scores come in, the summary at the end, and at a
// marked move the better move and its line.

import { ARROW_TYPE } from './vendor/cm-chessboard/src/extensions/arrows/Arrows.js';
import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { $, announce } from './dom.js';
import { gameOutcome } from './game.js';
import { classifyEntries, finalScore, reviewScores, reviewSummary } from './review.js';
import { drawEvalGraph, drawMarkNote, drawSummary, markArrows } from './reviewview.js';
import { reviewGame } from './reviewpool.js';
import { board } from './boardview.js';
import { clearAnalysis, setAnalysing, showEval, showNode } from './analysis.js';
import { drawMoveList, drawNav, navigationAllowed } from './moves.js';
import { reviewRunning, setReview, state } from './state.js';

let reviewEngines = null;

// engines: the review's own engines (a ReviewEngines).
export function initReview(engines) {
  reviewEngines = engines;
  $('review').addEventListener('click', () => startReview());
  $('review-cancel').addEventListener('click', () => cancelReview());
}

function reviewSetting() {
  const [depth, ms] = $('review-setting').value.split(':').map(Number);
  return { depth, ms };
}

export async function startReview() {
  if (reviewRunning()) return;
  const tree = state.tree;
  const nodes = [tree.root, ...tree.mainline()];
  // This module alone writes into the run; the others read its marks and scores.
  const run = {
    tree, nodes, running: true, cancelled: false,
    entries: new Array(nodes.length).fill(null), scores: [], marks: new Map(), moves: [],
  };
  setReview(run);
  await setAnalysing(false);
  clearAnalysis();
  $('review').hidden = true;
  $('review-cancel').hidden = false;
  $('review-progress').hidden = false;
  $('review-progress').value = 0;
  $('review-summary').hidden = true;
  document.body.dataset.review = 'running';
  drawNav();
  const started = performance.now();
  const { depth, ms } = reviewSetting();
  const outcome = gameOutcome(tree.chess(nodes.at(-1)));
  let done = 0;
  try {
    const engines = await reviewEngines.ready();
    // Idle between reviews: the one time their rules may change.
    for (const e of engines) if (e.hasOption('UCI_Chess960')) e.setOption('UCI_Chess960', Boolean(tree.chess960));
    await reviewGame({
      engines,
      startFen: tree.startFen === DEFAULT_POSITION ? null : tree.startFen,
      moves: nodes.slice(1).map((n) => n.uci),
      fens: nodes.map((n) => tree.fullFen(n)),
      firstTurn: tree.chess(tree.root).turn(),
      depth, ms, final: outcome ? finalScore(outcome) : null,
      cancelled: () => run.cancelled,
      onResult: (i, entry) => {
        run.entries[i] = entry;
        $('review-progress').value = ++done / nodes.length;
        classify(run);
        drawReviewGraph();
      },
    });
  } catch {
    // an engine that fails ends the review with what it has
  }
  run.running = false;
  run.seconds = (performance.now() - started) / 1000;
  $('review').hidden = false;
  $('review-cancel').hidden = true;
  $('review-progress').hidden = true;
  document.body.dataset.review = run.cancelled ? 'cancelled' : 'done';
  classify(run);
  showReviewResults();
  drawMoveList();
  drawNav();
  if (!run.cancelled) announce(`Review done: ${summaryText(run)}`);
}

function classify(run) {
  run.scores = reviewScores(run.entries);
  run.moves = classifyEntries(run.entries);
  run.marks = new Map();
  for (const move of run.moves) if (move.mark) run.marks.set(run.nodes[move.ply].id, move.mark);
}

// After a take back: a review that went through the moves taken back
// keeps the positions before them only.
export function trimReview() {
  const run = state.review;
  if (!run || run.tree !== state.tree) return;
  const gone = run.nodes.findIndex((reviewed) => !state.tree.owns(reviewed));
  if (gone < 0) return;
  run.nodes.length = gone;
  run.entries.length = gone;
  classify(run);
  showReviewResults();
}

export function cancelReview() {
  const run = state.review;
  if (!run || !run.running) return;
  run.cancelled = true;
  reviewEngines.stop();
}

export function drawReviewGraph() {
  const run = state.review;
  const svg = $('eval-graph');
  if (!run || run.tree !== state.tree) {
    svg.replaceChildren();
    svg.dataset.points = '0';
    drawMarkNote($('review-note'), {});
    return;
  }
  const at = run.nodes.indexOf(state.tree.current);
  // In the review the bar shows the reviewed score of the shown position.
  if (state.mode === 'review') showEval(at >= 0 ? run.scores[at] : null);
  drawEvalGraph(svg, {
    scores: run.scores,
    marks: run.moves,
    current: at >= 0 ? at : null,
    onPick: (ply) => {
      if (!navigationAllowed()) return;
      state.tree.goTo(run.nodes[ply]);
      showNode({ animated: false });
    },
  });
  svg.dataset.points = String(run.scores.filter(Boolean).length);
  // At a marked move: the better move and its line, and both as arrows.
  const move = at > 0 ? run.moves[at - 1] : null;
  drawMarkNote($('review-note'), {
    move, entry: run.entries[at - 1], fenBefore: at > 0 ? run.nodes[at - 1].fen : null,
    san: at > 0 ? run.nodes[at].san : '',
    onLine: (moves) => {
      if (!navigationAllowed()) return;
      let node = run.nodes[at - 1];
      for (const uci of moves) node = node && state.tree.child(node, uci);
      if (!node) return;
      state.tree.goTo(node);
      showNode({ animated: false });
    },
  });
  if (state.mode === 'review') {
    board.removeArrows();
    for (const a of markArrows(move)) board.addArrow(ARROW_TYPE[a.type], a.from, a.to);
  }
}

function summaryText(run) {
  const sides = reviewSummary(run.moves);
  const part = (color) => `${color === 'w' ? 'White' : 'Black'} ${sides[color].inaccuracy} inaccuracies, `
    + `${sides[color].mistake} mistakes, ${sides[color].blunder} blunders`;
  return `${part('w')}; ${part('b')}`;
}

export function showReviewResults() {
  const run = state.review;
  const table = $('review-summary');
  if (!run || run.tree !== state.tree || run.running) {
    table.hidden = true;
    drawReviewGraph();
    return;
  }
  drawSummary(table, reviewSummary(run.moves), {
    w: state.headers.White || 'White', b: state.headers.Black || 'Black',
  });
  table.dataset.seconds = run.seconds ? run.seconds.toFixed(1) : '';
  table.hidden = false;
  drawReviewGraph();
}
