#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 games of the engine against itself, with UCI_Chess960 on, from
// Chess960 start positions. A second engine that knows Chess960 (Debian's
// stockfish) is the referee: before every move it lists the legal moves of
// the position (`go perft 1` with UCI_Chess960 on, castling as king takes
// rook), and the move the engine answers must be one of them. A game ends in
// mate or stalemate (no legal move), a threefold repetition, the fifty-move
// rule, bare kings or a lone minor piece, or after --max-plies as a draw.
// Any illegal or missing move, a crash, a hang or a lost clock fails the run.
//
//   node tools/chess960_games.js --engine build/valcor [options]
//
// Options (defaults in brackets):
//   --engine PATH      engine binary (required)
//   --referee PATH     Chess960-aware UCI engine [/usr/games/stockfish]
//   --games N          games to play, each from another start position [10]
//   --first N          number (0-959) of the first start position [100]
//   --tc BASE+INC      seconds per game plus seconds per move [2+0.05]
//   --concurrency N    games at once [2]
//   --max-plies N      a game still running after N plies is a draw [300]
//   --log FILE         every game's start position, moves and result [games960.txt]
//
// Odd games give the castling field in X-FEN (KQkq), even ones in
// Shredder-FEN (HAha). Exit status 0 when every game passed, 1 otherwise,
// 2 on bad usage.

'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const readline = require('readline');

// ---------------------------------------------------------------------------
// Options

function usage(message) {
  process.stderr.write(`chess960_games: ${message}\n`);
  process.exit(2);
}

function readOptions(argv) {
  const options = {
    engine: null,
    referee: '/usr/games/stockfish',
    games: 10,
    first: 100,
    base: 2,
    increment: 0.05,
    concurrency: 2,
    maxPlies: 300,
    log: 'games960.txt',
  };
  for (let i = 0; i < argv.length; ++i) {
    const word = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${word} needs a value`);
      return argv[++i];
    };
    const whole = (text, low, high) => {
      const n = Number(text);
      if (!Number.isInteger(n) || n < low || n > high) usage(`${word} wants a whole number from ${low} to ${high}`);
      return n;
    };
    switch (word) {
      case '--engine': options.engine = value(); break;
      case '--referee': options.referee = value(); break;
      case '--games': options.games = whole(value(), 1, 960); break;
      case '--first': options.first = whole(value(), 0, 959); break;
      case '--concurrency': options.concurrency = whole(value(), 1, 16); break;
      case '--max-plies': options.maxPlies = whole(value(), 2, 10000); break;
      case '--log': options.log = value(); break;
      case '--tc': {
        const match = /^([0-9.]+)\+([0-9.]+)$/.exec(value());
        if (!match) usage('--tc wants BASE+INC in seconds');
        options.base = Number(match[1]);
        options.increment = Number(match[2]);
        break;
      }
      default: usage(`unknown option ${word}`);
    }
  }
  if (!options.engine) usage('--engine is required');
  for (const file of [options.engine, options.referee]) {
    try {
      fs.accessSync(file, fs.constants.X_OK);
    } catch (e) {
      usage(`${file} is not an executable program`);
    }
  }
  return options;
}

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
// A UCI program on pipes

class UciProcess {
  constructor(file, name) {
    this.name = name;
    this.lines = [];
    this.waiter = null;
    this.exited = false;
    this.child = childProcess.spawn(file, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    this.child.on('exit', () => {
      this.exited = true;
      if (this.waiter) this.waiter.fail(new Error(`${this.name} exited`));
    });
    this.child.stdin.on('error', () => {});
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      this.lines.push(line);
      if (this.waiter) this.waiter.check();
    });
  }

  send(text) {
    if (!this.exited) this.child.stdin.write(`${text}\n`);
  }

  // The lines up to and including the first that matches, within the time.
  until(pattern, timeoutMs) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiter = null;
        reject(new Error(`${this.name} did not answer /${pattern.source}/ within ${timeoutMs} ms`));
      }, timeoutMs);
      const waiter = {
        check: () => {
          const at = this.lines.findIndex((l) => pattern.test(l));
          if (at < 0) return;
          clearTimeout(timer);
          this.waiter = null;
          resolve(this.lines.splice(0, at + 1));
        },
        fail: (error) => {
          clearTimeout(timer);
          this.waiter = null;
          reject(error);
        },
      };
      this.waiter = waiter;
      if (this.exited) waiter.fail(new Error(`${this.name} exited`));
      else waiter.check();
    });
  }

  async start(options) {
    this.send('uci');
    await this.until(/^uciok$/, 10000);
    for (const option of options) this.send(option);
    this.send('isready');
    await this.until(/^readyok$/, 10000);
  }

  quit() {
    this.send('quit');
    setTimeout(() => { if (!this.exited) this.child.kill('SIGKILL'); }, 2000).unref();
  }
}

// ---------------------------------------------------------------------------
// The referee's view of a position

async function legalMoves(referee, position) {
  referee.send(position);
  referee.send('go perft 1');
  const lines = await referee.until(/^Nodes searched/, 20000);
  return new Set(lines.map((l) => /^([a-h][1-8][a-h][1-8][qrbn]?): \d+$/.exec(l)).filter(Boolean).map((m) => m[1]));
}

async function describe(referee, position) {
  referee.send(position);
  referee.send('d');
  const lines = await referee.until(/^Checkers:/, 20000);
  const fenLine = lines.find((l) => l.startsWith('Fen: '));
  if (!fenLine) throw new Error('the referee printed no Fen line');
  const checkers = lines[lines.length - 1].slice('Checkers:'.length).trim();
  return { fen: fenLine.slice(5).trim(), inCheck: checkers.length > 0 };
}

function insufficientMaterial(fen) {
  const pieces = fen.split(' ')[0].replace(/[^a-zA-Z]/g, '').replace(/[kK]/g, '');
  return pieces === '' || (pieces.length === 1 && /[nbNB]/.test(pieces));
}

// ---------------------------------------------------------------------------
// One game

async function playGame(options, index) {
  const number = (options.first + index * 97) % 960;
  const fen = startFen(number, index % 2 === 1);
  const engineOptions = ['setoption name UCI_Chess960 value true', 'setoption name Hash value 16'];
  const referee = new UciProcess(options.referee, 'referee');
  const sides = [new UciProcess(options.engine, 'white'), new UciProcess(options.engine, 'black')];
  const moves = [];
  const record = { number, fen, moves, result: '*', reason: '', failure: null, castlings: 0 };
  try {
    await referee.start(['setoption name UCI_Chess960 value true']);
    for (const side of sides) {
      await side.start(engineOptions);
      side.send('ucinewgame');
    }
    const clock = [options.base * 1000, options.base * 1000];
    const incrementMs = Math.round(options.increment * 1000);
    const seen = new Map();
    for (let ply = 0; ; ++ply) {
      const position = `position fen ${fen}${moves.length ? ' moves ' + moves.join(' ') : ''}`;
      const legal = await legalMoves(referee, position);
      const state = await describe(referee, position);
      const fields = state.fen.split(' ');
      const repetitionKey = fields.slice(0, 4).join(' ');
      seen.set(repetitionKey, (seen.get(repetitionKey) || 0) + 1);
      const toMove = fields[1] === 'w' ? 0 : 1;
      if (legal.size === 0) {
        record.result = state.inCheck ? (toMove === 0 ? '0-1' : '1-0') : '1/2-1/2';
        record.reason = state.inCheck ? 'mate' : 'stalemate';
        break;
      }
      if (seen.get(repetitionKey) >= 3) { record.result = '1/2-1/2'; record.reason = 'repetition'; break; }
      if (Number(fields[4]) >= 100) { record.result = '1/2-1/2'; record.reason = 'fifty moves'; break; }
      if (insufficientMaterial(state.fen)) { record.result = '1/2-1/2'; record.reason = 'material'; break; }
      if (ply >= options.maxPlies) { record.result = '1/2-1/2'; record.reason = 'ply limit'; break; }

      const engine = sides[toMove];
      engine.send(position);
      const started = Date.now();
      engine.send(`go wtime ${clock[0]} btime ${clock[1]} winc ${incrementMs} binc ${incrementMs}`);
      const answer = await engine.until(/^bestmove /, clock[toMove] + 3000);
      const spent = Date.now() - started;
      clock[toMove] += incrementMs - spent;
      const move = answer[answer.length - 1].split(/\s+/)[1];
      if (!legal.has(move)) {
        throw new Error(`${engine.name} played ${move}, not a legal move of ${state.fen} ` +
                        `(legal: ${[...legal].sort().join(' ')})`);
      }
      if (clock[toMove] < 0) throw new Error(`${engine.name} lost on time at ply ${ply}`);
      // A king taking its own rook is a castling.
      const from = move.slice(0, 2), to = move.slice(2, 4);
      const board = state.fen.split(' ')[0];
      if (pieceAt(board, from).toLowerCase() === 'k' && pieceAt(board, to).toLowerCase() === 'r' &&
          isWhite(pieceAt(board, from)) === isWhite(pieceAt(board, to))) {
        record.castlings += 1;
      }
      moves.push(move);
    }
  } catch (error) {
    record.failure = error.message;
  } finally {
    referee.quit();
    for (const side of sides) side.quit();
  }
  return record;
}

function pieceAt(board, square) {
  const file = square.charCodeAt(0) - 97, rank = square.charCodeAt(1) - 49;
  const row = board.split('/')[7 - rank];
  let f = 0;
  for (const c of row) {
    if (c >= '1' && c <= '8') f += Number(c);
    else if (f++ === file) return c;
    if (f > file) break;
  }
  return ' ';
}

function isWhite(piece) { return piece >= 'A' && piece <= 'Z'; }

// ---------------------------------------------------------------------------
// The series

async function main() {
  const options = readOptions(process.argv.slice(2));
  const records = new Array(options.games);
  let next = 0;
  const worker = async () => {
    while (next < options.games) {
      const index = next++;
      const record = await playGame(options, index);
      records[index] = record;
      const line = record.failure
        ? `game ${index + 1} (start ${record.number}): FAILED after ${record.moves.length} plies: ${record.failure}`
        : `game ${index + 1} (start ${record.number}): ${record.result} by ${record.reason}, ` +
          `${record.moves.length} plies, ${record.castlings} castlings`;
      process.stdout.write(`${line}\n`);
    }
  };
  await Promise.all(Array.from({ length: Math.min(options.concurrency, options.games) }, worker));

  const text = records.map((r, i) =>
    `[Game "${i + 1}"]\n[Start "${r.number}"]\n[FEN "${r.fen}"]\n` +
    `[Result "${r.result}"]\n[Termination "${r.failure ? 'failure: ' + r.failure : r.reason}"]\n` +
    `${r.moves.join(' ')}\n`).join('\n');
  fs.writeFileSync(options.log, text);

  const failures = records.filter((r) => r.failure).length;
  const plies = records.reduce((s, r) => s + r.moves.length, 0);
  const castlings = records.reduce((s, r) => s + r.castlings, 0);
  process.stdout.write(`chess960 games: ${options.games} played, ${plies} moves checked, ` +
                       `${castlings} castlings, ${failures} failures (log in ${options.log})\n`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  process.stderr.write(`chess960_games: ${error.stack || error}\n`);
  process.exit(1);
});
