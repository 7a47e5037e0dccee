// SPDX-License-Identifier: GPL-3.0-or-later
// Worker thread of selfplay.js: the rules of every game in progress. The
// main thread only passes lines and keeps the clocks, so that nothing it
// does delays the time stamps of the engines' answers.
'use strict';

const { parentPort } = require('worker_threads');
const { Chess } = require('chess.js');

const UCI_MOVE = /^[a-h][1-8][a-h][1-8][nbrq]?$/;
const games = new Map();

function termination(chess) {
  if (!chess.isGameOver()) return null;
  if (chess.isCheckmate()) return { result: chess.turn() === 'w' ? '0-1' : '1-0', reason: 'checkmate' };
  if (chess.isStalemate()) return { result: '1/2-1/2', reason: 'stalemate' };
  if (chess.isInsufficientMaterial()) return { result: '1/2-1/2', reason: 'insufficient material' };
  if (chess.isThreefoldRepetition()) return { result: '1/2-1/2', reason: 'threefold repetition' };
  if (chess.isDrawByFiftyMoves()) return { result: '1/2-1/2', reason: 'fifty-move rule' };
  return null;
}

function state(chess) {
  return { fen: chess.fen(), turn: chess.turn(), over: termination(chess) };
}

const handlers = {
  start({ game, fen }) {
    const chess = new Chess(fen);
    games.set(game, chess);
    return state(chess);
  },
  move({ game, move }) {
    const chess = games.get(game);
    let legal = false;
    if (UCI_MOVE.test(move)) {
      try {
        chess.move({ from: move.slice(0, 2), to: move.slice(2, 4), promotion: move[4] });
        legal = true;
      } catch (err) {
        legal = false;
      }
    }
    return { legal, ...state(chess) };
  },
  pgn({ game, tags, note }) {
    const chess = games.get(game);
    if (!chess) return { text: '' };
    for (const [k, v] of tags) chess.setHeader(k, v);
    let text = chess.pgn({ maxWidth: 79 });
    if (note) text = text.replace(/(\s)(1-0|0-1|1\/2-1\/2|\*)\s*$/, '$1{' + note.replace(/[{}]/g, '') + '} $2');
    games.delete(game);
    return { text: text + '\n\n' };
  },
};

parentPort.on('message', (msg) => {
  let reply;
  try {
    reply = handlers[msg.op](msg);
  } catch (err) {
    reply = { error: err.message };
  }
  parentPort.postMessage({ id: msg.id, ...reply });
});
