// SPDX-License-Identifier: GPL-3.0-or-later
// The page: a board over a tree of moves, the engine in a Worker, analysis,
// game review and play.

import { COLOR } from './vendor/cm-chessboard/src/Chessboard.js';
import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { Engine } from './engine.js';
import { $, announce, copyText } from './dom.js';
import { ask } from './ask.js';
import {
  clockText, drawAccepted, gameOutcome, levelText, levelsFor, parseTimeControl,
} from './game.js';
import { Library } from './library.js';
import { MoveTree, parsePgn, treeToPgn } from './movetree.js';
import { loadOpenings, openingOf } from './openings.js';
import { gameContext, gameTitle, splitGames } from './pgnheaders.js';
import { ReviewEngines, reviewEngineCount } from './reviewpool.js';
import { lineHash, treeFromHash } from './share.js';
import { moveSound } from './sound.js';
import { initEngineStatus, logEngineLine, showLoadProgress } from './enginestatus.js';
import { haltSearch, initSearch, search } from './search.js';
import { flip, initBoard, syncBoard } from './boardview.js';
import { clearAnalysis, initAnalysis, offerLines, setAnalysing, showNode } from './analysis.js';
import {
  drawMoveList, drawNav, initMoveSound, initMoves, resetBoardKeys, takeBack, takebackTarget,
} from './moves.js';
import { cancelReview, drawReviewGraph, initReview, showReviewResults, startReview, trimReview } from './reviewpanel.js';
import {
  currentChess, gameRunning, replaceTree, reviewRunning, setMode, setTags, startGame, state,
} from './state.js';


// ---------------------------------------------------------------------------
const STORAGE_KEY = 'valcor.page';

let fileGames = null;         // the games of the last file or paste of several, for the picker
let openings = null;          // the opening table, once fetched
let library = null;           // the games kept in the browser, once opened

function initGameFiles() {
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

function currentPgn() {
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
function saveState() {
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
function restoreState() {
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

function drawGameInfo() {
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
async function keepGame(source) {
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

// ---------------------------------------------------------------------------
let levels = levelsFor(null); // what the level list offers

const colorName = (color) => (color === 'w' ? 'White' : 'Black');

function initPlay() {
  $('game-form').addEventListener('submit', (event) => {
    event.preventDefault();
    newGame();
  });
  $('resign').addEventListener('click', async () => {
    const game = state.game;
    if (!game || game.over) return;
    if (!(await ask('Resign this game?', 'Resign')) || game !== state.game || game.over) return;
    endGame(game.userColor === 'w' ? '0-1' : '1-0', 'you resigned', { comment: `${colorName(game.userColor)} resigns` });
  });
  $('copy-pgn').addEventListener('click', () => copyText($('pgn').value, $('copy-pgn'), $('pgn')));

  $('game-takeback').addEventListener('click', async () => {
    const game = state.game;
    const target = takebackTarget(game);
    if (!gameRunning() || !target) return;
    game.turn++;                // a search running for the engine's turn now counts for nothing
    haltSearch();
    takeBack(target);
    syncBoard(false);
    announce('Move taken back');
    nextTurn();
  });

  // The engine takes a draw when it stands worse, or when the game has gone
  // on long enough and its own evaluation sees nothing in it; it judges by
  // its last search, which it keeps to itself.
  $('offer-draw').addEventListener('click', async () => {
    const game = state.game;
    if (!gameRunning()) return;
    if (!(await ask('Offer Valcor a draw?', 'Offer a draw')) || game !== state.game || !gameRunning()) return;
    if (drawAccepted(game.engineScore, currentChess().moveNumber())) {
      endGame('1/2-1/2', 'draw agreed', { comment: 'Draw agreed' });
    } else {
      // Said until the game goes on.
      $('result').textContent = 'Valcor declines the draw';
      $('result').dataset.declined = String(game.turn);
      announce('Valcor declines the draw');
    }
  });
}

// Once the engine has started: the levels its UCI_Elo range holds, full
// strength chosen at first.
function offerLevels() {
  const elo = engine.hasOption('UCI_LimitStrength') ? engine.options.get('uci_elo') : null;
  levels = levelsFor(elo);
  $('level').replaceChildren(...levels.map((l, i) => new Option(levelText(l), String(i))));
  $('level').value = String(levels.length - 1);
  $('level-label').hidden = levels.length < 2;
}

async function newGame() {
  const tc = parseTimeControl($('tc').value);
  if (!tc) {
    $('result').textContent = 'Time control: minutes + increment seconds, for example 3+2';
    return;
  }
  const fromBoard = $('start-from').value === 'board';
  const tree = fromBoard ? new MoveTree(state.tree.fullFen(), { chess960: state.tree.chess960 })
    : new MoveTree(DEFAULT_POSITION);
  if (gameOutcome(tree.chess())) {
    $('result').textContent = 'The board\'s position is already over: set another one in Analysis';
    return;
  }
  if (state.game && !state.game.over) endGame('*', 'game abandoned', { termination: 'abandoned' });
  let userColor = $('side').value;
  if (userColor === 'random') userColor = Math.random() < 0.5 ? 'w' : 'b';
  await haltSearch();
  engine.send('ucinewgame');
  clearAnalysis();
  // This module alone writes into the game; the others read it.
  startGame({
    userColor,
    tc,
    level: levels[Number($('level').value)] || levels.at(-1),
    clocks: { w: tc.baseMs, b: tc.baseMs },
    turnStart: performance.now(),
    over: false,
    started: new Date(),
    timer: setInterval(tick, 100),
    engineScore: null,          // the engine's own view of its last search, kept from the user
    turn: 0,                    // counts the turns, so that a taken-back search is ignored
  }, tree);
  showReviewResults();
  document.body.dataset.game = 'playing';
  $('result').textContent = '';
  delete $('result').dataset.result;
  delete $('result').dataset.declined;
  $('pgn-box').hidden = true;
  $('resign').disabled = false;
  flip(userColor === 'w' ? COLOR.white : COLOR.black);
  syncBoard(false);
  announce(`New game: you play ${colorName(userColor)}`);
  nextTurn();
}

function nextTurn() {
  const game = state.game;
  const chess = currentChess();
  const outcome = gameOutcome(chess);
  if (outcome) {
    endGame(outcome.result, outcome.reason);
    return;
  }
  game.turn++;
  game.turnStart = performance.now();
  document.body.dataset.turn = chess.turn() === game.userColor ? 'user' : 'engine';
  drawClocks();
  drawNav();
  if (chess.turn() !== game.userColor) engineMove(game);
}

// A move of the game has been made: the mover's clock stops at once, the
// next side's starts once the board shows the move.
async function gameMoveMade(shown) {
  const game = state.game;
  if (!game || game.over) return;
  const mover = currentChess().turn() === 'w' ? 'b' : 'w';
  game.clocks[mover] -= performance.now() - game.turnStart;
  if (game.clocks[mover] <= 0) {
    game.clocks[mover] = 0;
    endGame(mover === 'w' ? '0-1' : '1-0', `${mover === game.userColor ? 'you' : 'Valcor'} lost on time`,
      { termination: 'time forfeit', comment: `${colorName(mover)} loses on time` });
    return;
  }
  game.clocks[mover] += game.tc.incMs;
  game.turnStart = performance.now();
  if ($('result').dataset.declined) {
    $('result').textContent = '';
    delete $('result').dataset.declined;
  }
  game.turn++;
  document.body.dataset.turn = 'moving';
  const turn = game.turn;
  await shown;
  if (game !== state.game || game.over || turn !== game.turn) return;
  nextTurn();
}

async function engineMove(game) {
  const ms = (v) => Math.max(0, Math.round(v));
  const go = `go wtime ${ms(game.clocks.w)} btime ${ms(game.clocks.b)} winc ${game.tc.incMs} binc ${game.tc.incMs}`;
  const turn = game.turn;
  let reply;
  try {
    reply = await search(go, {
      elo: game.level.elo,
      onInfo: (info) => {
        if (info.multipv === 1 && info.score && !info.score.bound) game.engineScore = info.score;
      },
    });
  } catch {
    return;
  }
  if (game !== state.game || game.over || turn !== game.turn) return;
  const uci = reply.bestmove || '';
  const node = state.tree.play(uci);
  if (!node) {
    endGame(game.userColor === 'w' ? '1-0' : '0-1', `Valcor sent an illegal move (${uci})`,
      { termination: 'rules infraction' });
    return;
  }
  if ($('sound').checked) moveSound(node.san.includes('x'));
  announce(`Valcor plays ${node.san}`);
  gameMoveMade(syncBoard());
}

function tick() {
  const game = state.game;
  if (!game || game.over) return;
  const side = currentChess().turn();
  if (side === game.userColor && game.clocks[side] - (performance.now() - game.turnStart) <= 0) {
    game.clocks[side] = 0;
    endGame(side === 'w' ? '0-1' : '1-0', 'you lost on time',
      { termination: 'time forfeit', comment: `${colorName(side)} loses on time` });
    return;
  }
  drawClocks();
}

function drawClocks() {
  const game = state.game;
  if (!game) return;
  const side = currentChess().turn();
  const left = (color) => game.clocks[color] - (!game.over && color === side ? performance.now() - game.turnStart : 0);
  const engineColor = game.userColor === 'w' ? 'b' : 'w';
  $('clock-user').querySelector('.time').textContent = clockText(left(game.userColor));
  $('clock-engine').querySelector('.time').textContent = clockText(left(engineColor));
  $('clock-user').classList.toggle('running', !game.over && side === game.userColor);
  $('clock-engine').classList.toggle('running', !game.over && side === engineColor);
}

// reason is said on the page; the PGN has a standard Termination tag and
// the reason as a comment after the last move (comment, else reason).
function endGame(result, reason, { termination = 'normal', comment = reason } = {}) {
  const game = state.game;
  if (!game || game.over) return;
  game.over = true;
  clearInterval(game.timer);
  haltSearch();
  game.result = result;
  drawClocks();
  document.body.dataset.game = 'over';
  document.body.dataset.turn = '';
  $('resign').disabled = true;
  const said = `${result === '*' ? 'No result' : result}: ${reason}`;
  $('result').textContent = said;
  $('result').dataset.result = result;
  announce(said);
  const date = game.started;
  const pad = (n) => String(n).padStart(2, '0');
  const engineColor = game.userColor === 'w' ? 'Black' : 'White';
  const headers = {
    Event: 'Valcor web game',
    Site: location.host || 'local',
    Date: `${date.getFullYear()}.${pad(date.getMonth() + 1)}.${pad(date.getDate())}`,
    White: game.userColor === 'w' ? 'You' : engine.name || 'Valcor',
    Black: game.userColor === 'b' ? 'You' : engine.name || 'Valcor',
  };
  if (game.level.elo !== null) headers[`${engineColor}Elo`] = String(game.level.elo);
  headers.Level = levelText(game.level);
  headers.TimeControl = `${game.tc.baseMs / 1000}+${game.tc.incMs / 1000}`;
  headers.Termination = termination;
  // The reason goes after the last move, or before the result of a game
  // without moves.
  const last = state.tree.mainline().at(-1);
  const note = comment ? comment.replace(/[{}]/g, '') : '';
  if (last) last.comment = note;
  else state.tree.root.comment = note;
  setTags(headers, result);
  $('pgn').value = currentPgn();
  $('pgn-box').hidden = false;
  drawNav();
  saveState();
  drawGameInfo();
  // A game left before its first move is no game to keep.
  if (state.tree.mainline().length > 0 || result !== '*') keepGame('played');
}

// ---------------------------------------------------------------------------
const MODES = ['analysis', 'review', 'play'];

function initModes() {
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

// ---------------------------------------------------------------------------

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
initPlay();
initModes();
initMoveSound();

const restored = restoreState();
if (restored) replaceTree(restored.tree, { headers: restored.headers || {}, result: restored.result || '*' });
syncBoard(false);
