// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 for selfplay.js: the start positions, and a referee that is a
// second engine which knows Chess960 (Debian's stockfish), since chess.js
// knows only standard castling. Before every move the referee lists the
// legal moves of the position (`go perft 1` with UCI_Chess960 on, castling
// as king takes rook) and prints it (`d`: its FEN and whether the side to
// move is in check); the harness judges the end of the game from that: mate
// or stalemate (no legal move), a threefold repetition, the fifty-move rule,
// bare kings or a lone minor piece, or the ply limit, which is a draw here.
//
// The referee answers the requests of selfplay.js's chess.js referee
// (start, move, pgn) with the same replies, so the game loop is one.
'use strict';

// ---------------------------------------------------------------------------
// Start positions, numbered 0-959 in the usual way (518 is the standard
// array): the light-square bishop, the dark-square bishop, the queen on the
// free squares, the knights on the free squares, then rook, king, rook.

const KNIGHT_PAIRS = [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2], [1, 3], [1, 4], [2, 3], [2, 4], [3, 4]];

function backRank(number) {
  const rank = new Array(8).fill(null);
  let n = number;
  rank[2 * (n % 4) + 1] = 'B';
  n = Math.floor(n / 4);
  rank[2 * (n % 4)] = 'B';
  n = Math.floor(n / 4);
  const free = () => rank.map((p, f) => (p ? -1 : f)).filter((f) => f >= 0);
  rank[free()[n % 6]] = 'Q';
  n = Math.floor(n / 6);
  const [a, b] = KNIGHT_PAIRS[n];
  const squares = free();
  rank[squares[a]] = 'N';
  rank[squares[b]] = 'N';
  const rest = free();
  rank[rest[0]] = 'R';
  rank[rest[1]] = 'K';
  rank[rest[2]] = 'R';
  return rank.join('');
}

// The castling field in X-FEN (KQkq) or in Shredder-FEN (the rooks' files,
// HAha): the engine must read both.
function startFen(number, shredder) {
  const white = backRank(number);
  let castling = 'KQkq';
  if (shredder) {
    const rooks = [...white].map((p, f) => (p === 'R' ? 'abcdefgh'[f] : '')).filter(Boolean);
    castling = rooks[1].toUpperCase() + rooks[0].toUpperCase() + rooks[1] + rooks[0];
  }
  return `${white.toLowerCase()}/pppppppp/8/8/8/8/PPPPPPPP/${white} w ${castling} - 0 1`;
}

// ---------------------------------------------------------------------------
// Boards as FEN placement fields

function pieceAt(board, square) {
  const file = square.charCodeAt(0) - 97;
  const rank = square.charCodeAt(1) - 49;
  const row = board.split('/')[7 - rank];
  let f = 0;
  for (const c of row) {
    if (c >= '1' && c <= '8') f += Number(c);
    else if (f++ === file) return c;
    if (f > file) break;
  }
  return ' ';
}

const isWhite = (piece) => piece >= 'A' && piece <= 'Z';

// A king taking its own rook is a castling.
function isCastling(board, move) {
  const mover = pieceAt(board, move.slice(0, 2));
  const target = pieceAt(board, move.slice(2, 4));
  return mover.toLowerCase() === 'k' && target.toLowerCase() === 'r' && isWhite(mover) === isWhite(target);
}

function insufficientMaterial(fen) {
  const pieces = fen.split(' ')[0].replace(/[^a-zA-Z]/g, '').replace(/[kK]/g, '');
  return pieces === '' || (pieces.length === 1 && /[nbNB]/.test(pieces));
}

// Standard algebraic notation of a legal move, from the board before it,
// the legal moves there and the state after it.
function san(board, legal, move, after) {
  const from = move.slice(0, 2);
  const to = move.slice(2, 4);
  const mover = pieceAt(board, from);
  const capture = pieceAt(board, to) !== ' ';
  let text;
  if (isCastling(board, move)) {
    text = to > from ? 'O-O' : 'O-O-O';
  } else if (mover.toLowerCase() === 'p') {
    text = (from[0] !== to[0] ? from[0] + 'x' : '') + to + (move[4] ? '=' + move[4].toUpperCase() : '');
  } else {
    const rivals = [...legal].filter((m) => m.slice(2, 4) === to && m.slice(0, 2) !== from &&
      pieceAt(board, m.slice(0, 2)) === mover && !isCastling(board, m));
    let which = '';
    if (rivals.length) {
      if (!rivals.some((m) => m[0] === from[0])) which = from[0];
      else if (!rivals.some((m) => m[1] === from[1])) which = from[1];
      else which = from;
    }
    text = mover.toUpperCase() + which + (capture ? 'x' : '') + to;
  }
  return text + (after.over && after.over.reason === 'mate' ? '#' : after.inCheck ? '+' : '');
}

// ---------------------------------------------------------------------------
// The referee

const ANSWER_MS = 20000;

class Chess960Referee {
  // makeEngine() starts the referee's process (a selfplay.js Engine);
  // maxPlies is the ply count at which a game is drawn.
  constructor(makeEngine, maxPlies) {
    this.makeEngine = makeEngine;
    this.maxPlies = maxPlies;
    this.engine = null;
    this.games = new Map();
    // One question at a time: the games share one process.
    this.queue = Promise.resolve();
  }

  request(message) {
    const work = this.queue.then(() => this[message.op](message));
    this.queue = work.catch(() => {});
    return work.catch((err) => ({ error: 'referee: ' + err.message }));
  }

  async ready() {
    if (this.engine) return this.engine;
    const engine = this.makeEngine();
    engine.send('uci');
    await engine.waitFor((l) => l === 'uciok', 10000, 'uciok');
    engine.send('setoption name UCI_Chess960 value true');
    await engine.sync();
    this.engine = engine;
    return engine;
  }

  // What the referee says of the game's position now, and whether the game
  // is over there.
  async judge(game) {
    const engine = await this.ready();
    const position = 'position fen ' + game.start + (game.moves.length ? ' moves ' + game.moves.join(' ') : '');
    engine.send(position);
    engine.send('go perft 1');
    const listed = await engine.waitFor((l) => l.startsWith('Nodes searched'), ANSWER_MS, 'perft count');
    const legal = new Set(listed.lines.map((l) => /^([a-h][1-8][a-h][1-8][qrbn]?): \d+$/.exec(l))
      .filter(Boolean).map((m) => m[1]));
    engine.send('d');
    const shown = await engine.waitFor((l) => l.startsWith('Checkers:'), ANSWER_MS, 'board');
    const fenLine = shown.lines.find((l) => l.startsWith('Fen: '));
    if (!fenLine) throw new Error('no Fen line in its board');
    const fen = fenLine.slice(5).trim();
    const inCheck = shown.lines[shown.lines.length - 1].slice('Checkers:'.length).trim().length > 0;

    const fields = fen.split(' ');
    const key = fields.slice(0, 4).join(' ');
    game.seen.set(key, (game.seen.get(key) || 0) + 1);
    const turn = fields[1];
    let over = null;
    if (legal.size === 0) {
      over = inCheck ? { result: turn === 'w' ? '0-1' : '1-0', reason: 'mate' } : { result: '1/2-1/2', reason: 'stalemate' };
    } else if (game.seen.get(key) >= 3) {
      over = { result: '1/2-1/2', reason: 'repetition' };
    } else if (Number(fields[4]) >= 100) {
      over = { result: '1/2-1/2', reason: 'fifty moves' };
    } else if (insufficientMaterial(fen)) {
      over = { result: '1/2-1/2', reason: 'material' };
    } else if (game.moves.length >= this.maxPlies) {
      over = { result: '1/2-1/2', reason: 'ply limit' };
    }
    game.now = { fen, turn, inCheck, legal, over };
    return { fen, turn, over };
  }

  async start({ game, fen }) {
    const record = { start: fen, moves: [], seen: new Map(), played: [], now: null };
    this.games.set(game, record);
    return this.judge(record);
  }

  async move({ game, move }) {
    const record = this.games.get(game);
    const before = record.now;
    if (!before.legal.has(move)) {
      return { legal: false, fen: before.fen, turn: before.turn, over: before.over,
        legalMoves: [...before.legal].sort() };
    }
    const board = before.fen.split(' ')[0];
    const castling = isCastling(board, move);
    record.moves.push(move);
    const state = await this.judge(record);
    record.played.push({ board, legal: before.legal, move, after: record.now });
    return { legal: true, castling, ...state };
  }

  async pgn({ game, tags, note }) {
    const record = this.games.get(game);
    if (!record) return { text: '' };
    this.games.delete(game);
    const result = (tags.find(([k]) => k === 'Result') || [])[1] || '*';
    const all = [...tags, ['Variant', 'Chess960'], ['SetUp', '1'], ['FEN', record.start]];
    const head = all.map(([k, v]) => '[' + k + ' "' + String(v).replace(/["\\]/g, '') + '"]').join('\n');
    const words = [];
    const blackFirst = record.start.split(' ')[1] === 'b';
    let number = Number(record.start.split(' ')[5]) || 1;
    record.played.forEach((p, i) => {
      const white = blackFirst ? i % 2 === 1 : i % 2 === 0;
      if (white) words.push(number + '.');
      else if (i === 0) words.push(number + '...');
      words.push(san(p.board, p.legal, p.move, p.after));
      if (!white) number++;
    });
    if (note) words.push(...('{' + note.replace(/[{}]/g, '') + '}').split(/\s+/));
    words.push(result);
    const lines = [];
    let line = '';
    for (const w of words) {
      if (line && line.length + 1 + w.length > 79) {
        lines.push(line);
        line = w;
      } else {
        line = line ? line + ' ' + w : w;
      }
    }
    if (line) lines.push(line);
    return { text: head + '\n\n' + lines.join('\n') + '\n\n' };
  }

  async close() {
    if (this.engine) await this.engine.quit();
  }
}

module.exports = { startFen, Chess960Referee, san };
