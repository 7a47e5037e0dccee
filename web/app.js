// SPDX-License-Identifier: GPL-3.0-or-later
// The page: a board, the engine in a Worker, analysis and play.

import { Chessboard, COLOR, INPUT_EVENT_TYPE } from './vendor/cm-chessboard/src/Chessboard.js';
import { Markers } from './vendor/cm-chessboard/src/extensions/markers/Markers.js';
import {
  PromotionDialog, PROMOTION_DIALOG_RESULT_TYPE,
} from './vendor/cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';
import { Chess, DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { Engine } from './engine.js';
import { scoreText, whiteScore, whiteShare } from './uci-info.js';
import { clockText, gameOutcome, gamePgn, levelText, levelsFor, parseTimeControl, pvToSan } from './game.js';

const $ = (id) => document.getElementById(id);
const LOG_LINES = 1000;
const MAX_LINES_SHOWN = 5;    // MultiPV choices offered

const state = {
  mode: 'analysis',
  startFen: DEFAULT_POSITION,
  chess: new Chess(),
  analysing: false,
  searchId: 0,                // the latest search asked for
  lines: new Map(),           // multipv -> latest info of the search shown
  expanded: new Set(),        // multipv numbers of the lines shown whole
  multiPv: 1,                 // lines asked for in analysis
  engineMultiPv: 1,           // what the engine was last told
  engineElo: null,            // the UCI_Elo in force; null: full strength
  levels: levelsFor(null),    // what the level list offers
  game: null,                 // the game in play mode
  engineReady: false,
};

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

engine.failed.catch((err) => {
  state.engineReady = false;
  document.body.dataset.engine = 'failed';
  $('status').classList.add('error');
  $('status-text').textContent = `The engine failed to load: ${err.message}`;
  $('load-progress').hidden = true;
  for (const id of ['analyse', 'new-game', 'resign']) $(id).disabled = true;
});

engine.start().then(() => {
  state.engineReady = true;
  document.body.dataset.engine = 'idle';
  $('status-text').textContent = `${engine.name || 'Engine'} ready`;
  $('load-progress').hidden = true;
  $('analyse').disabled = false;
  $('new-game').disabled = false;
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

function uciMoves() {
  return state.chess.history({ verbose: true }).map((m) => m.lan);
}

// Starts a search of the board's position with lines principal
// variations, at that UCI_Elo (null: full strength, as every analysis);
// resolves with its bestmove.
function search(goCommand, lines = 1, elo = null) {
  const id = ++state.searchId;
  const fen = state.chess.fen();
  const turn = state.chess.turn();
  const done = engine.go({
    startFen: state.startFen === DEFAULT_POSITION ? null : state.startFen,
    moves: uciMoves(),
    go: goCommand,
    before: () => {
      // Between two searches: the only time an option may change.
      if (engine.hasOption('MultiPV') && state.engineMultiPv !== lines) {
        engine.setOption('MultiPV', lines);
        state.engineMultiPv = lines;
      }
      if (state.engineElo !== elo) {
        if (elo !== null) engine.setOption('UCI_Elo', elo);
        engine.setOption('UCI_LimitStrength', elo !== null);
        state.engineElo = elo;
      }
      state.lines.clear();
      document.body.dataset.engine = 'searching';
    },
    // A stopped search still prints its last lines, perhaps after the board
    // has moved on: only lines of the position shown are drawn.
    // In a game the engine keeps its thoughts to itself.
    onInfo: (info) => {
      if (id === state.searchId && fen === state.chess.fen() && state.mode === 'analysis') showInfo(info, fen, turn);
    },
  });
  done.then(() => {
    if (id === state.searchId) document.body.dataset.engine = 'idle';
  }, () => {});
  return done;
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
    item.append(score, ` d${line.depth} `, pvToSan(line.fen, line.pv));
    list.append(item);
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
  $('eval-text').textContent = scoreText(score);
  $('eval-bar').dataset.leader = share >= 0.5 ? 'w' : 'b';
}

function clearAnalysis() {
  state.lines.clear();
  $('pv-lines').replaceChildren();
  for (const id of ['depth', 'nps', 'nodes']) $(id).textContent = '–';
  delete $('depth').dataset.depth;
  showEval(null);
}

function restartAnalysis() {
  if (state.mode !== 'analysis') return;
  clearAnalysis();
  if (!state.analysing) return;
  // A finished game has nothing to search: the rules say how it ended.
  const outcome = gameOutcome(state.chess);
  if (outcome) {
    engine.stop();
    const item = document.createElement('li');
    item.className = 'outcome';
    item.dataset.fen = state.chess.fen();
    item.textContent = `${outcome.result}: ${outcome.reason}`;
    $('pv-lines').replaceChildren(item);
    if (outcome.reason === 'checkmate') showEval({ mate: outcome.result === '1-0' ? 1 : -1 });
    return;
  }
  search('go infinite', state.multiPv);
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
  extensions: [{ class: Markers, props: { autoMarkers: null } }, { class: PromotionDialog }],
});

function userMayMove() {
  if (!state.engineReady && state.mode === 'play') return false;
  if (state.chess.isGameOver()) return false;
  if (state.mode === 'analysis') return true;
  const game = state.game;
  return Boolean(game && !game.over && state.chess.turn() === game.userColor);
}

// Shows state.chess on the board; resolves once the pieces have moved.
function syncBoard(animated = true) {
  const shown = board.setPosition(state.chess.fen(), animated);
  $('board').dataset.fen = state.chess.fen();
  $('fen').value = state.chess.fen();
  drawMoveList();
  return shown;
}

function drawMoveList() {
  const list = $('move-list');
  list.replaceChildren();
  const history = state.chess.history();
  const first = new Chess(state.startFen);
  let number = first.moveNumber();
  let white = first.turn() === 'w';
  const parts = [];
  history.forEach((san, i) => {
    if (white || i === 0) parts.push(`${number}.${white ? '' : '..'}`);
    parts.push(san);
    if (!white) number++;
    white = !white;
  });
  list.textContent = parts.join(' ');
}

function onBoardInput(event) {
  switch (event.type) {
    case INPUT_EVENT_TYPE.moveInputStarted: {
      if (!userMayMove()) return false;
      const moves = state.chess.moves({ square: event.squareFrom, verbose: true });
      board.removeLegalMovesMarkers();
      board.addLegalMovesMarkers(moves);
      return moves.length > 0;
    }
    case INPUT_EVENT_TYPE.validateMoveInput: {
      board.removeLegalMovesMarkers();
      const candidates = state.chess.moves({ square: event.squareFrom, verbose: true })
        .filter((m) => m.to === event.squareTo);
      if (candidates.length === 0) return false;
      if (candidates[0].promotion) {
        const color = state.chess.turn() === 'w' ? COLOR.white : COLOR.black;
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

function userMove(move) {
  if (!userMayMove()) {
    syncBoard(false);
    return;
  }
  try {
    state.chess.move(move);
  } catch {
    syncBoard(false);
    return;
  }
  const shown = syncBoard();
  if (state.mode === 'analysis') restartAnalysis();
  else gameMoveMade(shown);
}

// ---------------------------------------------------------------------------
// Analysis controls

function setPosition(fen) {
  let chess;
  try {
    chess = new Chess(fen);
  } catch (err) {
    $('fen-error').textContent = `Not a usable FEN: ${err.message}`;
    $('fen-error').hidden = false;
    return false;
  }
  $('fen-error').hidden = true;
  state.startFen = chess.fen();
  state.chess = chess;
  syncBoard(false);
  restartAnalysis();
  return true;
}

$('analyse').addEventListener('click', () => setAnalysing(!state.analysing));
$('startpos').addEventListener('click', () => setPosition(DEFAULT_POSITION));
$('takeback').addEventListener('click', () => {
  if (state.chess.undo()) {
    syncBoard();
    restartAnalysis();
  }
});
$('flip').addEventListener('click', () => flip(board.getOrientation() === COLOR.white ? COLOR.black : COLOR.white));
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

function flip(color) {
  if (board.getOrientation() !== color) board.setOrientation(color);
  $('eval-bar').classList.toggle('flipped', color === COLOR.black);
}

// ---------------------------------------------------------------------------
// Play

function selectMode(mode) {
  if (mode === state.mode) return;
  if (state.mode === 'play' && state.game && !state.game.over) {
    if (!window.confirm('Leave the game? It ends without a result.')) return;
    endGame('*', 'game abandoned', { termination: 'abandoned' });
  }
  state.mode = mode;
  $('tab-analysis').setAttribute('aria-selected', String(mode === 'analysis'));
  $('tab-play').setAttribute('aria-selected', String(mode === 'play'));
  $('analysis-panel').hidden = mode !== 'analysis';
  $('play-panel').hidden = mode !== 'play';
  document.body.dataset.mode = mode;
  if (mode === 'play') setAnalysing(false);
  clearAnalysis();
}
$('tab-analysis').addEventListener('click', () => selectMode('analysis'));
$('tab-play').addEventListener('click', () => selectMode('play'));

$('game-form').addEventListener('submit', (event) => {
  event.preventDefault();
  newGame();
});
$('resign').addEventListener('click', () => {
  const game = state.game;
  if (!game || game.over) return;
  endGame(game.userColor === 'w' ? '0-1' : '1-0', 'you resigned', { comment: `${colorName(game.userColor)} resigns` });
});
$('copy-pgn').addEventListener('click', async () => {
  $('pgn').select();
  try {
    await navigator.clipboard.writeText($('pgn').value);
    $('copy-pgn').textContent = 'Copied';
  } catch {
    document.execCommand('copy');
  }
});

async function newGame() {
  const tc = parseTimeControl($('tc').value);
  if (!tc) {
    $('result').textContent = 'Time control: minutes + increment seconds, for example 3+2';
    return;
  }
  if (state.game && !state.game.over) endGame('*', 'game abandoned', { termination: 'abandoned' });
  let userColor = $('side').value;
  if (userColor === 'random') userColor = Math.random() < 0.5 ? 'w' : 'b';
  await engine.stop();
  engine.send('ucinewgame');
  state.startFen = DEFAULT_POSITION;
  state.chess = new Chess();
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
  };
  document.body.dataset.game = 'playing';
  $('result').textContent = '';
  $('pgn-box').hidden = true;
  $('resign').disabled = false;
  $('copy-pgn').textContent = 'Copy PGN';
  flip(userColor === 'w' ? COLOR.white : COLOR.black);
  syncBoard(false);
  nextTurn();
}

function nextTurn() {
  const game = state.game;
  const outcome = gameOutcome(state.chess);
  if (outcome) {
    endGame(outcome.result, outcome.reason);
    return;
  }
  game.turnStart = performance.now();
  document.body.dataset.turn = state.chess.turn() === game.userColor ? 'user' : 'engine';
  drawClocks();
  if (state.chess.turn() !== game.userColor) engineMove(game);
}

// A move of the game has been made: the mover's clock stops at once, the
// next side's starts once the board shows the move.
async function gameMoveMade(shown) {
  const game = state.game;
  if (!game || game.over) return;
  const mover = state.chess.turn() === 'w' ? 'b' : 'w';
  game.clocks[mover] -= performance.now() - game.turnStart;
  if (game.clocks[mover] <= 0) {
    game.clocks[mover] = 0;
    endGame(mover === 'w' ? '0-1' : '1-0', `${mover === game.userColor ? 'you' : 'Valcor'} lost on time`,
      { termination: 'time forfeit', comment: `${colorName(mover)} loses on time` });
    return;
  }
  game.clocks[mover] += game.tc.incMs;
  game.turnStart = performance.now();
  document.body.dataset.turn = 'moving';
  await shown;
  if (game !== state.game || game.over) return;
  nextTurn();
}

async function engineMove(game) {
  const ms = (v) => Math.max(0, Math.round(v));
  const go = `go wtime ${ms(game.clocks.w)} btime ${ms(game.clocks.b)} winc ${game.tc.incMs} binc ${game.tc.incMs}`;
  let reply;
  try {
    reply = await search(go, 1, game.level.elo);
  } catch {
    return;
  }
  if (game !== state.game || game.over) return;
  const uci = reply.bestmove || '';
  try {
    state.chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
  } catch {
    endGame(game.userColor === 'w' ? '1-0' : '0-1', `Valcor sent an illegal move (${uci})`,
      { termination: 'rules infraction' });
    return;
  }
  gameMoveMade(syncBoard());
}

function tick() {
  const game = state.game;
  if (!game || game.over) return;
  const side = state.chess.turn();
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
  const side = state.chess.turn();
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
  engine.stop();
  game.result = result;
  drawClocks();
  document.body.dataset.game = 'over';
  document.body.dataset.turn = '';
  $('resign').disabled = true;
  $('result').textContent = `${result === '*' ? 'No result' : result}: ${reason}`;
  $('result').dataset.result = result;
  const chess = state.chess;
  const date = game.started;
  const pad = (n) => String(n).padStart(2, '0');
  chess.setHeader('Event', 'Valcor web game');
  chess.setHeader('Site', location.host || 'local');
  chess.setHeader('Date', `${date.getFullYear()}.${pad(date.getMonth() + 1)}.${pad(date.getDate())}`);
  chess.setHeader('White', game.userColor === 'w' ? 'You' : engine.name || 'Valcor');
  chess.setHeader('Black', game.userColor === 'b' ? 'You' : engine.name || 'Valcor');
  chess.setHeader('Result', result);
  const engineColor = game.userColor === 'w' ? 'Black' : 'White';
  if (game.level.elo !== null) chess.setHeader(`${engineColor}Elo`, String(game.level.elo));
  chess.setHeader('Level', levelText(game.level));
  chess.setHeader('TimeControl', `${game.tc.baseMs / 1000}+${game.tc.incMs / 1000}`);
  chess.setHeader('Termination', termination);
  $('pgn').value = gamePgn(chess, result, comment);
  $('pgn-box').hidden = false;
}

// ---------------------------------------------------------------------------

document.body.dataset.mode = 'analysis';
syncBoard(false);
