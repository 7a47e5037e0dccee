// SPDX-License-Identifier: GPL-3.0-or-later
// The board played from the keyboard: the arrow keys move a focus square
// (up is away from the player, as the board is turned), Enter or Space
// picks up the piece on it and puts it down on another square, Escape lets
// it go; on a promotion square Q, R, B or N puts it down as that piece
// (Enter: a queen). Each step is said through announce() for screen
// readers. The page's own rules decide what may move: moves(square) gives
// the legal moves from a square (none: nothing to pick up), play(move)
// makes one and returns its SAN, or null when it was refused.

const FOCUS_MARKER = { class: 'marker-focus', slice: 'markerFrame' };
const PICKED_MARKER = { class: 'marker-picked', slice: 'markerSquare' };
const FILES = 'abcdefgh';
const PIECE_NAMES = { p: 'pawn', n: 'knight', b: 'bishop', r: 'rook', q: 'queen', k: 'king' };
const STEPS = { ArrowUp: [0, 1], ArrowDown: [0, -1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };

// What is on square, in words: "e4, white knight", "e4, empty".
export function squareText(board, square) {
  const piece = board.getPiece(square);
  if (!piece) return `${square}, empty`;
  return `${square}, ${piece[0] === 'w' ? 'white' : 'black'} ${PIECE_NAMES[piece[1]]}`;
}

// The square one step from square in the direction of key, seen from the
// side at the board's bottom; square itself at the edge.
export function stepSquare(square, key, whiteAtBottom) {
  const [df, dr] = STEPS[key] || [0, 0];
  const sign = whiteAtBottom ? 1 : -1;
  const file = FILES.indexOf(square[0]) + sign * df;
  const rank = Number(square[1]) + sign * dr;
  if (file < 0 || file > 7 || rank < 1 || rank > 8) return square;
  return FILES[file] + String(rank);
}

export function enableBoardKeys({ board, element, whiteAtBottom, moves, play, announce }) {
  const keys = { focus: null, picked: null, targets: [], active: false };
  element.tabIndex = 0;
  element.setAttribute('role', 'application');
  element.setAttribute('aria-roledescription', 'chessboard');
  element.setAttribute('aria-label',
    'Chessboard: arrow keys choose a square, Enter picks up a piece and puts it down, Escape lets it go');

  const mark = () => {
    board.removeMarkers(FOCUS_MARKER);
    board.removeMarkers(PICKED_MARKER);
    if (keys.picked) board.addMarker(PICKED_MARKER, keys.picked);
    if (keys.focus && keys.active && document.activeElement === element) board.addMarker(FOCUS_MARKER, keys.focus);
    element.dataset.focus = keys.focus || '';
    element.dataset.picked = keys.picked || '';
  };
  const drop = () => {
    keys.picked = null;
    keys.targets = [];
    board.removeLegalMovesMarkers();
  };

  // The keys take the board when it is reached from the keyboard (Tab) or
  // asked for with Enter; a board clicked with the mouse leaves the arrows
  // to step through the moves, as everywhere else on the page.
  let pointed = false;
  element.addEventListener('pointerdown', () => {
    pointed = true;
    keys.active = false;
    mark();
  }, true);
  element.addEventListener('focus', () => {
    keys.active = !pointed;
    pointed = false;
    if (!keys.active) return;
    keys.focus ??= whiteAtBottom() ? 'e2' : 'e7';
    mark();
    announce(squareText(board, keys.focus));
  });
  element.addEventListener('blur', () => {
    pointed = false;
    mark();
  });

  const putDown = (promotion) => {
    const target = keys.targets.find((m) => m.to === keys.focus);
    const from = keys.picked;
    if (!target) {
      announce(`${keys.focus} cannot be reached from ${from}`);
      return;
    }
    drop();
    const san = play({ from, to: keys.focus, promotion: target.promotion ? promotion || 'q' : undefined });
    announce(san ? `Played ${san}` : `${from} to ${keys.focus} cannot be played now`);
  };

  element.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const key = event.key;
    if (!keys.active) {
      if (key !== 'Enter' && key !== ' ') return;
      keys.active = true;
      keys.focus ??= whiteAtBottom() ? 'e2' : 'e7';
      announce(squareText(board, keys.focus));
    } else if (STEPS[key]) {
      keys.focus = stepSquare(keys.focus || 'e2', key, whiteAtBottom());
      announce(squareText(board, keys.focus) + (keys.picked ? ` (holding ${keys.picked})` : ''));
    } else if (key === 'Enter' || key === ' ') {
      if (!keys.focus) return;
      if (keys.picked === keys.focus) {
        drop();
        announce(`Put back on ${keys.focus}`);
      } else if (keys.picked && keys.targets.some((m) => m.to === keys.focus)) {
        putDown(null);
      } else {
        const legal = moves(keys.focus);
        if (legal.length === 0) {
          announce(keys.picked ? `${keys.focus} cannot be reached from ${keys.picked}`
            : `${squareText(board, keys.focus)}: nothing to move`);
        } else {
          drop();
          keys.picked = keys.focus;
          keys.targets = legal;
          board.addLegalMovesMarkers(legal);
          announce(`${squareText(board, keys.focus)} picked up; it goes to ${[...new Set(legal.map((m) => m.to))].join(', ')}`);
        }
      }
    } else if (key === 'Escape') {
      if (!keys.picked) return;
      announce(`Let go of ${keys.picked}`);
      drop();
    } else if (/^[qrbn]$/i.test(key) && keys.picked && keys.targets.some((m) => m.to === keys.focus && m.promotion)) {
      putDown(key.toLowerCase());
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    mark();
  });

  return {
    // The position changed under the keys (a move, a new game): whatever
    // was held is let go.
    reset() {
      if (keys.picked) drop();
      mark();
    },
  };
}
