#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI conduct a match manager checks before it lets an engine play,
// step by step through pipes: the handshake, readiness after each kind of
// position, a search under each way of giving the clocks (only the mover's,
// both in either order, with increments) answered in time by a legal
// bestmove whose last info line is well formed and scored, a short game,
// "stop" of an endless search, and "quit". chess.js judges the moves.
//
//   node tests/games/conduct.js --engine PROGRAM [--runs N] [--grace MS]
//
// --runs repeats the whole check in fresh processes (the clocks are short,
// so a fault may show only now and then) [1]; --grace is the time beyond a
// search's clock that an answer may take before it counts as late [400].
// Exit status 0 when every step passed, 1 on the first failure (with the
// engine's output so far), 2 on bad usage.

'use strict';

const childProcess = require('child_process');
const path = require('path');

const { loadChess } = require('./chessjs');

const Chess = loadChess('conduct');

function usage(message) {
  if (message) process.stderr.write('conduct: ' + message + '\n');
  process.stderr.write('usage: node tests/games/conduct.js --engine PROGRAM [--runs N] [--grace MS]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { engine: null, runs: 1, grace: 400 };
  for (let i = 0; i < argv.length; i++) {
    const value = () => {
      if (i + 1 >= argv.length) usage('missing value after ' + argv[i]);
      return argv[++i];
    };
    const a = argv[i];
    if (a === '--engine') opts.engine = path.resolve(value());
    else if (a === '--runs' || a === '--grace') {
      const n = Number(value());
      if (!Number.isInteger(n) || n < 0) usage('bad number for ' + a);
      opts[a.slice(2)] = n;
    } else usage('unknown argument ' + a);
  }
  if (!opts.engine) usage('--engine is required');
  return opts;
}

class StepFailure extends Error {}

// One engine process; lines are queued until a step asks for them.
class Engine {
  constructor(program) {
    this.lines = [];
    this.seen = [];
    this.waiter = null;
    this.exited = false;
    this.proc = childProcess.spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.proc.stdin.on('error', () => {});
    this.exitPromise = new Promise((resolve) => this.proc.on('exit', (code, signal) => {
      this.exited = true;
      this.exitStatus = signal ? 'signal ' + signal : 'status ' + code;
      if (this.waiter) this.waiter();
      resolve();
    }));
    let partial = '';
    this.proc.stdout.setEncoding('utf8');
    this.proc.stdout.on('data', (chunk) => {
      const parts = (partial + chunk).split('\n');
      partial = parts.pop();
      for (const raw of parts) {
        const line = raw.replace(/\r$/, '');
        this.lines.push(line);
        this.seen.push(line);
      }
      if (this.waiter) this.waiter();
    });
  }

  send(text) {
    this.proc.stdin.write(text + '\n');
  }

  // Lines up to and including the first that `done` accepts, within `ms`.
  async readUntil(done, ms, what) {
    const deadline = Date.now() + ms;
    const taken = [];
    for (;;) {
      while (this.lines.length) {
        const line = this.lines.shift();
        taken.push(line);
        if (done(line)) return taken;
      }
      if (this.exited) throw new StepFailure(what + ': the engine ended (' + this.exitStatus + ')');
      const left = deadline - Date.now();
      if (left <= 0) throw new StepFailure(what + ': no answer within ' + ms + ' ms');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiter = () => { clearTimeout(timer); resolve(); };
      });
      this.waiter = null;
    }
  }

  kill() {
    if (!this.exited) this.proc.kill('SIGKILL');
  }
}

// Every field of an info line whose value is a whole number must be one; a
// score is "cp N" or "mate N", optionally followed by a bound.
const INTEGER_FIELDS = new Set(['depth', 'seldepth', 'multipv', 'nodes', 'nps', 'time', 'hashfull', 'tbhits',
  'currmovenumber', 'cpuload']);

function infoLineFault(line) {
  const tokens = line.trim().split(/\s+/);
  if (tokens[0] !== 'info') return 'not an info line';
  for (let i = 1; i < tokens.length; i++) {
    const t = tokens[i];
    if (t === 'string') return null;
    if (t === 'pv') return null;
    if (INTEGER_FIELDS.has(t)) {
      if (!/^-?\d+$/.test(tokens[i + 1] || '')) return t + ' is followed by "' + (tokens[i + 1] || '') + '"';
      i++;
    } else if (t === 'score') {
      const kind = tokens[i + 1];
      if ((kind !== 'cp' && kind !== 'mate') || !/^-?\d+$/.test(tokens[i + 2] || '')) {
        return 'score is followed by "' + tokens.slice(i + 1, i + 3).join(' ') + '"';
      }
      i += 2;
      if (tokens[i + 1] === 'lowerbound' || tokens[i + 1] === 'upperbound') i++;
    }
  }
  return null;
}

// A search: the bestmove must come in time and be legal in `fen`, and the
// last info line before it must be well formed and carry a score.
async function search(engine, fen, goLine, clockMs, grace) {
  engine.send(goLine);
  const lines = await engine.readUntil((l) => l.startsWith('bestmove'), clockMs + grace, goLine);
  const best = lines[lines.length - 1].split(/\s+/)[1];
  const chess = new Chess(fen);
  try {
    chess.move({ from: best.slice(0, 2), to: best.slice(2, 4), promotion: best[4] });
  } catch (err) {
    throw new StepFailure(goLine + ': bestmove ' + best + ' is not legal in ' + fen);
  }
  const infos = lines.filter((l) => l.startsWith('info') && !l.startsWith('info string'));
  if (!infos.length) throw new StepFailure(goLine + ': no info line before bestmove');
  const last = infos[infos.length - 1];
  const fault = infoLineFault(last);
  if (fault) throw new StepFailure(goLine + ': info line "' + last + '": ' + fault);
  if (!/ score /.test(last)) throw new StepFailure(goLine + ': the last info line has no score: ' + last);
  return best;
}

async function ready(engine, what) {
  engine.send('isready');
  await engine.readUntil((l) => l === 'readyok', 5000, 'isready after ' + what);
}

const START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
const MIDDLE_GAME = '3r2k1/p5n1/1pq1p2p/2p3p1/2P1P1n1/1P1P2pP/PN1Q2K1/5R2 w - - 0 27';
const BLACK_TO_MOVE = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1';

function steps(grace) {
  const go = (fen, goLine, clockMs) => (e) => search(e, fen, goLine, clockMs, grace);
  return [
    ['uci: id name, id author, uciok', async (e) => {
      e.send('uci');
      const lines = await e.readUntil((l) => l === 'uciok', 5000, 'uci');
      if (!lines.some((l) => /^id name \S/.test(l))) throw new StepFailure('uci: no "id name"');
      if (!lines.some((l) => /^id author \S/.test(l))) throw new StepFailure('uci: no "id author"');
    }],
    ['isready', (e) => ready(e, 'uci')],
    ['ucinewgame, position startpos, isready', (e) => {
      e.send('ucinewgame');
      e.send('position startpos');
      return ready(e, 'position startpos');
    }],
    ['position fen, isready', (e) => {
      e.send('position fen ' + MIDDLE_GAME);
      return ready(e, 'position fen');
    }],
    ['go wtime 100 (only the mover\'s clock)', go(MIDDLE_GAME, 'go wtime 100', 100)],
    ['black to move: go btime 100', (e) => {
      e.send('position fen ' + BLACK_TO_MOVE);
      return search(e, BLACK_TO_MOVE, 'go btime 100', 100, grace);
    }],
    ['go wtime 100 winc 100 btime 100 binc 100', go(BLACK_TO_MOVE, 'go wtime 100 winc 100 btime 100 binc 100', 200)],
    ['go btime 100 binc 100 wtime 100 winc 100', go(BLACK_TO_MOVE, 'go btime 100 binc 100 wtime 100 winc 100', 200)],
    ['a game: ucinewgame, startpos and its moves, go wtime 100 btime 100', async (e) => {
      e.send('ucinewgame');
      e.send('position startpos');
      const chess = new Chess(START);
      const played = [];
      for (let ply = 0; ply < 6 && !chess.isGameOver(); ply++) {
        const best = await search(e, chess.fen(), 'go wtime 100 btime 100', 100, grace);
        chess.move({ from: best.slice(0, 2), to: best.slice(2, 4), promotion: best[4] });
        played.push(best);
        e.send('position startpos moves ' + played.join(' '));
      }
    }],
    ['position startpos moves e2e4 e7e5, go', (e) => {
      e.send('position startpos moves e2e4 e7e5');
      const fen = 'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2';
      return search(e, fen, 'go wtime 100 btime 100', 100, grace);
    }],
    ['go infinite, stop', async (e) => {
      e.send('position startpos');
      e.send('go infinite');
      await new Promise((resolve) => setTimeout(resolve, 150));
      e.send('stop');
      const lines = await e.readUntil((l) => l.startsWith('bestmove'), 1000 + grace, 'stop');
      const best = lines[lines.length - 1].split(/\s+/)[1];
      const chess = new Chess(START);
      try {
        chess.move({ from: best.slice(0, 2), to: best.slice(2, 4), promotion: best[4] });
      } catch (err) {
        throw new StepFailure('stop: bestmove ' + best + ' is not legal');
      }
    }],
    ['quit ends the program', async (e) => {
      e.send('quit');
      const timer = new Promise((resolve) => setTimeout(resolve, 3000, 'late'));
      if ((await Promise.race([e.exitPromise, timer])) === 'late') throw new StepFailure('quit: still running after 3 s');
      if (e.exitStatus !== 'status 0') throw new StepFailure('quit: the program ended with ' + e.exitStatus);
    }],
  ];
}

async function runOnce(opts, run) {
  const engine = new Engine(opts.engine);
  let step = 0;
  try {
    for (const [name, action] of steps(opts.grace)) {
      step++;
      await action(engine);
      if (opts.runs === 1) process.stdout.write('passed step ' + step + ': ' + name + '\n');
    }
    return true;
  } catch (err) {
    if (!(err instanceof StepFailure)) throw err;
    process.stdout.write('run ' + run + ', step ' + step + ' failed: ' + err.message + '\n');
    process.stdout.write('the engine wrote:\n' + engine.seen.slice(-40).map((l) => '  ' + l).join('\n') + '\n');
    return false;
  } finally {
    engine.kill();
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  let passed = 0;
  for (let run = 1; run <= opts.runs; run++) {
    if (await runOnce(opts, run)) passed++;
    else break;
  }
  const failed = passed === opts.runs ? 0 : 1;
  process.stdout.write(failed ? 'conduct: failed in run ' + (passed + 1) + ' of ' + opts.runs + '\n'
    : 'conduct: every step passed in ' + opts.runs + (opts.runs === 1 ? ' run\n' : ' runs\n'));
  process.exit(failed ? 1 : 0);
}

main();
