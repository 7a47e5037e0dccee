// SPDX-License-Identifier: GPL-3.0-or-later
// Analysis: the engine's lines for the shown position, their arrows, the
// evaluation bar, and showNode, through which every change of the shown
// position goes.

import { ARROW_TYPE } from './vendor/cm-chessboard/src/extensions/arrows/Arrows.js';
import { $ } from './dom.js';
import { gameOutcome, pvToSan } from './game.js';
import { scoreText, whiteScore, whiteShare } from './uci-info.js';
import { board, syncBoard } from './boardview.js';
import { haltSearch, search } from './search.js';
import { currentChess, state } from './state.js';

const MAX_LINES_SHOWN = 5;    // MultiPV choices offered

let engine = null;
let analysing = false;
let multiPv = 1;              // lines asked for
const lines = new Map();      // multipv -> latest info of the search shown
const expanded = new Set();   // multipv numbers of the lines shown whole

export function initAnalysis(pageEngine) {
  engine = pageEngine;
  $('pv-lines').addEventListener('click', toggleLine);
  $('pv-lines').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    toggleLine(event);
  });
  $('analyse').addEventListener('click', () => setAnalysing(!analysing));
  $('multipv').addEventListener('change', () => {
    multiPv = Number($('multipv').value);
    $('pv-lines').style.setProperty('--lines', String(multiPv));
    if (analysing) restartAnalysis();
    else drawLines();
  });
}

// Once the engine has started: the choice of lines its MultiPV allows.
export function offerLines() {
  const option = engine.options.get('multipv');
  if (!option) return;
  const most = Math.min(MAX_LINES_SHOWN, option.max || 1);
  for (let k = 1; k <= most; k++) $('multipv').append(new Option(String(k), String(k)));
  $('multipv-label').hidden = most < 2;
}

function showInfo(info, fen, turn) {
  if (info.nps !== undefined) $('nps').textContent = info.nps.toLocaleString('en');
  if (info.nodes !== undefined) $('nodes').textContent = info.nodes.toLocaleString('en');
  if (!info.score || !info.pv || info.pv.length === 0) return;
  if (info.score.bound) return;
  lines.set(info.multipv, { ...info, fen, turn });
  if (info.multipv === 1) {
    $('depth').textContent = String(info.depth);
    $('depth').dataset.depth = String(info.depth);
    showEval(whiteScore(info.score, turn));
  }
  drawLines();
}

function drawLines() {
  const list = $('pv-lines');
  list.replaceChildren();
  const keys = [...lines.keys()].sort((a, b) => a - b).filter((k) => k <= multiPv);
  for (const k of keys) {
    const line = lines.get(k);
    const item = document.createElement('li');
    item.dataset.pv = line.pv.join(' ');
    item.dataset.fen = line.fen;
    item.dataset.multipv = String(k);
    item.tabIndex = 0;
    item.setAttribute('aria-expanded', String(expanded.has(k)));
    item.title = 'Show the whole line';
    const score = document.createElement('span');
    score.className = 'score';
    score.textContent = scoreText(whiteScore(line.score, line.turn));
    // A Chess960 line needs the castling rights, which only the tree holds.
    const chess960 = state.tree.chess960 && line.fen === state.tree.current.fen;
    item.append(score, ` d${line.depth} `, pvToSan(chess960 ? state.tree.fullFen() : line.fen, line.pv, { chess960 }));
    list.append(item);
  }
  drawArrows();
}

// The best move of each line as an arrow, the first line's the strongest.
function drawArrows() {
  board.removeArrows();
  if (state.mode !== 'analysis') return;
  const keys = [...lines.keys()].sort((a, b) => b - a).filter((k) => k <= multiPv);
  for (const k of keys) {
    const move = lines.get(k).pv[0];
    board.addArrow(k === 1 ? ARROW_TYPE.success : ARROW_TYPE.secondary, move.slice(0, 2), move.slice(2, 4));
  }
}

// A click on a line shows it whole (or cut again), through the redraws of
// the search.
function toggleLine(event) {
  const item = event.target.closest('li[data-multipv]');
  if (!item) return;
  const k = Number(item.dataset.multipv);
  if (!expanded.delete(k)) expanded.add(k);
  item.setAttribute('aria-expanded', String(expanded.has(k)));
}

export function showEval(score) {
  const share = whiteShare(score);
  $('eval-fill').style.height = `${(100 * share).toFixed(1)}%`;
  // A mated position is not a mate in one: it is the game's result.
  const chess = currentChess();
  $('eval-text').textContent = score && chess.isCheckmate() ? (chess.turn() === 'w' ? '0-1' : '1-0') : scoreText(score);
  $('eval-bar').dataset.leader = share >= 0.5 ? 'w' : 'b';
}

export function clearAnalysis() {
  lines.clear();
  $('pv-lines').replaceChildren();
  for (const id of ['depth', 'nps', 'nodes']) $(id).textContent = '–';
  delete $('depth').dataset.depth;
  showEval(null);
  board.removeArrows();
}

// Lines always belong to the board: a search remembers the position it
// started from, and a stopped search's last lines for a position the board
// has left are dropped.
export function restartAnalysis() {
  if (state.mode !== 'analysis') return;
  clearAnalysis();
  if (!analysing) return;
  const chess = currentChess();
  // A finished game has nothing to search: the rules say how it ended.
  const outcome = gameOutcome(chess);
  if (outcome) {
    haltSearch();
    const item = document.createElement('li');
    item.className = 'outcome';
    item.dataset.fen = chess.fen();
    item.textContent = `${outcome.result}: ${outcome.reason}`;
    $('pv-lines').replaceChildren(item);
    if (outcome.reason === 'checkmate') showEval({ mate: outcome.result === '1-0' ? 1 : -1 });
    return;
  }
  const fen = chess.fen();
  const turn = chess.turn();
  search('go infinite', {
    lines: multiPv,
    onInfo: (info) => {
      if (state.mode === 'analysis' && fen === currentChess().fen()) showInfo(info, fen, turn);
    },
  });
}

export async function setAnalysing(on) {
  analysing = on;
  $('analyse').textContent = on ? 'Stop analysis' : 'Start analysis';
  $('analyse').dataset.state = on ? 'on' : 'off';
  if (on) restartAnalysis();
  else await engine.stop();
}

// Every change of the shown position goes through here.
export function showNode({ animated = true } = {}) {
  const shown = syncBoard(animated);
  restartAnalysis();
  return shown;
}
