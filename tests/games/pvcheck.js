// Worker thread of selfplay.js: judges the "info" lines of one search.
'use strict';

const { parentPort } = require('worker_threads');
const { Chess } = require('chess.js');

const UCI_MOVE = /^[a-h][1-8][a-h][1-8][nbrq]?$/;
const NUMERIC = new Set(['depth', 'seldepth', 'time', 'nodes', 'nps', 'multipv', 'hashfull',
  'currmovenumber', 'tbhits', 'cpuload']);

function legalSequence(fen, moves) {
  const board = new Chess(fen);
  for (const mv of moves) {
    if (!UCI_MOVE.test(mv)) return mv;
    try {
      board.move({ from: mv.slice(0, 2), to: mv.slice(2, 4), promotion: mv[4] });
    } catch (err) {
      return mv;
    }
  }
  return null;
}

const KEYWORDS = new Set([...NUMERIC, 'score', 'pv', 'currmove', 'string', 'refutation', 'currline',
  'lowerbound', 'upperbound', 'sbhits']);

// The pv words of one info line, or a complaint about its syntax. The pv
// runs to the next keyword, wherever it stands in the line.
function parse(line) {
  const words = line.split(/\s+/).filter(Boolean);
  const isInt = (w) => w !== undefined && /^-?\d+$/.test(w);
  let pv = null;
  for (let i = 1; i < words.length; i++) {
    const w = words[i];
    if (w === 'string') return { pv };
    if (w === 'score') {
      if (!(words[i + 1] === 'cp' || words[i + 1] === 'mate') || !isInt(words[i + 2]))
        return { complaint: 'malformed score in "' + line + '"' };
      i += 2;
      while (words[i + 1] === 'lowerbound' || words[i + 1] === 'upperbound') i++;
    } else if (NUMERIC.has(w)) {
      if (!isInt(words[i + 1])) return { complaint: 'field ' + w + ' without a number in "' + line + '"' };
      i += 1;
    } else if (w === 'currmove') {
      i += 1;
    } else if (w === 'pv') {
      pv = [];
      while (i + 1 < words.length && !KEYWORDS.has(words[i + 1])) pv.push(words[++i]);
      if (pv.length === 0) return { complaint: 'empty pv in "' + line + '"' };
    } else {
      return { complaint: 'unknown word ' + w + ' in "' + line + '"' };
    }
  }
  return { pv };
}

function judge(fen, lines) {
  let last = null;
  for (const line of lines) {
    if (!line.startsWith('info')) continue;
    const { complaint, pv } = parse(line);
    if (complaint) return complaint;
    if (!pv) continue;
    const bad = legalSequence(fen, pv.slice(0, 1));
    if (bad) return 'illegal pv move ' + bad + ' in "' + line + '"';
    last = { line, pv };
  }
  if (last) {
    const bad = legalSequence(fen, last.pv);
    if (bad) return 'illegal pv move ' + bad + ' in "' + last.line + '"';
  }
  const answer = lines.length ? lines[lines.length - 1].split(/\s+/) : [];
  if (answer[0] === 'bestmove' && answer[2] === 'ponder') {
    if (answer[3] === undefined) return 'ponder without a move in "' + lines[lines.length - 1] + '"';
    const bad = legalSequence(fen, [answer[1], answer[3]]);
    if (bad) return 'illegal ponder move in "' + lines[lines.length - 1] + '"';
  }
  return null;
}

parentPort.on('message', ({ id, fen, lines }) => {
  let complaint;
  try {
    complaint = judge(fen, lines);
  } catch (err) {
    complaint = 'pv check failed: ' + err.message;
  }
  parentPort.postMessage({ id, complaint: complaint ? 'position ' + fen + ': ' + complaint : null });
});
