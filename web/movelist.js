// SPDX-License-Identifier: GPL-3.0-or-later
// The move list: a tree's moves in SAN with their numbers, comments in
// italics, variations in brackets, the shown move marked, and one move in
// the Tab order.

import { movetextTokens, nagGlyph } from './movetree.js';
import { symbolFor } from './review.js';
import { clockText } from './game.js';

// Tokens are set apart by spaces and variations hold their brackets, so
// that the list reads the same to a screen reader as on the screen.
function addToken(parent, item) {
  const last = parent.lastChild;
  if (last && !(last.nodeType === Node.TEXT_NODE && last.data === '(')) parent.append(' ');
  parent.append(item);
}

function addClock(parent, node) {
  if (node.clock === null || node.clock === undefined) return;
  const clock = document.createElement('span');
  clock.className = 'move-clock';
  clock.textContent = clockText(node.clock * 1000);
  clock.title = 'Clock after the move';
  addToken(parent, clock);
}

// Draws tree's movetext into list: moves as buttons (data-node holds the
// node's id), the tree's current move marked aria-current, review marks
// (node id -> mark) after their moves.
export function drawMoves(list, tree, marks = new Map()) {
  const stack = [list];
  let pair = null;            // a move number waiting for its move, on one row with it
  list.replaceChildren();
  let bareCommands = false;   // the last token was a comment of commands only (a clock)
  let clockOf = null;         // the node whose clock is due
  for (const token of movetextTokens(tree)) {
    const parent = stack.at(-1);
    const afterCommands = bareCommands;
    // The clock a game's comment gave the mover goes after the move and its
    // glyphs.
    if (clockOf && token.kind !== 'nag') {
      addClock(parent, clockOf);
      clockOf = null;
    }
    bareCommands = token.kind === 'comment' && !token.remark && token.commands !== undefined;
    switch (token.kind) {
      case 'number': {
        // A clock between a move and its reply is shown, not written: the
        // reply needs no number of its own then.
        if (afterCommands && token.text.endsWith('...')) break;
        pair = document.createElement('span');
        pair.className = 'pair';
        const number = document.createElement('span');
        number.className = 'number';
        number.textContent = token.text;
        pair.append(number);
        addToken(parent, pair);
        break;
      }
      case 'open': {
        const variation = document.createElement('span');
        variation.className = 'variation';
        variation.dataset.depth = String(token.depth);
        variation.append('(');
        addToken(parent, variation);
        stack.push(variation);
        break;
      }
      case 'close':
        if (stack.length > 1) stack.pop().append(')');
        break;
      case 'move': {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'move';
        button.dataset.node = String(token.node.id);
        button.dataset.uci = token.node.uci;
        button.textContent = token.text;
        button.tabIndex = -1;
        const mark = marks.get(token.node.id);
        if (mark) {
          button.dataset.mark = mark;
          button.append(symbolFor(mark));
          button.title = mark;
        }
        if (token.node === tree.current) {
          button.setAttribute('aria-current', 'true');
          button.tabIndex = 0;
        }
        if (pair) pair.append('\u00a0', button);
        else addToken(parent, button);
        pair = null;
        clockOf = token.node;
        break;
      }
      case 'nag': {
        const { glyph, name } = nagGlyph(token.nag);
        const abbr = document.createElement('abbr');
        abbr.className = 'nag';
        abbr.textContent = glyph;
        abbr.title = name;
        addToken(parent, abbr);
        break;
      }
      case 'comment': {
        // The commands a program left in the comment are shown for what
        // they say (a clock), not as their text.
        const text = token.remark ?? token.text;
        if (!text) break;
        const span = document.createElement('span');
        span.className = 'comment';
        span.textContent = text;
        addToken(parent, span);
        break;
      }
      default: {
        const span = document.createElement('span');
        span.className = token.kind;
        span.textContent = token.text;
        addToken(parent, span);
      }
    }
  }
  if (clockOf) addClock(stack.at(-1), clockOf);
  // One move of the list is in the Tab order: the shown one, else the first.
  const entry = list.querySelector('[aria-current]') || list.querySelector('button.move');
  if (entry) entry.tabIndex = 0;
  if (list.childElementCount === 0) {
    const empty = document.createElement('span');
    empty.className = 'empty';
    empty.textContent = 'No moves yet';
    list.append(empty);
  }
  showInList(list, list.querySelector('[aria-current]'));
}

// Scrolls the list, and only the list, so that item is in view: the page
// itself stays where the player has it.
export function showInList(list, item) {
  if (!item) return;
  const box = list.getBoundingClientRect();
  const at = item.getBoundingClientRect();
  if (at.top < box.top) list.scrollTop -= box.top - at.top;
  else if (at.bottom > box.bottom) list.scrollTop += at.bottom - box.bottom;
}
