// SPDX-License-Identifier: GPL-3.0-or-later
// The user's way through the tree: moves by hand (drag, click, the board's
// keys, the move field), the move list, stepping through the moves, and
// take backs; the moves' sound.

import { COLOR, INPUT_EVENT_TYPE } from './vendor/cm-chessboard/src/Chessboard.js';
import { PROMOTION_DIALOG_RESULT_TYPE } from './vendor/cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';
import { $, announce } from './dom.js';
import { enableBoardKeys } from './boardkeys.js';
import { drawMoves } from './movelist.js';
import { enableSound, moveSound } from './sound.js';
import { board, syncBoard, whiteAtBottom } from './boardview.js';
import { showNode } from './analysis.js';
import { currentChess, gameRunning, reviewRunning, state } from './state.js';

const SOUND_KEY = 'valcor.sound';

let boardKeys = null;
let gameMove = () => {};
let movesRemoved = () => {};

// onGameMove(shown) takes a move of the user's in a running game (shown:
// the board's promise to show it); onMovesRemoved() follows a take back.
export function initMoves({ onGameMove, onMovesRemoved }) {
  gameMove = onGameMove;
  movesRemoved = onMovesRemoved;

  board.enableMoveInput(onBoardInput);
  boardKeys = enableBoardKeys({
    board,
    element: $('board'),
    whiteAtBottom,
    moves: (square) => (userMayMove() ? currentChess().moves({ square, verbose: true }) : []),
    play: (move) => (userMove(move) ? state.tree.current.san : null),
    announce,
  });

  $('move-list').addEventListener('click', (event) => {
    const button = event.target.closest('button.move');
    if (!button || !navigationAllowed()) return;
    const node = state.tree.nodeById(Number(button.dataset.node));
    if (node && node !== state.tree.current) {
      state.tree.goTo(node);
      showNode({ animated: false });
    }
  });

  for (const step of ['start', 'back', 'forward', 'end']) {
    $(`nav-${step}`).addEventListener('click', () => navigate(step));
  }

  // The arrow keys, Home and End step through the moves wherever the focus
  // is, but for fields that use those keys themselves.
  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target;
    // The engine log scrolls with those keys.
    if (target.closest && target.closest('input, textarea, select, [contenteditable="true"], #log')) return;
    const step = { ArrowLeft: 'back', ArrowRight: 'forward', Home: 'start', End: 'end' }[event.key];
    if (!step) return;
    event.preventDefault();
    const inList = target.closest && target.closest('#move-list');
    if (navigate(step) && inList) $('move-list').querySelector('button.move[tabindex="0"]')?.focus();
  });

  $('move-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('move-input').value.trim();
    if (!text) return;
    if (userMove(text)) {
      $('move-input').value = '';
      $('move-input').removeAttribute('aria-invalid');
    } else {
      $('move-input').setAttribute('aria-invalid', 'true');
      announce(`${text.slice(0, 12)} cannot be played here`);
    }
  });

  // Take back removes the shown move (and what followed it).
  $('takeback').addEventListener('click', () => {
    const node = state.tree.current;
    if (node === state.tree.root || !navigationAllowed()) return;
    takeBack(node);
    showNode();
  });
}

// The sound setting, as the last visit left it.
export function initMoveSound() {
  $('sound').addEventListener('change', () => {
    if ($('sound').checked) enableSound();
    try {
      localStorage.setItem(SOUND_KEY, $('sound').checked ? 'on' : 'off');
    } catch {
      // the toggle still works for this visit
    }
  });
  try {
    $('sound').checked = localStorage.getItem(SOUND_KEY) === 'on';
  } catch {
    $('sound').checked = false;
  }
  // A sound asked for at the last visit needs a gesture to start: the first
  // click or key of this one.
  if ($('sound').checked) {
    const start = () => enableSound();
    document.addEventListener('pointerdown', start, { once: true });
    document.addEventListener('keydown', start, { once: true });
  }
}

export function resetBoardKeys() {
  boardKeys.reset();
}

// ---------------------------------------------------------------------------
// The move list: the tree in SAN, variations in brackets, the shown move
// marked; a click on a move goes there.

export function drawMoveList() {
  const marks = state.review && state.review.tree === state.tree ? state.review.marks : new Map();
  drawMoves($('move-list'), state.tree, marks);
}

// Stepping through the moves is for analysis and review; a running game
// is played at its end.
export function navigationAllowed() {
  return !gameRunning() && !reviewRunning();
}

function navigate(step) {
  if (!navigationAllowed()) return false;
  const tree = state.tree;
  const moved = { start: () => tree.toStart(), back: () => tree.back(),
    forward: () => tree.forward(), end: () => tree.toEnd() }[step]();
  if (moved) showNode({ animated: step === 'back' || step === 'forward' });
  return moved;
}

export function drawNav() {
  const allowed = navigationAllowed();
  const tree = state.tree;
  const atStart = tree.current === tree.root;
  const atEnd = tree.current.children.length === 0;
  $('nav-start').disabled = !allowed || atStart;
  $('nav-back').disabled = !allowed || atStart;
  $('nav-forward').disabled = !allowed || atEnd;
  $('nav-end').disabled = !allowed || atEnd;
  $('takeback').disabled = atStart;
  $('game-takeback').disabled = !gameRunning() || !takebackTarget(state.game);
  $('offer-draw').disabled = !gameRunning();
}

// What a take back in a game undoes: the user's last move and whatever the
// engine answered to it. Null when the user has made no move yet.
export function takebackTarget(game) {
  if (!game) return null;
  let node = state.tree.current;
  while (node && node.parent && node.color !== game.userColor) node = node.parent;
  return node && node.parent ? node : null;
}

// A move taken back leaves the tree with all that followed it.
export function takeBack(node) {
  state.tree.remove(node);
  movesRemoved();
}

// ---------------------------------------------------------------------------
// Moves by hand: the board (drag or click) and the move field

function userMayMove() {
  if (state.mode === 'play' && !state.engineReady) return false;
  if (state.mode === 'review' && reviewRunning()) return false;
  const chess = currentChess();
  if (chess.isGameOver()) return false;
  if (!gameRunning()) return state.mode !== 'play';
  return chess.turn() === state.game.userColor;
}

function onBoardInput(event) {
  const chess = currentChess();
  switch (event.type) {
    case INPUT_EVENT_TYPE.moveInputStarted: {
      if (!userMayMove()) return false;
      const moves = chess.moves({ square: event.squareFrom, verbose: true });
      board.removeLegalMovesMarkers();
      board.addLegalMovesMarkers(moves);
      return moves.length > 0;
    }
    case INPUT_EVENT_TYPE.validateMoveInput: {
      board.removeLegalMovesMarkers();
      if (!userMayMove()) return false;
      const candidates = chess.moves({ square: event.squareFrom, verbose: true })
        .filter((m) => m.to === event.squareTo);
      if (candidates.length === 0) return false;
      if (candidates[0].promotion) {
        const color = chess.turn() === 'w' ? COLOR.white : COLOR.black;
        board.showPromotionDialog(event.squareTo, color, (result) => {
          if (result && result.type === PROMOTION_DIALOG_RESULT_TYPE.pieceSelected) {
            userMove({ from: event.squareFrom, to: event.squareTo, promotion: result.piece.charAt(1) });
          } else {
            syncBoard();
          }
        });
        return true;
      }
      // The board has moved the piece; castling, en passant and the rest of
      // the position follow once its input is done.
      const process = board.state.moveInputProcess;
      const move = { from: event.squareFrom, to: event.squareTo };
      if (process) process.then(() => userMove(move));
      else setTimeout(() => userMove(move));
      return true;
    }
    case INPUT_EVENT_TYPE.moveInputCanceled:
      board.removeLegalMovesMarkers();
      return true;
    default:
      return true;
  }
}

// A move of the user's: in analysis it goes into the tree (a new variation
// when the shown move has another continuation); in a game it is the game's.
function userMove(move) {
  if (!userMayMove()) {
    syncBoard(false);
    return false;
  }
  const node = state.tree.play(move);
  if (!node) {
    syncBoard(false);
    return false;
  }
  if ($('sound').checked) moveSound(node.san.includes('x'));
  if (gameRunning()) gameMove(syncBoard());
  else showNode();
  return true;
}
