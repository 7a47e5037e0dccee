#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// Whole games of the engine against itself, each side a separate UCI child
// process driven through pipes, as a match manager drives it. chess.js is the
// referee: every bestmove and every pv must be legal, every pv must come with
// a score, no side may run out of time, nothing may crash or hang, and every
// game must end in a result the rules library recognises (mate, stalemate,
// repetition, fifty moves, insufficient material).
//
// With --chess960 the engines play Chess960 (UCI_Chess960 on) from Chess960
// start positions, every game from another one (the castling field in X-FEN
// in odd games, in Shredder-FEN in even ones), and a second engine that
// knows Chess960 is the referee of every move (chess960.js): each bestmove
// must be one of the legal moves it lists. Info lines are checked as in
// standard games but for what needs the rules (the pv's moves, its running
// past the end of the game, the ponder move). A game still running at
// --max-plies is a draw there.
//
//   node tests/games/selfplay.js --engine build/valcor [options]
//   node tests/games/selfplay.js --engine build/valcor --chess960 [options]
//
// Options (defaults in brackets):
//   --engine PATH        engine binary (required)
//   --openings FILE      one FEN per line [tests/data/openings.epd]
//   --games N            games to play [20; 500 with --soak; 10 with --chess960]
//   --tc BASE+INC        seconds per game plus seconds per move
//                        [1+0.05; 0.2+0.02 with --soak; 2+0.05 with --chess960]
//   --concurrency N      games at once [cores - 1 (all of 1 or 2), at most 8]
//   --hash MB            "Hash" option sent to every engine [16]
//   --threads N          "Threads" option sent to every engine, when above 1 [1]
//   --pgn FILE           where the games are written [games.pgn]
//   --max-plies N        a game still running after N plies fails [1000];
//                        with --chess960 it is drawn [300]
//   --hang-margin MS     grace beyond the side's clock before a search is a hang [3000]
//   --soak               endurance run: reused engines, memory checked game to game
//   --rss-slack KB       soak: allowed growth of an engine's resident memory [2048]
//   --offset N           first opening to use [0]; with --chess960 the number
//                        (0-959) of the first start position [100], each next
//                        game 97 further on
//   --chess960           Chess960 games, refereed by --referee
//   --referee PATH       Chess960-aware UCI engine with "go perft 1" and "d"
//                        [/usr/games/stockfish]
//   --quiet              one line per failure and the summary only
//
// Exit status 0 when every game passed, 1 otherwise, 2 on bad usage.

'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { loadChess } = require('./chessjs');

// ---------------------------------------------------------------------------
// Command line

// A game keeps one core busy; beyond two cores one is left for the harness
// and the system, whose delays would otherwise be charged to the clocks.
function defaultConcurrency() {
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  return Math.max(1, Math.min(8, cores <= 2 ? cores : cores - 1));
}

function parseArgs(argv) {
  const opts = {
    engine: null,
    openings: path.join(__dirname, '..', 'data', 'openings.epd'),
    games: null,
    tc: null,
    concurrency: defaultConcurrency(),
    hash: 16,
    threads: 1,
    pgn: 'games.pgn',
    maxPlies: 1000,
    hangMargin: 3000,
    soak: false,
    rssSlack: 2048,
    offset: null,
    quiet: false,
    chess960: false,
    referee: '/usr/games/stockfish',
  };
  const numeric = { '--games': 'games', '--concurrency': 'concurrency', '--hash': 'hash',
    '--threads': 'threads',
    '--max-plies': 'maxPlies', '--hang-margin': 'hangMargin', '--rss-slack': 'rssSlack',
    '--offset': 'offset' };
  const given = new Set();
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    given.add(a);
    const value = () => {
      if (i + 1 >= argv.length) usage('missing value after ' + a);
      return argv[++i];
    };
    if (a in numeric) {
      const v = Number(value());
      if (!Number.isInteger(v) || v < 0) usage('bad number for ' + a);
      opts[numeric[a]] = v;
    } else if (a === '--engine') opts.engine = value();
    else if (a === '--openings') opts.openings = value();
    else if (a === '--tc') opts.tc = value();
    else if (a === '--pgn') opts.pgn = value();
    else if (a === '--soak') opts.soak = true;
    else if (a === '--quiet') opts.quiet = true;
    else if (a === '--chess960') opts.chess960 = true;
    else if (a === '--referee') opts.referee = value();
    else if (a === '--help' || a === '-h') usage(null);
    else usage('unknown argument ' + a);
  }
  if (!opts.engine) usage('--engine is required');
  if (opts.chess960) {
    if (given.has('--openings')) usage('--chess960 plays its own start positions: no --openings');
    if (given.has('--offset') && opts.offset > 959) usage('--offset wants a start position from 0 to 959');
    if (!given.has('--max-plies')) opts.maxPlies = 300;
    try {
      fs.accessSync(opts.referee, fs.constants.X_OK);
    } catch (err) {
      usage('no referee program at ' + opts.referee + ' (--referee)');
    }
  } else if (given.has('--referee')) {
    usage('--referee needs --chess960');
  }
  if (opts.offset === null) opts.offset = opts.chess960 ? 100 : 0;
  if (opts.games === null) opts.games = opts.soak ? 500 : opts.chess960 ? 10 : 20;
  if (opts.tc === null) opts.tc = opts.soak ? '0.2+0.02' : opts.chess960 ? '2+0.05' : '1+0.05';
  const m = /^(\d+(?:\.\d+)?)\+(\d+(?:\.\d+)?)$/.exec(opts.tc);
  if (!m) usage('--tc wants BASE+INC in seconds, e.g. 1+0.05');
  opts.baseMs = Math.round(Number(m[1]) * 1000);
  opts.incMs = Math.round(Number(m[2]) * 1000);
  if (opts.concurrency < 1) opts.concurrency = 1;
  return opts;
}

function usage(message) {
  const text = fs.readFileSync(__filename, 'utf8').split('\n');
  const end = text.findIndex((l, i) => i > 0 && !l.startsWith('//'));
  const help = text.slice(0, end).filter((l) => l.startsWith('//')).slice(1).map((l) => l.slice(3));
  if (message) process.stderr.write('selfplay: ' + message + '\n');
  process.stderr.write(help.join('\n') + '\n');
  process.exit(message ? 2 : 0);
}

// ---------------------------------------------------------------------------
// One engine process. Lines from its standard output are handed to the one
// waiter at a time; lines that arrive with nobody waiting are kept.

class EngineError extends Error {}

class Engine {
  constructor(exe, name) {
    this.name = name;
    this.exe = exe;
    this.proc = childProcess.spawn(exe, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.pid = this.proc.pid;
    this.backlog = [];
    this.waiter = null;
    this.stderr = '';
    this.exited = false;
    this.exitCode = null;
    this.exitSignal = null;
    this.exitPromise = new Promise((resolve) => {
      this.proc.on('exit', (code, signal) => {
        this.exited = true;
        this.exitCode = code;
        this.exitSignal = signal;
        if (this.waiter) this.failWaiter(this.describeExit());
        resolve();
      });
    });
    this.proc.on('error', (err) => {
      this.exited = true;
      if (this.waiter) this.failWaiter('cannot run ' + exe + ': ' + err.message);
    });
    // A write to an engine that has just died must not bring the harness down.
    this.proc.stdin.on('error', () => {});
    this.proc.stderr.setEncoding('utf8');
    this.proc.stderr.on('data', (chunk) => {
      if (this.stderr.length < 65536) this.stderr += chunk;
    });
    let partial = '';
    this.proc.stdout.setEncoding('utf8');
    this.proc.stdout.on('data', (chunk) => {
      const now = performance.now();
      partial += chunk;
      let nl;
      while ((nl = partial.indexOf('\n')) >= 0) {
        const line = partial.slice(0, nl).replace(/\r$/, '');
        partial = partial.slice(nl + 1);
        this.onLine(line, now);
      }
    });
  }

  describeExit() {
    let text = this.name + ' exited (code ' + this.exitCode + ', signal ' + this.exitSignal + ')';
    if (this.stderr) text += '; stderr:\n' + this.stderr.slice(-4000);
    return text;
  }

  onLine(line, when) {
    if (!this.waiter) {
      this.backlog.push(line);
      return;
    }
    const w = this.waiter;
    w.lines.push(line);
    if (w.pred(line)) {
      this.waiter = null;
      clearTimeout(w.timer);
      w.resolve({ lines: w.lines, when });
    }
  }

  failWaiter(message) {
    const w = this.waiter;
    this.waiter = null;
    clearTimeout(w.timer);
    w.reject(new EngineError(message));
  }

  send(line) {
    if (this.exited) throw new EngineError(this.describeExit());
    this.proc.stdin.write(line + '\n');
  }

  // Resolves with every line up to and including the first that matches.
  waitFor(pred, timeoutMs, what) {
    return new Promise((resolve, reject) => {
      const lines = [];
      while (this.backlog.length) {
        const line = this.backlog.shift();
        lines.push(line);
        if (pred(line)) {
          resolve({ lines, when: performance.now() });
          return;
        }
      }
      if (this.exited) {
        reject(new EngineError(this.describeExit()));
        return;
      }
      const timer = setTimeout(() => {
        this.waiter = null;
        reject(new EngineError(this.name + ': no ' + what + ' within ' + Math.round(timeoutMs) + ' ms'));
      }, Math.max(1, timeoutMs));
      this.waiter = { pred, resolve, reject, timer, lines };
    });
  }

  async handshake(hashMb, threads, chess960) {
    this.send('uci');
    await this.waitFor((l) => l === 'uciok', 10000, 'uciok');
    this.send('setoption name Hash value ' + hashMb);
    if (threads > 1) this.send('setoption name Threads value ' + threads);
    if (chess960) this.send('setoption name UCI_Chess960 value true');
    await this.sync();
  }

  async sync() {
    this.send('isready');
    await this.waitFor((l) => l === 'readyok', 10000, 'readyok');
  }

  rssKb() {
    try {
      const status = fs.readFileSync('/proc/' + this.pid + '/status', 'utf8');
      const m = /^VmRSS:\s+(\d+)\s+kB/m.exec(status);
      return m ? Number(m[1]) : null;
    } catch (err) {
      return null;
    }
  }

  // "quit" must end the process by itself, with status 0 (a sanitizer build
  // reports leaks through the exit status).
  async quit() {
    if (this.exited) return this.exitCode === 0 ? null : this.describeExit();
    try {
      this.send('quit');
    } catch (err) {
      return err.message;
    }
    let timer;
    const timedOut = await Promise.race([
      this.exitPromise.then(() => false),
      new Promise((resolve) => { timer = setTimeout(() => resolve(true), 10000); }),
    ]);
    clearTimeout(timer);
    if (timedOut) {
      this.kill();
      return this.name + ' did not exit within 10 s of "quit"';
    }
    return this.exitCode === 0 ? null : this.describeExit();
  }

  kill() {
    if (!this.exited) this.proc.kill('SIGKILL');
  }
}

// ---------------------------------------------------------------------------
// Checks of what the engine says

// The rules library runs in worker threads: work and garbage collection on
// the main thread would delay the time stamps of every game's answers and
// be charged to the engines' clocks. The referee (referee.js) plays the
// moves and judges the game's end; the pv checker (pvcheck.js), the costlier
// of the two, checks every info line's syntax and the first move of its pv,
// the whole of the last pv before the bestmove, and the ponder move, while
// the game goes on.

// A worker thread answering one message at a time.
class WorkerClient {
  constructor(file) {
    const { Worker } = require('worker_threads');
    this.worker = new Worker(path.join(__dirname, file));
    this.worker.unref();
    this.pending = new Map();
    this.serial = 0;
    this.worker.on('message', (reply) => {
      const done = this.pending.get(reply.id);
      this.pending.delete(reply.id);
      if (done) done(reply);
    });
  }

  request(message) {
    const id = this.serial++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.worker.postMessage({ id, ...message });
    });
  }
}

class PvChecker extends WorkerClient {
  constructor() {
    super('pvcheck.js');
  }

  // Resolves with a complaint or null. game names the game whose history
  // the checker keeps; moves are the moves played from start so far. With
  // rules false (Chess960, which chess.js does not know) only what needs
  // no board is checked.
  check(game, start, moves, lines, rules) {
    return this.request({ game, start, moves, lines, rules }).then((reply) => reply.complaint);
  }

  // The game is over: its history can go.
  forget(game) {
    return this.request({ game, done: true });
  }
}

// ---------------------------------------------------------------------------
// One game

// A failed game. The engines stay in use unless the failure says they are
// gone or stuck (a crash, a hang: the EngineError behind it).
class GameFailure extends Error {
  constructor(message, fatal = false) {
    super(message);
    this.fatal = fatal;
  }
}

async function playGame(opts, referee, checker, game, white, black) {
  const engines = [white, black];
  const clocks = [opts.baseMs, opts.baseMs];
  const moves = [];
  const thinkMs = [];
  const pvChecks = [];
  game.white = white.name;
  game.black = black.name;
  game.moveTimes = thinkMs;
  game.castlings = 0;

  let board = await referee.request({ op: 'start', game: game.index, fen: game.fen });
  if (board.error) throw new GameFailure('opening ' + game.fen + ': ' + board.error);
  game.started = true;
  for (const e of engines) {
    e.send('ucinewgame');
    await e.sync();
  }
  try {
    for (;;) {
      if (board.over) {
        for (const complaint of await Promise.all(pvChecks)) {
          if (complaint) throw new GameFailure(complaint);
        }
        game.result = board.over.result;
        game.reason = board.over.reason;
        return;
      }
      if (moves.length >= opts.maxPlies) throw new GameFailure('no result after ' + moves.length + ' plies');

      const side = board.turn === 'w' ? 0 : 1;
      const engine = engines[side];
      const fenBefore = board.fen;
      engine.send('position fen ' + game.fen + (moves.length ? ' moves ' + moves.join(' ') : ''));
      const start = performance.now();
      engine.send('go wtime ' + Math.max(0, Math.round(clocks[0])) + ' btime ' + Math.max(0, Math.round(clocks[1])) +
        ' winc ' + opts.incMs + ' binc ' + opts.incMs);
      let reply;
      try {
        reply = await engine.waitFor((l) => /^bestmove(\s|$)/.test(l), clocks[side] + opts.hangMargin, 'bestmove');
      } catch (err) {
        if (err instanceof EngineError) throw new GameFailure(err.message, true);
        throw err;
      }
      const elapsed = reply.when - start;
      thinkMs.push(elapsed);
      clocks[side] -= elapsed;
      if (clocks[side] < 0) {
        game.result = side === 0 ? '0-1' : '1-0';
        let reported = '';
        for (const line of reply.lines) {
          const t = /^info .*\btime (\d+)/.exec(line);
          if (t) reported = t[1];
        }
        throw new GameFailure(engine.name + ' (' + (side ? 'black' : 'white') + ') lost on time: ' +
          elapsed.toFixed(1) + ' ms used, ' + (clocks[side] + elapsed).toFixed(1) + ' ms were left' +
          (reported ? ' (its last info line says time ' + reported + ')' : '') + ' at ply ' + moves.length);
      }
      clocks[side] += opts.incMs;

      pvChecks.push(checker.check(game.index, game.fen, moves.slice(), reply.lines, !opts.chess960));
      const text = reply.lines[reply.lines.length - 1].split(/\s+/)[1] || '';
      board = await referee.request({ op: 'move', game: game.index, move: text });
      if (board.error) throw new GameFailure(board.error + ' (after bestmove "' + text + '" in ' + fenBefore + ')');
      if (!board.legal) {
        game.result = side === 0 ? '0-1' : '1-0';
        throw new GameFailure('illegal bestmove "' + text + '" in ' + fenBefore +
          (board.legalMoves ? ' (legal: ' + board.legalMoves.join(' ') + ')' : ''));
      }
      if (board.castling) game.castlings++;
      moves.push(text);
    }
  } finally {
    game.plies = moves.length;
    checker.forget(game.index);
  }
}

// ---------------------------------------------------------------------------
// PGN

async function pgnOf(referee, game, opts, date) {
  if (!game.started) return '';
  const tags = [
    ['Event', (opts.chess960 ? 'valcor chess960 ' : 'valcor ') + (opts.soak ? 'soak' : 'self-play')],
    ['Site', os.hostname()],
    ['Date', date],
    ['Round', String(game.index + 1)],
    ['White', game.white || '?'],
    ['Black', game.black || '?'],
    ['Result', game.failure && !game.result ? '*' : game.result || '*'],
    ['TimeControl', opts.baseMs / 1000 + '+' + opts.incMs / 1000],
    ['Termination', game.failure ? 'abandoned' : 'normal'],
    ['PlyCount', String(game.plies || 0)],
  ];
  const note = game.failure ? 'failure: ' + game.failure : game.reason;
  const reply = await referee.request({ op: 'pgn', game: game.index, tags, note });
  return reply.text || '';
}

// ---------------------------------------------------------------------------
// The match

function readOpenings(file) {
  const fens = [];
  for (const raw of fs.readFileSync(file, 'utf8').split('\n')) {
    const line = raw.split(';')[0].trim();
    if (!line || line.startsWith('#')) continue;
    const fields = line.split(/\s+/);
    while (fields.length < 6) fields.push(fields.length === 4 ? '0' : '1');
    fens.push(fields.slice(0, 6).join(' '));
  }
  return fens;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const Chess = loadChess('selfplay');
  const checker = new PvChecker();
  if (!fs.existsSync(opts.engine)) {
    process.stderr.write('selfplay: no engine at ' + opts.engine + '\n');
    process.exit(2);
  }
  const games = [];
  let referee;
  if (opts.chess960) {
    const { startFen, Chess960Referee } = require('./chess960.js');
    referee = new Chess960Referee(() => new Engine(opts.referee, 'referee'), opts.maxPlies);
    for (let i = 0; i < opts.games; i++) {
      const number = (opts.offset + i * 97) % 960;
      games.push({ index: i, number, fen: startFen(number, i % 2 === 1) });
    }
  } else {
    referee = new WorkerClient('referee.js');
    const openings = readOpenings(opts.openings);
    if (openings.length === 0) {
      process.stderr.write('selfplay: no openings in ' + opts.openings + '\n');
      process.exit(2);
    }
    for (const fen of openings) new Chess(fen); // throws on an unusable opening
    for (let i = 0; i < opts.games; i++) {
      games.push({ index: i, fen: openings[(opts.offset + i) % openings.length] });
    }
  }
  const log = (text) => { if (!opts.quiet) process.stdout.write(text + '\n'); };
  const startedAt = performance.now();
  // The harness's own delays count against the engines' clocks: measured,
  // so that a time forfeit can be told from a stalled harness.
  const loopDelay = require('perf_hooks').monitorEventLoopDelay({ resolution: 1 });
  loopDelay.enable();
  log('selfplay: ' + opts.games + (opts.chess960 ? ' Chess960' : '') + ' games of ' + opts.engine + ' at ' +
    opts.tc + ', ' + opts.concurrency + ' at once' + (opts.soak ? ', soak' : '') +
    (opts.chess960 ? ', refereed by ' + opts.referee : ''));

  const memory = []; // soak: per engine, resident kB after each of its games
  const engineFailures = [];
  let next = 0;
  let done = 0;

  const serials = [];
  const fresh = async (w) => {
    serials[w] = serials[w] || 0;
    const base = path.basename(opts.engine);
    const names = [0, 1].map(() => base + '-' + w + String.fromCharCode(97 + serials[w]++));
    const made = names.map((n) => new Engine(opts.engine, n));
    const record = made.map((e) => ({ name: e.name, samples: [] }));
    memory.push(...record);
    try {
      for (const e of made) await e.handshake(opts.hash, opts.threads, opts.chess960);
    } catch (err) {
      for (const e of made) e.kill();
      throw err;
    }
    return { engines: made, record };
  };

  async function worker(w, first) {
    let pair = first;
    for (;;) {
      const game = games[next++];
      if (!game) break;
      try {
        if (!pair) pair = await fresh(w);
        const flip = game.index % 2;
        const white = pair.engines[flip];
        const black = pair.engines[1 - flip];
        await playGame(opts, referee, checker, game, white, black);
      } catch (err) {
        if (!(err instanceof GameFailure || err instanceof EngineError)) throw err;
        game.failure = err.message;
        // After a crash or a hang the next game starts with new processes.
        if (pair && (err instanceof EngineError || err.fatal)) {
          for (const e of pair.engines) e.kill();
          pair = null;
        }
      }
      if (pair) pair.engines.forEach((e, k) => pair.record[k].samples.push(e.rssKb()));
      done++;
      const secs = ((performance.now() - startedAt) / 1000).toFixed(0);
      if (game.failure) {
        process.stdout.write('game ' + (game.index + 1) + ' FAILED after ' + (game.plies || 0) + ' plies: ' +
          game.failure + '\n');
      } else {
        log('game ' + (game.index + 1) + ' (' + done + '/' + opts.games + ', ' + secs + ' s): ' + game.result +
          ' by ' + game.reason + ' after ' + game.plies + ' plies' +
          (opts.chess960 ? ' (start ' + game.number + ', ' + game.castlings + ' castlings)' : ''));
      }
    }
    if (pair) {
      for (const e of pair.engines) {
        const complaint = await e.quit();
        if (complaint) engineFailures.push(complaint);
      }
    }
  }

  // Starting a process blocks the harness for a few milliseconds, which would
  // be charged to the clocks of games already running: every engine is
  // started before the first game begins.
  const count = Math.min(opts.concurrency, games.length);
  const pairs = await Promise.all([...Array(count).keys()].map((w) => fresh(w).catch((err) => err)));
  await Promise.all(pairs.map((p, w) => {
    if (p instanceof Error) {
      engineFailures.push('engines of worker ' + w + ' did not start: ' + p.message);
      return null;
    }
    return worker(w, p);
  }));

  for (const g of games) {
    if (!g.result && !g.failure) g.failure = 'not played';
  }
  const date = new Date().toISOString().slice(0, 10).replace(/-/g, '.');
  const pgn = [];
  for (const g of games) pgn.push(await pgnOf(referee, g, opts, date));
  fs.writeFileSync(opts.pgn, pgn.join(''));
  if (referee.close) await referee.close();

  // Summary
  const failed = games.filter((g) => g.failure);
  const passed = games.length - failed.length;
  const reasons = {};
  let plies = 0;
  let castlings = 0;
  let maxThink = 0;
  for (const g of games) {
    if (!g.failure) reasons[g.reason] = (reasons[g.reason] || 0) + 1;
    plies += g.plies || 0;
    castlings += g.castlings || 0;
    for (const t of g.moveTimes || []) maxThink = Math.max(maxThink, t);
  }
  const seconds = (performance.now() - startedAt) / 1000;
  process.stdout.write('selfplay: ' + games.length + ' games, ' + plies + ' plies in ' + seconds.toFixed(1) +
    ' s' + (opts.chess960 ? ', ' + castlings + ' castlings' : '') + '; longest think ' + maxThink.toFixed(0) +
    ' ms; harness delay max ' +
    (loopDelay.max / 1e6).toFixed(1) + ' ms, 99th percentile ' + (loopDelay.percentile(99) / 1e6).toFixed(1) +
    ' ms; endings: ' +
    (Object.entries(reasons).map(([k, v]) => k + ' ' + v).join(', ') || 'none') + '\n');
  process.stdout.write('selfplay: PGN written to ' + path.resolve(opts.pgn) + '\n');

  let memoryFailures = 0;
  if (opts.soak) {
    for (const m of memory) {
      const s = m.samples.filter((v) => v !== null);
      if (s.length < 10) continue;
      // The table and the first games' pages settle in the first fifth;
      // after that the resident size must not climb.
      const cut = Math.max(2, Math.floor(s.length / 5));
      const early = Math.max(...s.slice(1, cut + 1));
      const late = Math.max(...s.slice(s.length - cut));
      const growth = late - early;
      const bad = growth > opts.rssSlack;
      if (bad) memoryFailures++;
      process.stdout.write('soak: ' + m.name + ' ' + s.length + ' games, VmRSS first ' + s[0] + ' kB, early max ' +
        early + ' kB, late max ' + late + ' kB, growth ' + growth + ' kB' + (bad ? '  <-- GROWS' : '') + '\n');
    }
  }
  for (const f of engineFailures) process.stdout.write('engine failure: ' + f + '\n');
  for (const g of failed) process.stdout.write('failed game ' + (g.index + 1) + ': ' + g.failure + '\n');
  const failures = failed.length + engineFailures.length + memoryFailures;
  process.stdout.write('games: ' + passed + ' passed, ' + (games.length - passed) + ' failed\n');
  process.exit(failures ? 1 : 0);
}

main().catch((err) => {
  process.stderr.write('selfplay: ' + (err && err.stack ? err.stack : err) + '\n');
  process.exit(1);
});
