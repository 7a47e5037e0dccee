// SPDX-License-Identifier: GPL-3.0-or-later
// Worker thread of selfplay.js: judges the "info" lines of one search.
//
// Every info line must be well formed, with the pv (when there is one) as
// its last field and a score beside it. Every pv must be legal from the
// searched position and must not go on past the end of the game (mate,
// stalemate, threefold repetition, the fifty-move rule: judged with the
// game's history, as a match manager judges it). The last pv before the
// bestmove must begin with the bestmove, and a ponder move must be legal
// after it. A search that answers with a move must have said, in at least
// one info line, what it thinks of it (a score and a pv). Without the rules
// (Chess960 games, whose castling chess.js does not know) the moves of the
// pv are not played: the rest is checked all the same.
'use strict';

const { parentPort } = require('worker_threads');
const { Chess } = require('chess.js');

const UCI_MOVE = /^[a-h][1-8][a-h][1-8][nbrq]?$/;
const NUMERIC = new Set(['depth', 'seldepth', 'time', 'nodes', 'nps', 'multipv', 'hashfull',
  'currmovenumber', 'tbhits', 'cpuload', 'sbhits']);

// One board per game, brought up to date with the moves played since the
// game's last search, so that repetitions count the whole game.
const boards = new Map();

function boardFor(game, start, moves) {
  let entry = boards.get(game);
  if (!entry || entry.start !== start || entry.played > moves.length) {
    entry = { start, board: new Chess(start), played: 0 };
    boards.set(game, entry);
  }
  for (; entry.played < moves.length; entry.played++) {
    const mv = moves[entry.played];
    entry.board.move({ from: mv.slice(0, 2), to: mv.slice(2, 4), promotion: mv[4] });
  }
  return entry.board;
}

// Plays the moves on the board and takes them back. Returns null, or what is
// wrong with the first move that may not be played.
function judgeLine(board, moves) {
  let played = 0;
  let complaint = null;
  for (const mv of moves) {
    if (board.isThreefoldRepetition()) complaint = 'pv goes on after a threefold repetition at ' + mv;
    else if (board.isDrawByFiftyMoves()) complaint = 'pv goes on after the fifty-move rule at ' + mv;
    if (complaint) break;
    let legal = UCI_MOVE.test(mv);
    if (legal) {
      try {
        board.move({ from: mv.slice(0, 2), to: mv.slice(2, 4), promotion: mv[4] });
      } catch (err) {
        legal = false;
      }
    }
    if (!legal) {
      if (board.isCheckmate()) complaint = 'pv goes on after mate at ' + mv;
      else if (board.isStalemate()) complaint = 'pv goes on after stalemate at ' + mv;
      else complaint = 'illegal pv move ' + mv;
      break;
    }
    played++;
  }
  while (played-- > 0) board.undo();
  return complaint;
}

// The fields of one info line, or a complaint about its syntax.
function parse(line) {
  const words = line.split(/\s+/).filter(Boolean);
  const isInt = (w) => w !== undefined && /^-?\d+$/.test(w);
  const info = { score: null, pv: null, multipv: null };
  for (let i = 1; i < words.length; i++) {
    const w = words[i];
    if (w === 'string') return info;
    if (w === 'score') {
      if (!(words[i + 1] === 'cp' || words[i + 1] === 'mate') || !isInt(words[i + 2]))
        return { complaint: 'malformed score in "' + line + '"' };
      info.score = words[i + 1] + ' ' + words[i + 2];
      i += 2;
      while (words[i + 1] === 'lowerbound' || words[i + 1] === 'upperbound') i++;
    } else if (NUMERIC.has(w)) {
      if (!isInt(words[i + 1])) return { complaint: 'field ' + w + ' without a number in "' + line + '"' };
      if (w === 'multipv') info.multipv = Number(words[i + 1]);
      i += 1;
    } else if (w === 'currmove') {
      i += 1;
    } else if (w === 'pv') {
      // The pv runs to the end of the line: a reader stops at its first
      // word that is no move, and whatever stands behind is lost to it.
      info.pv = words.slice(i + 1);
      if (info.pv.length === 0) return { complaint: 'empty pv in "' + line + '"' };
      const stray = info.pv.find((mv) => !UCI_MOVE.test(mv));
      if (stray !== undefined) return { complaint: 'word ' + stray + ' inside or after the pv in "' + line + '"' };
      break;
    } else {
      return { complaint: 'unknown word ' + w + ' in "' + line + '"' };
    }
  }
  if (info.pv && info.score === null) return { complaint: 'pv without a score in "' + line + '"' };
  return info;
}

function judge(game, start, moves, lines, rules = true) {
  const board = rules ? boardFor(game, start, moves) : null;
  const checked = new Set();
  let last = null;
  let scored = false;
  for (const line of lines) {
    if (!line.startsWith('info')) continue;
    const info = parse(line);
    if (info.complaint) return info.complaint;
    if (!info.pv) continue;
    scored = true;
    const key = info.pv.join(' ');
    if (board && !checked.has(key)) {
      checked.add(key);
      const complaint = judgeLine(board, info.pv);
      if (complaint) return complaint + ' in "' + line + '"';
    }
    if (info.multipv === null || info.multipv === 1) last = { line, pv: info.pv };
  }
  const answerLine = lines.length ? lines[lines.length - 1] : '';
  const answer = answerLine.split(/\s+/);
  if (answer[0] !== 'bestmove' || answer[1] === '0000') return null;
  if (!scored) return 'no info line with a score and a pv before "' + answerLine + '"';
  if (last && last.pv[0] !== answer[1]) return 'bestmove is not the first move of the last pv "' + last.line + '"';
  if (answer[2] === 'ponder') {
    if (answer[3] === undefined) return 'ponder without a move in "' + answerLine + '"';
    if (!board) return null;
    const complaint = judgeLine(board, [answer[1], answer[3]]);
    if (complaint) return 'ponder move: ' + complaint + ' in "' + answerLine + '"';
  }
  return null;
}

module.exports = { judge, forget: (game) => boards.delete(game) };

if (parentPort) parentPort.on('message', ({ id, game, start, moves, lines, rules, done }) => {
  if (done) {
    boards.delete(game);
    parentPort.postMessage({ id, complaint: null });
    return;
  }
  let complaint;
  try {
    complaint = judge(game, start, moves, lines, rules);
  } catch (err) {
    complaint = 'pv check failed: ' + err.message;
  }
  const fen = boards.has(game) ? boards.get(game).board.fen()
    : start + (moves.length ? ' moves ' + moves.join(' ') : '');
  parentPort.postMessage({ id, complaint: complaint ? 'position ' + fen + ': ' + complaint : null });
});
