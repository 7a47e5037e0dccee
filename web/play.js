// SPDX-License-Identifier: GPL-3.0-or-later
// Play: a game against the engine at a level and a time control, the
// clocks, take backs, a draw offer, resigning, and the game's end with its
// PGN kept.

import { COLOR } from './vendor/cm-chessboard/src/Chessboard.js';
import { DEFAULT_POSITION } from './vendor/chess.js/chess.js';
import { $, announce, copyText } from './dom.js';
import { ask } from './ask.js';
import {
  clockText, drawAccepted, gameOutcome, levelText, levelsFor, parseTimeControl,
} from './game.js';
import { MoveTree } from './movetree.js';
import { moveSound } from './sound.js';
import { flip, syncBoard } from './boardview.js';
import { haltSearch, search } from './search.js';
import { clearAnalysis } from './analysis.js';
import { drawNav, takeBack, takebackTarget } from './moves.js';
import { showReviewResults } from './reviewpanel.js';
import { currentPgn, drawGameInfo, keepGame, saveState } from './gamefiles.js';
import { currentChess, gameRunning, setTags, startGame, state } from './state.js';

let engine = null;
let levels = levelsFor(null); // what the level list offers

const colorName = (color) => (color === 'w' ? 'White' : 'Black');

export function initPlay(pageEngine) {
  engine = pageEngine;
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
export function offerLevels() {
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
export async function gameMoveMade(shown) {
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
export function endGame(result, reason, { termination = 'normal', comment = reason } = {}) {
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
