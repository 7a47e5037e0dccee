// SPDX-License-Identifier: GPL-3.0-or-later
// The page: a board over a tree of moves, the engine in a Worker, analysis,
// game review and play.

import { Chessboard, COLOR, INPUT_EVENT_TYPE } from './vendor/cm-chessboard/src/Chessboard.js';
import { Markers } from './vendor/cm-chessboard/src/extensions/markers/Markers.js';
import { Arrows, ARROW_TYPE } from './vendor/cm-chessboard/src/extensions/arrows/Arrows.js';
import { Accessibility } from './vendor/cm-chessboard/src/extensions/accessibility/Accessibility.js';
import {
  PromotionDialog, PROMOTION_DIALOG_RESULT_TYPE,
} from './vendor/cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';
import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { Engine } from './engine.js';
import { scoreText, whiteScore, whiteShare } from './uci-info.js';
import {
  clockText, drawAccepted, gameOutcome, levelText, levelsFor, parseTimeControl, pvToSan,
} from './game.js';
import { MoveTree, parsePgn, treeToPgn } from './movetree.js';
import { classifyEntries, finalScore, reviewScores, reviewSummary } from './review.js';
import { drawEvalGraph, drawMarkNote, drawSummary, markArrows } from './reviewview.js';
import { ReviewEngines, reviewEngineCount, reviewGame } from './reviewpool.js';
import { drawMoves } from './movelist.js';
import { lineHash, treeFromHash } from './share.js';
import { enableSound, moveSound } from './sound.js';
import { ask } from './ask.js';
import { enableBoardKeys } from './boardkeys.js';
import { Library } from './library.js';
import { loadOpenings, openingOf } from './openings.js';
import { gameContext, gameTitle, splitGames } from './pgnheaders.js';

const $ = (id) => document.getElementById(id);
const LOG_LINES = 1000;
const MAX_LINES_SHOWN = 5;    // MultiPV choices offered
const STORAGE_KEY = 'valcor.page';
const SOUND_KEY = 'valcor.sound';

// The board's own marks for the last move and a king in check, drawn by our
// style sheet.
const LAST_MOVE_MARKER = { class: 'marker-last-move', slice: 'markerSquare' };
const CHECK_MARKER = { class: 'marker-check', slice: 'markerCircleFilled' };

const state = {
  mode: 'analysis',
  tree: new MoveTree(),
  headers: {},                // the loaded game's tag pairs (PGN import)
  result: '*',
  analysing: false,
  searchId: 0,                // the latest search asked for
  lines: new Map(),           // multipv -> latest info of the search shown
  expanded: new Set(),        // multipv numbers of the lines shown whole
  multiPv: 1,                 // lines asked for in analysis
  engineMultiPv: 1,           // what the engine was last told
  engineElo: null,            // the UCI_Elo in force; null: full strength
  engineChess960: false,      // whether the engine was told UCI_Chess960
  engineAnalyse: null,        // the UCI_AnalyseMode in force (analysis and review: on)
  levels: levelsFor(null),    // what the level list offers
  game: null,                 // the game in play mode
  review: null,               // the latest game review
  engineReady: false,
  shownChess: null,           // {node, chess} of the shown position
  fileGames: null,            // the games of the last file or paste of several, for the picker
  openings: null,             // the opening table, once fetched
  library: null,              // the games kept in the browser, once opened
};

// The rules' view of the shown position, with its history.
function currentChess() {
  const tree = state.tree;
  if (!state.shownChess || state.shownChess.node !== tree.current || state.shownChess.tree !== tree) {
    state.shownChess = { tree, node: tree.current, chess: tree.chess() };
  }
  return state.shownChess.chess;
}

function announce(text) {
  $('announce').textContent = text;
}

// ---------------------------------------------------------------------------
// Engine

const params = new URL(location.href).searchParams;
const logLines = [];
const engine = new Engine({
  engineBase: params.get('engine'),
  onProgress: (loaded, total) => {
    const bar = $('load-progress');
    if (total > 0) {
      bar.value = loaded / total;
      $('status-text').textContent = `Loading the engine… ${Math.min(100, Math.round((100 * loaded) / total))}%`;
    } else {
      bar.removeAttribute('value');
    }
  },
  onLine: (direction, line) => {
    // In a game the engine's thoughts are the player's to find out on the
    // board: its info lines (but for its notes, "info string") and the reply
    // it expects are kept out.
    if (direction !== 'in' && gameRunning()) {
      if (/^info\b(?! string)/.test(line)) {
        if (!state.game.logNoted) logLines.push('(the engine\'s thoughts are not shown during a game)');
        state.game.logNoted = true;
        return;
      }
      line = line.replace(/ ponder \S+/, '');
    }
    logLines.push((direction === 'in' ? '> ' : '') + line);
    if (logLines.length > LOG_LINES) logLines.splice(0, logLines.length - LOG_LINES);
    if ($('log-box').open) showLog();
  },
});
// The log shows its newest lines, and follows them unless scrolled back.
function showLog(follow = false) {
  const log = $('log');
  const atEnd = follow || log.scrollTop + log.clientHeight >= log.scrollHeight - 2;
  log.textContent = logLines.join('\n');
  if (atEnd) log.scrollTop = log.scrollHeight;
}
$('log-box').addEventListener('toggle', () => showLog(true));

// The review's engines, one per core up to four, each in its own Worker.
const reviewEngines = new ReviewEngines({
  count: reviewEngineCount(navigator.hardwareConcurrency),
  make: () => new Engine({ engineBase: params.get('engine'), onLine: engine.onLine }),
});

engine.failed.catch((err) => {
  state.engineReady = false;
  document.body.dataset.engine = 'failed';
  $('status').classList.add('error');
  $('status-text').textContent = `The engine failed to load: ${err.message}`;
  $('load-progress').hidden = true;
  for (const id of ['analyse', 'new-game', 'resign', 'review', 'offer-draw', 'game-takeback']) $(id).disabled = true;
});

engine.start().then(() => {
  state.engineReady = true;
  document.body.dataset.engine = 'idle';
  $('status-text').textContent = `${engine.name || 'Engine'} ready`;
  $('load-progress').hidden = true;
  for (const id of ['analyse', 'new-game', 'review']) $(id).disabled = false;
  const option = engine.options.get('multipv');
  if (option) {
    const most = Math.min(MAX_LINES_SHOWN, option.max || 1);
    for (let k = 1; k <= most; k++) $('multipv').append(new Option(String(k), String(k)));
    $('multipv-label').hidden = most < 2;
  }
  // Play offers the levels the engine's UCI_Elo range holds, full strength
  // chosen at first.
  const elo = engine.hasOption('UCI_LimitStrength') ? engine.options.get('uci_elo') : null;
  state.levels = levelsFor(elo);
  $('level').replaceChildren(...state.levels.map((l, i) => new Option(levelText(l), String(i))));
  $('level').value = String(state.levels.length - 1);
  $('level-label').hidden = state.levels.length < 2;
}, () => {});

// Starts a search of node (the shown one by default) with lines principal
// variations, at that UCI_Elo (null: full strength, as every analysis and
// review); onInfo(info) for its info lines; resolves with its bestmove.
function search(goCommand, { lines = 1, elo = null, node = state.tree.current, onInfo = () => {} } = {}) {
  const id = ++state.searchId;
  const tree = state.tree;
  const done = engine.go({
    startFen: tree.startFen === DEFAULT_POSITION ? null : tree.startFen,
    moves: tree.uciMoves(node),
    go: goCommand,
    before: () => {
      // Between two searches: the only time an option may change.
      if (engine.hasOption('MultiPV') && state.engineMultiPv !== lines) {
        engine.setOption('MultiPV', lines);
        state.engineMultiPv = lines;
      }
      const chess960 = Boolean(tree.chess960);
      if (engine.hasOption('UCI_Chess960') && state.engineChess960 !== chess960) {
        engine.setOption('UCI_Chess960', chess960);
        state.engineChess960 = chess960;
      }
      const analyse = !gameRunning();
      if (state.engineAnalyse !== analyse) {
        engine.setOption('UCI_AnalyseMode', analyse);
        state.engineAnalyse = analyse;
      }
      if (state.engineElo !== elo) {
        if (elo !== null) engine.setOption('UCI_Elo', elo);
        engine.setOption('UCI_LimitStrength', elo !== null);
        state.engineElo = elo;
      }
      if (id === state.searchId) document.body.dataset.engine = 'searching';
    },
    onInfo: (info) => { if (id === state.searchId) onInfo(info); },
  });
  done.then(() => {
    if (id === state.searchId) document.body.dataset.engine = 'idle';
  }, () => {});
  return done;
}

// Ends the running search and drops whatever it still says: its lines
// and its move belong to a position or a turn that is gone.
function haltSearch() {
  const id = ++state.searchId;
  return engine.stop().then(() => {
    if (id === state.searchId) document.body.dataset.engine = 'idle';
  }, () => {});
}

// ---------------------------------------------------------------------------
// Analysis display

function showInfo(info, fen, turn) {
  if (info.nps !== undefined) $('nps').textContent = info.nps.toLocaleString('en');
  if (info.nodes !== undefined) $('nodes').textContent = info.nodes.toLocaleString('en');
  if (!info.score || !info.pv || info.pv.length === 0) return;
  if (info.score.bound) return;
  state.lines.set(info.multipv, { ...info, fen, turn });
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
  const keys = [...state.lines.keys()].sort((a, b) => a - b).filter((k) => k <= state.multiPv);
  for (const k of keys) {
    const line = state.lines.get(k);
    const item = document.createElement('li');
    item.dataset.pv = line.pv.join(' ');
    item.dataset.fen = line.fen;
    item.dataset.multipv = String(k);
    item.tabIndex = 0;
    item.setAttribute('aria-expanded', String(state.expanded.has(k)));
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
  const keys = [...state.lines.keys()].sort((a, b) => b - a).filter((k) => k <= state.multiPv);
  for (const k of keys) {
    const move = state.lines.get(k).pv[0];
    board.addArrow(k === 1 ? ARROW_TYPE.success : ARROW_TYPE.secondary, move.slice(0, 2), move.slice(2, 4));
  }
}

// A click on a line shows it whole (or cut again), through the redraws of
// the search.
function toggleLine(event) {
  const item = event.target.closest('li[data-multipv]');
  if (!item) return;
  const k = Number(item.dataset.multipv);
  if (!state.expanded.delete(k)) state.expanded.add(k);
  item.setAttribute('aria-expanded', String(state.expanded.has(k)));
}
$('pv-lines').addEventListener('click', toggleLine);
$('pv-lines').addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  event.preventDefault();
  toggleLine(event);
});

function showEval(score) {
  const share = whiteShare(score);
  $('eval-fill').style.height = `${(100 * share).toFixed(1)}%`;
  // A mated position is not a mate in one: it is the game's result.
  const chess = currentChess();
  $('eval-text').textContent = score && chess.isCheckmate() ? (chess.turn() === 'w' ? '0-1' : '1-0') : scoreText(score);
  $('eval-bar').dataset.leader = share >= 0.5 ? 'w' : 'b';
}

function clearAnalysis() {
  state.lines.clear();
  $('pv-lines').replaceChildren();
  for (const id of ['depth', 'nps', 'nodes']) $(id).textContent = '–';
  delete $('depth').dataset.depth;
  showEval(null);
  board.removeArrows();
}

// Lines always belong to the board: a search remembers the position it
// started from, and a stopped search's last lines for a position the board
// has left are dropped.
function restartAnalysis() {
  if (state.mode !== 'analysis') return;
  clearAnalysis();
  if (!state.analysing) return;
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
    lines: state.multiPv,
    onInfo: (info) => {
      if (state.mode === 'analysis' && fen === currentChess().fen()) showInfo(info, fen, turn);
    },
  });
}

async function setAnalysing(on) {
  state.analysing = on;
  $('analyse').textContent = on ? 'Stop analysis' : 'Start analysis';
  $('analyse').dataset.state = on ? 'on' : 'off';
  if (on) restartAnalysis();
  else await engine.stop();
}

// ---------------------------------------------------------------------------
// Board

const board = new Chessboard($('board'), {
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

function gameRunning() {
  return Boolean(state.mode === 'play' && state.game && !state.game.over);
}

function userMayMove() {
  if (state.mode === 'play' && !state.engineReady) return false;
  if (state.mode === 'review' && state.review && state.review.running) return false;
  const chess = currentChess();
  if (chess.isGameOver()) return false;
  if (!gameRunning()) return state.mode !== 'play';
  return chess.turn() === state.game.userColor;
}

// Shows the tree's current node on the board, with its last move and check
// marked; resolves once the pieces have moved.
function syncBoard(animated = true) {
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
  drawMoveList();
  drawNav();
  drawReviewGraph();
  drawGameInfo();
  boardKeys.reset();
  saveState();
  return shown;
}

// Every change of the shown position goes through here.
function showNode({ animated = true } = {}) {
  const shown = syncBoard(animated);
  restartAnalysis();
  return shown;
}

// ---------------------------------------------------------------------------
// The move list: the tree in SAN, variations in brackets, the shown move
// marked; a click on a move goes there.

function drawMoveList() {
  const marks = state.review && state.review.tree === state.tree ? state.review.marks : new Map();
  drawMoves($('move-list'), state.tree, marks);
}

$('move-list').addEventListener('click', (event) => {
  const button = event.target.closest('button.move');
  if (!button || !navigationAllowed()) return;
  const node = state.tree.nodeById(Number(button.dataset.node));
  if (node && node !== state.tree.current) {
    state.tree.goTo(node);
    showNode({ animated: false });
  }
});

// Stepping through the moves is for analysis and review; a running game
// is played at its end.
function navigationAllowed() {
  return !gameRunning() && !(state.review && state.review.running);
}

function navigate(step) {
  if (!navigationAllowed()) return false;
  const tree = state.tree;
  const moved = { start: () => tree.toStart(), back: () => tree.back(),
    forward: () => tree.forward(), end: () => tree.toEnd() }[step]();
  if (moved) showNode({ animated: step === 'back' || step === 'forward' });
  return moved;
}

function drawNav() {
  const allowed = navigationAllowed();
  const tree = state.tree;
  const atStart = tree.current === tree.root;
  const atEnd = tree.current.children.length === 0;
  $('nav-start').disabled = !allowed || atStart;
  $('nav-back').disabled = !allowed || atStart;
  $('nav-forward').disabled = !allowed || atEnd;
  $('nav-end').disabled = !allowed || atEnd;
  $('takeback').disabled = atStart;
  const game = state.game;
  $('game-takeback').disabled = !gameRunning() || !takebackTarget(game);
  $('offer-draw').disabled = !gameRunning();
}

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

// ---------------------------------------------------------------------------
// Moves by hand: the board (drag or click) and the move field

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
board.enableMoveInput(onBoardInput);

const boardKeys = enableBoardKeys({
  board,
  element: $('board'),
  whiteAtBottom: () => ($('board').dataset.orientation || board.getOrientation()) === COLOR.white,
  moves: (square) => (userMayMove() ? currentChess().moves({ square, verbose: true }) : []),
  play: (move) => (userMove(move) ? state.tree.current.san : null),
  announce,
});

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
  if (gameRunning()) gameMoveMade(syncBoard());
  else showNode();
  return true;
}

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

// ---------------------------------------------------------------------------
// Analysis controls

// A new tree (a FEN, a PGN, a link): what was shown goes, and with it the
// review of the old tree.
function setTree(tree, { headers = {}, result = '*' } = {}) {
  state.tree = tree;
  state.headers = headers;
  state.result = result;
  state.shownChess = null;
  if (state.review && state.review.running) cancelReview();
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

$('analyse').addEventListener('click', () => setAnalysing(!state.analysing));
$('startpos').addEventListener('click', () => setPosition(DEFAULT_POSITION));
// Take back removes the shown move (and what followed it).
$('takeback').addEventListener('click', () => {
  const node = state.tree.current;
  if (node === state.tree.root || !navigationAllowed()) return;
  takeBack(node);
  showNode();
});
$('flip').addEventListener('click', () => flip(($('board').dataset.orientation || board.getOrientation()) === COLOR.white
  ? COLOR.black : COLOR.white));
$('fen-form').addEventListener('submit', (event) => {
  event.preventDefault();
  setPosition($('fen').value.trim());
});
$('multipv').addEventListener('change', () => {
  state.multiPv = Number($('multipv').value);
  $('pv-lines').style.setProperty('--lines', String(state.multiPv));
  if (state.analysing) restartAnalysis();
  else drawLines();
});

// The board's element says at once which way it is turned; the board's own
// turn waits for its moves to be drawn.
function flip(color) {
  $('board').dataset.orientation = color;
  if (board.getOrientation() !== color) board.setOrientation(color);
  $('eval-bar').classList.toggle('flipped', color === COLOR.black);
}

// Copies text; with no clipboard permission the field is left selected for
// a copy by hand. Says what it did on button.
async function copyText(text, button, field = null) {
  const label = button.dataset.label || button.textContent;
  button.dataset.label = label;
  let copied = false;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    if (field) {
      field.select();
      copied = document.execCommand('copy');
    }
  }
  button.textContent = copied ? 'Copied' : label;
  announce(copied ? `${label.replace(/^Copy /, '')} copied` : 'Copying is not allowed here');
  setTimeout(() => { button.textContent = label; }, 1500);
}

$('copy-fen').addEventListener('click', () => copyText(currentChess().fen(), $('copy-fen'), $('fen')));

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
    state.fileGames = games;
    $('game-picker').replaceChildren(...games.map((g, i) => new Option(`${i + 1}. ${gameTitle(g.headers)}`, String(i))));
    $('game-count').textContent = `${games.length} games in the file`;
    $('game-picker-row').hidden = false;
    $('pgn-tools').open = true;
    return loadPickedGame(0, { keep });
  }
  state.fileGames = null;
  $('game-picker-row').hidden = true;
  return loadGameText(text, { keep });
}

function loadPickedGame(index, { keep = true } = {}) {
  const games = state.fileGames;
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

$('game-picker').addEventListener('change', () => loadPickedGame(Number($('game-picker').value)));

// ---------------------------------------------------------------------------
// The game's context: players, event, date, result and opening

function drawGameInfo() {
  const tree = state.tree;
  const headers = state.headers;
  const context = gameContext(headers, state.result);
  const tagged = ['White', 'Black', 'Event'].some((name) => headers[name] && headers[name] !== '?');
  let end = tree.current;
  while (end.children.length) end = end.children[0];
  const opening = openingOf(tree, state.openings, end);
  const openingText = opening ? `${opening.eco} ${opening.name}` : context.opening;
  $('game-players').textContent = tagged ? [context.players, context.result].filter(Boolean).join(' · ') : '';
  $('game-event').textContent = tagged ? [context.event, context.date].filter(Boolean).join(' · ') : '';
  $('game-opening').textContent = openingText;
  $('game-info').hidden = !(tagged || openingText);
}

loadOpenings().then((table) => {
  state.openings = table;
  drawGameInfo();
});

// ---------------------------------------------------------------------------
// The library: the games kept in the browser

// Keeps the shown game (source: "played" or "imported").
async function keepGame(source) {
  const library = state.library;
  if (!library) return;
  const headers = state.headers;
  const context = gameContext(headers, state.result);
  const opening = openingOf(state.tree, await loadOpenings());
  try {
    await library.add({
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
  const library = state.library;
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

$('library-list').addEventListener('click', async (event) => {
  const item = event.target.closest('li[data-id]');
  if (!item || !state.library) return;
  const id = Number(item.dataset.id);
  const game = await state.library.get(id);
  if (!game) return;
  if (event.target.closest('.library-open')) {
    if (gameRunning()) {
      announce('A game is running: it must end before another is opened');
      return;
    }
    $('game-picker-row').hidden = true;
    state.fileGames = null;
    loadPgnText(game.pgn, { keep: false });
  } else if (event.target.closest('.library-delete')) {
    const title = item.querySelector('.library-open').textContent;
    if (!(await ask(`Delete ${title} from your games?`, 'Delete'))) return;
    await state.library.remove(id);
    announce(`${title} deleted`);
    drawLibrary();
  }
});

$('library-export').addEventListener('click', async () => {
  if (state.library) downloadText(await state.library.exportPgn(), 'valcor-games.pgn');
});

Library.open().then((library) => {
  state.library = library;
  if (!library) $('library-note').textContent = 'This browser keeps no games here (storage is switched off).';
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
$('copy-link').addEventListener('click', () => {
  const url = new URL(location.href);
  url.hash = lineHash(state.tree);
  copyText(url.href, $('copy-link'));
});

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
// Modes

function selectMode(mode) {
  if (mode === state.mode) return;
  if (gameRunning()) {
    if (!window.confirm('Leave the game? It ends without a result.')) return;
    endGame('*', 'game abandoned', { termination: 'abandoned' });
  }
  if (state.review && state.review.running) cancelReview();
  state.mode = mode;
  for (const name of ['analysis', 'review', 'play']) {
    $(`tab-${name}`).setAttribute('aria-selected', String(mode === name));
    $(`${name}-panel`).hidden = mode !== name;
  }
  document.body.dataset.mode = mode;
  if (mode !== 'analysis') setAnalysing(false);
  clearAnalysis();
  drawNav();
  drawReviewGraph();
}
for (const name of ['analysis', 'review', 'play']) {
  $(`tab-${name}`).addEventListener('click', () => selectMode(name));
}

// The tabs follow the usual keys: left and right move between them.
$('tabs').addEventListener('keydown', (event) => {
  const order = ['analysis', 'review', 'play'];
  const step = { ArrowLeft: -1, ArrowRight: 1 }[event.key];
  if (!step) return;
  event.preventDefault();
  event.stopPropagation();
  const at = order.indexOf(state.mode);
  const next = order[(at + step + order.length) % order.length];
  selectMode(next);
  $(`tab-${state.mode}`).focus();
});

// ---------------------------------------------------------------------------
// Review: every position of the main line searched in turn, the graph and
// the marks drawn as the scores come in.

function reviewSetting() {
  const [depth, ms] = $('review-setting').value.split(':').map(Number);
  return { depth, ms };
}

async function startReview() {
  if (state.review && state.review.running) return;
  const tree = state.tree;
  const nodes = [tree.root, ...tree.mainline()];
  const run = {
    tree, nodes, running: true, cancelled: false,
    entries: new Array(nodes.length).fill(null), scores: [], marks: new Map(), moves: [],
  };
  state.review = run;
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

// A move taken back leaves the tree with all that followed it; a review
// that went through it keeps the positions before it only.
function takeBack(node) {
  state.tree.remove(node);
  const run = state.review;
  if (!run || run.tree !== state.tree) return;
  const gone = run.nodes.findIndex((reviewed) => !state.tree.owns(reviewed));
  if (gone < 0) return;
  run.nodes.length = gone;
  run.entries.length = gone;
  classify(run);
  showReviewResults();
}

function cancelReview() {
  const run = state.review;
  if (!run || !run.running) return;
  run.cancelled = true;
  reviewEngines.stop();
}

function drawReviewGraph() {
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

function showReviewResults() {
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

$('review').addEventListener('click', () => startReview());
$('review-cancel').addEventListener('click', () => cancelReview());
$('review-game').addEventListener('click', () => {
  selectMode('review');
  if (state.mode === 'review') startReview();
});

// ---------------------------------------------------------------------------
// Play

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

$('sound').addEventListener('change', () => {
  if ($('sound').checked) enableSound();
  try {
    localStorage.setItem(SOUND_KEY, $('sound').checked ? 'on' : 'off');
  } catch {
    // the toggle still works for this visit
  }
});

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
  state.game = {
    userColor,
    tc,
    level: state.levels[Number($('level').value)] || state.levels.at(-1),
    clocks: { w: tc.baseMs, b: tc.baseMs },
    turnStart: performance.now(),
    over: false,
    started: new Date(),
    timer: setInterval(tick, 100),
    engineScore: null,          // the engine's own view of its last search, kept from the user
    turn: 0,                    // counts the turns, so that a taken-back search is ignored
  };
  state.tree = tree;
  state.headers = {};
  state.result = '*';
  state.shownChess = null;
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

// What a take back in a game undoes: the user's last move and whatever the
// engine answered to it. Null when the user has made no move yet.
function takebackTarget(game) {
  if (!game) return null;
  let node = state.tree.current;
  while (node && node.parent && node.color !== game.userColor) node = node.parent;
  return node && node.parent ? node : null;
}

$('game-takeback').addEventListener('click', async () => {
  const game = state.game;
  const target = takebackTarget(game);
  if (!gameRunning() || !target) return;
  game.turn++;                  // a search running for the engine's turn now counts for nothing
  haltSearch();
  takeBack(target);
  state.shownChess = null;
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

const colorName = (color) => (color === 'w' ? 'White' : 'Black');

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
  state.headers = headers;
  state.result = result;
  $('pgn').value = currentPgn();
  $('pgn-box').hidden = false;
  drawNav();
  saveState();
  drawGameInfo();
  // A game left before its first move is no game to keep.
  if (state.tree.mainline().length > 0 || result !== '*') keepGame('played');
}

// ---------------------------------------------------------------------------

document.body.dataset.mode = 'analysis';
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
const restored = restoreState();
if (restored) {
  state.tree = restored.tree;
  state.headers = restored.headers || {};
  state.result = restored.result || '*';
}
syncBoard(false);
