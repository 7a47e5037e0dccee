// SPDX-License-Identifier: GPL-3.0-or-later
// Where the tree comes from and goes to: a FEN, a PGN (pasted, a file of
// one game or several), a link, the place kept across visits and the
// library of games kept in the browser; and the game's context shown
// above the moves (players, event, date, result, opening).

import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { $, announce, copyText } from './dom.js';
import { ask } from './ask.js';
import { Library } from './library.js';
import { MoveTree, parsePgn, treeToPgn } from './movetree.js';
import { loadOpenings, openingOf } from './openings.js';
import { gameContext, gameTitle, splitGames } from './pgnheaders.js';
import { lineHash, treeFromHash } from './share.js';
import { showNode } from './analysis.js';
import { cancelReview, showReviewResults } from './reviewpanel.js';
import { currentChess, gameRunning, replaceTree, reviewRunning, state } from './state.js';

const STORAGE_KEY = 'valcor.page';

let fileGames = null;         // the games of the last file or paste of several, for the picker
let openings = null;          // the opening table, once fetched
let library = null;           // the games kept in the browser, once opened

export function initGameFiles() {
  $('startpos').addEventListener('click', () => setPosition(DEFAULT_POSITION));
  $('fen-form').addEventListener('submit', (event) => {
    event.preventDefault();
    setPosition($('fen').value.trim());
  });
  $('copy-fen').addEventListener('click', () => copyText(currentChess().fen(), $('copy-fen'), $('fen')));
  $('game-picker').addEventListener('change', () => loadPickedGame(Number($('game-picker').value)));

  loadOpenings().then((table) => {
    openings = table;
    drawGameInfo();
  });

  $('library-list').addEventListener('click', async (event) => {
    const item = event.target.closest('li[data-id]');
    if (!item || !library) return;
    const id = Number(item.dataset.id);
    const game = await library.get(id);
    if (!game) return;
    if (event.target.closest('.library-open')) {
      if (gameRunning()) {
        announce('A game is running: it must end before another is opened');
        return;
      }
      $('game-picker-row').hidden = true;
      fileGames = null;
      loadPgnText(game.pgn, { keep: false });
    } else if (event.target.closest('.library-delete')) {
      const title = item.querySelector('.library-open').textContent;
      if (!(await ask(`Delete ${title} from your games?`, 'Delete'))) return;
      await library.remove(id);
      announce(`${title} deleted`);
      drawLibrary();
    }
  });
  $('library-export').addEventListener('click', async () => {
    if (library) downloadText(await library.exportPgn(), 'valcor-games.pgn');
  });
  Library.open().then((opened) => {
    library = opened;
    if (!opened) $('library-note').textContent = 'This browser keeps no games here (storage is switched off).';
    drawLibrary();
  });

  $('load-pgn').addEventListener('click', () => loadPgnText($('pgn-input').value));
  $('pgn-file').addEventListener('change', async () => {
    const file = $('pgn-file').files[0];
    if (!file) return;
    if (loadPgnText(await file.text())) $('pgn-input').value = '';
    $('pgn-file').value = '';
  });
  $('export-pgn').addEventListener('click', () => copyText(currentPgn(), $('export-pgn')));
  $('download-pgn').addEventListener('click', () => downloadText(currentPgn() + '\n', 'valcor-game.pgn'));
  $('copy-link').addEventListener('click', () => {
    const url = new URL(location.href);
    url.hash = lineHash(state.tree);
    copyText(url.href, $('copy-link'));
  });
}

// A new tree (a FEN, a PGN, a link): what was shown goes, and with it the
// review of the old tree.
function setTree(tree, tags = {}) {
  replaceTree(tree, tags);
  if (reviewRunning()) cancelReview();
  showReviewResults();
  showNode({ animated: false });
}

function setPosition(fen) {
  let tree;
  try {
    tree = new MoveTree(fen);
  } catch (err) {
    $('fen-error').textContent = `Not a usable FEN: ${err.message}`;
    $('fen-error').hidden = false;
    return false;
  }
  $('fen-error').hidden = true;
  setTree(tree);
  return true;
}

// ---------------------------------------------------------------------------
// PGN in and out, links and the position kept across visits

export function currentPgn() {
  return treeToPgn(state.tree, { headers: state.headers, result: state.result }).trimEnd();
}

// A PGN of one game or of several: a file of several offers its games in
// the picker, its first one loaded. keep: the game goes into the library.
function loadPgnText(text, { keep = true } = {}) {
  if (gameRunning()) return false;
  const games = splitGames(text);
  if (games.length > 1) {
    fileGames = games;
    $('game-picker').replaceChildren(...games.map((g, i) => new Option(`${i + 1}. ${gameTitle(g.headers)}`, String(i))));
    $('game-count').textContent = `${games.length} games in the file`;
    $('game-picker-row').hidden = false;
    $('pgn-tools').open = true;
    return loadPickedGame(0, { keep });
  }
  fileGames = null;
  $('game-picker-row').hidden = true;
  return loadGameText(text, { keep });
}

function loadPickedGame(index, { keep = true } = {}) {
  const games = fileGames;
  if (!games || !games[index]) return false;
  $('game-picker').value = String(index);
  return loadGameText(games[index].text, { keep, prefix: `Game ${index + 1} of ${games.length}` });
}

function loadGameText(text, { keep = true, prefix = 'Game' } = {}) {
  let game;
  try {
    game = parsePgn(text);
  } catch (err) {
    $('pgn-error').textContent = `Not a usable PGN: ${err.message}`;
    $('pgn-error').hidden = false;
    return false;
  }
  $('pgn-error').hidden = true;
  if (gameRunning()) return false;
  setTree(game.tree, { headers: game.headers, result: game.result });
  announce(`${prefix} loaded: ${game.tree.mainline().length} plies`);
  if (keep) keepGame('imported');
  return true;
}

function downloadText(text, name) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/x-chess-pgn' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// The tree, its tags and the shown place survive a reload; a game in
// progress is kept as its moves so far.
export function saveState() {
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({
      pgn: currentPgn(), place: state.tree.indexPath(),
    }));
  } catch {
    // storage full or switched off: the page works without it
  }
}

// The tree of the visit before, or of the link that opened the page:
// {tree, headers, result} or {tree}; null for none.
export function restoreState() {
  try {
    const fromLink = treeFromHash(location.hash);
    // Once shown, the line is the page's like any other: a reload shows
    // what the player has made of it since.
    if (fromLink) {
      history.replaceState(null, '', location.pathname + location.search);
      return { tree: fromLink };
    }
  } catch (err) {
    $('pgn-error').textContent = `The link's line cannot be shown: ${err.message}`;
    $('pgn-error').hidden = false;
  }
  try {
    const saved = JSON.parse(localStorage.getItem(STORAGE_KEY) || 'null');
    if (!saved || typeof saved.pgn !== 'string') return null;
    const game = parsePgn(saved.pgn);
    if (Array.isArray(saved.place)) game.tree.goTo(game.tree.nodeAtIndexPath(saved.place));
    return game;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// The game's context: players, event, date, result and opening

export function drawGameInfo() {
  const tree = state.tree;
  const headers = state.headers;
  const context = gameContext(headers, state.result);
  const tagged = ['White', 'Black', 'Event'].some((name) => headers[name] && headers[name] !== '?');
  let end = tree.current;
  while (end.children.length) end = end.children[0];
  const opening = openingOf(tree, openings, end);
  const openingText = opening ? `${opening.eco} ${opening.name}` : context.opening;
  $('game-players').textContent = tagged ? [context.players, context.result].filter(Boolean).join(' · ') : '';
  $('game-event').textContent = tagged ? [context.event, context.date].filter(Boolean).join(' · ') : '';
  $('game-opening').textContent = openingText;
  $('game-info').hidden = !(tagged || openingText);
}

// ---------------------------------------------------------------------------
// The library: the games kept in the browser

// Keeps the shown game (source: "played" or "imported").
export async function keepGame(source) {
  if (!library) return;
  const kept = library;
  const headers = state.headers;
  const context = gameContext(headers, state.result);
  const opening = openingOf(state.tree, await loadOpenings());
  try {
    await kept.add({
      pgn: currentPgn(), white: headers.White || '?', black: headers.Black || '?', result: state.result,
      date: context.date, event: context.event,
      opening: opening ? `${opening.eco} ${opening.name}` : context.opening, source,
    });
  } catch {
    return;                     // storage full: the game is still on the page
  }
  drawLibrary();
}

async function drawLibrary() {
  if (!library) return;
  const games = await library.list();
  $('library-count').textContent = String(games.length);
  $('library-export').disabled = games.length === 0;
  $('library-list').replaceChildren(...games.map((game) => {
    const item = document.createElement('li');
    item.dataset.id = String(game.id);
    const open = document.createElement('button');
    open.className = 'library-open';
    const title = [`${game.white} – ${game.black}`, game.result !== '*' && game.result, game.date]
      .filter(Boolean).join(' · ');
    open.textContent = title;
    open.title = 'Open this game';
    const detail = document.createElement('span');
    detail.className = 'library-detail';
    detail.textContent = [game.opening, game.event, game.source === 'played' ? 'played here' : 'imported']
      .filter(Boolean).join(' · ');
    const remove = document.createElement('button');
    remove.className = 'library-delete';
    remove.textContent = 'Delete';
    remove.setAttribute('aria-label', `Delete ${title}`);
    item.append(open, detail, remove);
    return item;
  }));
}
