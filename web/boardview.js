// SPDX-License-Identifier: GPL-3.0-or-later
// The board: the shown position with its last move and a king in check
// marked, and which way it is turned.

import { Chessboard, COLOR } from './vendor/cm-chessboard/src/Chessboard.js';
import { Markers } from './vendor/cm-chessboard/src/extensions/markers/Markers.js';
import { Arrows } from './vendor/cm-chessboard/src/extensions/arrows/Arrows.js';
import { Accessibility } from './vendor/cm-chessboard/src/extensions/accessibility/Accessibility.js';
import { PromotionDialog } from './vendor/cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';
import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { $ } from './dom.js';
import { currentChess, state } from './state.js';

// The board's own marks for the last move and a king in check, drawn by our
// style sheet.
const LAST_MOVE_MARKER = { class: 'marker-last-move', slice: 'markerSquare' };
const CHECK_MARKER = { class: 'marker-check', slice: 'markerCircleFilled' };

export let board = null;
let drawn = () => {};

// onDrawn() redraws what goes with the shown position (the move list and
// the rest) each time the board shows one.
export function initBoard({ onDrawn }) {
  board = new Chessboard($('board'), {
    position: DEFAULT_POSITION,
    assetsUrl: './vendor/cm-chessboard/assets/',
    style: { cssClass: 'default', showCoordinates: true, animationDuration: 150 },
    extensions: [
      { class: Markers, props: { autoMarkers: null } },
      { class: Arrows },
      { class: PromotionDialog },
      // A screen reader reads the board as a table of squares.
      { class: Accessibility, props: { language: 'en', movePieceForm: false, piecesAsList: false, boardAsTable: true } },
    ],
  });
  board.view.svg.setAttribute('aria-label', 'Chessboard');
  drawn = onDrawn;
  $('flip').addEventListener('click', () => flip(whiteAtBottom() ? COLOR.black : COLOR.white));
}

// Shows the tree's current node on the board, with its last move and check
// marked; resolves once the pieces have moved.
export function syncBoard(animated = true) {
  const chess = currentChess();
  const node = state.tree.current;
  const shown = board.setPosition(chess.fen(), animated);
  $('board').dataset.fen = chess.fen();
  $('fen').value = state.tree.fullFen(node);
  board.removeMarkers(LAST_MOVE_MARKER);
  board.removeMarkers(CHECK_MARKER);
  if (node.uci) {
    board.addMarker(LAST_MOVE_MARKER, node.uci.slice(0, 2));
    board.addMarker(LAST_MOVE_MARKER, node.uci.slice(2, 4));
  }
  $('board').dataset.check = '';
  if (chess.inCheck()) {
    const king = chess.findPiece({ type: 'k', color: chess.turn() })[0];
    if (king) {
      board.addMarker(CHECK_MARKER, king);
      $('board').dataset.check = king;
    }
  }
  drawn();
  return shown;
}

// The board's element says at once which way it is turned; the board's own
// turn waits for its moves to be drawn.
export function flip(color) {
  $('board').dataset.orientation = color;
  if (board.getOrientation() !== color) board.setOrientation(color);
  $('eval-bar').classList.toggle('flipped', color === COLOR.black);
}

export function whiteAtBottom() {
  return ($('board').dataset.orientation || board.getOrientation()) === COLOR.white;
}
