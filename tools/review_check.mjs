#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// How far the page's game review can be trusted: the review's marks on a
// set of games against a strong reference engine's verdict on every move.
//
//   node tools/review_check.mjs GAMES.pgn... [options]
//
// The reference (default /usr/games/stockfish, --ref-depth 18, one thread a
// process, --jobs processes at once) searches every position of every game;
// a move's reference drop is the mover's winning chances (-1..1, the curve
// 2 / (1 + e^(-0.00368208 cp)) - 1, cp cut to +-1000, a mate certain) in the
// position before it less those in the position after it. A move is a real
// mistake when that drop is 0.10 or more, and a clear blunder when it is
// 0.30 or more from a position within +-4 pawns. The reference's searches
// are kept in --cache (a JSON file), so a second run costs nothing.
//
// The review runs the page's own code (web/reviewpool.js, web/review.js)
// with --engine (default build/valcor; web/valcor-wasm is the same search)
// at --depth/--ms (the page's default, 10 and 500), --engines engines at
// once. --method old reviews as the page did before: each position's own
// search, a move judged by the difference of two positions' scores, on the
// old curve (scale 0.00368208). --recheck N[,M...] searches a seeming
// mistake again N plies deeper, then M plies deeper while the drop holds
// (default the page's, 4,8; --recheck 4 is the review with one second look),
// --agree marks it only by the smallest of the searches' drops.
// Each position is searched from its FEN alone, as the page does;
// --with-history sends the game's moves up to it instead. --dump FILE
// writes every game's review entries and reference drops as JSON.
//
// Prints per game and in total: the review's "?"/"??" marks and how many
// of them are real mistakes, the clear blunders and how many are marked
// (any mark, and "?"/"??" only), and the review's time. --list prints every
// mark and every clear blunder, with the review's best-line and played-move
// scores (the mover's view) and the depth that judged them.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { parseInfo } = await import(path.join(here, '../web/uci-info.js'));
const { parsePgn } = await import(path.join(here, '../web/movetree.js'));
const { classifyEntries, markFor, winningChances } = await import(path.join(here, '../web/review.js'));
const { reviewGame } = await import(path.join(here, '../web/reviewpool.js'));

const REF_SCALE = 0.00368208;
const DEFAULT_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

function parseArgs(argv) {
  const opts = {
    files: [], reference: '/usr/games/stockfish', refDepth: 18, jobs: 4, cache: 'build/review-reference.json',
    engine: path.join(here, '../build/valcor'), depth: 10, ms: 500, engines: 1, method: 'new', list: false, judging: {},
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => argv[++i];
    if (a === '--reference') opts.reference = value();
    else if (a === '--ref-depth') opts.refDepth = Number(value());
    else if (a === '--jobs') opts.jobs = Number(value());
    else if (a === '--cache') opts.cache = value();
    else if (a === '--engine') opts.engine = value();
    else if (a === '--depth') opts.depth = Number(value());
    else if (a === '--ms') opts.ms = Number(value());
    else if (a === '--engines') opts.engines = Number(value());
    else if (a === '--method') opts.method = value();
    else if (a === '--list') opts.list = true;
    else if (a === '--recheck') opts.judging.recheck = value().split(',').map(Number);
    else if (a === '--agree') opts.judging.agree = true;
    else if (a === '--with-history') opts.withHistory = true;
    else if (a === '--dump') opts.dump = value();
    else if (a.startsWith('--')) throw new Error('unknown option ' + a);
    else opts.files.push(a);
  }
  if (!opts.files.length) throw new Error('usage: review_check.mjs GAMES.pgn... [options]');
  return opts;
}

// A UCI engine as a child process, with the page's Engine's go().
class UciProcess {
  constructor(command) {
    this.child = spawn(command, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiters = [];
    this.search = null;
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => this.line(line));
  }

  line(text) {
    for (const w of this.waiters.splice(0)) {
      if (w.test(text)) w.resolve(text);
      else this.waiters.push(w);
    }
    if (!this.search) return;
    if (text.startsWith('info ')) {
      const info = parseInfo(text);
      if (info) this.search.onInfo(info);
    } else if (text.startsWith('bestmove')) {
      const done = this.search;
      this.search = null;
      done.resolve({ bestmove: text.split(/\s+/)[1] });
    }
  }

  send(text) { this.child.stdin.write(text + '\n'); }

  waitFor(test) { return new Promise((resolve) => this.waiters.push({ test, resolve })); }

  async start(options = {}) {
    this.send('uci');
    await this.waitFor((t) => t === 'uciok');
    for (const [name, value] of Object.entries(options)) this.send(`setoption name ${name} value ${value}`);
    this.send('isready');
    await this.waitFor((t) => t === 'readyok');
    return this;
  }

  go({ startFen, moves = [], go, onInfo = () => {} }) {
    const position = startFen ? `position fen ${startFen}` : 'position startpos';
    this.send(moves.length ? `${position} moves ${moves.join(' ')}` : position);
    return new Promise((resolve) => {
      this.search = { onInfo, resolve };
      this.send(go);
    });
  }

  stop() { if (this.search) this.send('stop'); }

  quit() { this.send('quit'); this.child.stdin.end(); }
}

function readGames(files) {
  const games = [];
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8');
    const blocks = text.split(/\n(?=\[Event )/).filter((b) => b.trim());
    blocks.forEach((block, k) => {
      const { tree, headers } = parsePgn(block);
      const nodes = [tree.root, ...tree.mainline()];
      games.push({
        name: `${path.basename(file)}#${k + 1} ${headers.White || '?'}-${headers.Black || '?'}`,
        startFen: tree.startFen === DEFAULT_FEN ? null : tree.startFen,
        fens: nodes.map((n) => n.fen),
        fullFens: nodes.map((n) => tree.fullFen(n)),
        sans: nodes.slice(1).map((n) => n.san),
        moves: nodes.slice(1).map((n) => n.uci),
        chess: nodes.map((n) => tree.chess(n)),
      });
    });
  }
  return games;
}

// Mate, stalemate or a draw the rules know: its score for the side to move.
function ruleScore(chess) {
  if (chess.isCheckmate()) return { mate: -1 };
  if (chess.isStalemate() || chess.isInsufficientMaterial() || chess.isThreefoldRepetition()) return { cp: 0 };
  return null;
}

async function pool(items, jobs, make, work) {
  const workers = await Promise.all(Array.from({ length: Math.min(jobs, items.length) }, make));
  let next = 0;
  await Promise.all(workers.map(async (w) => {
    while (next < items.length) await work(w, items[next++]);
  }));
  for (const w of workers) w.quit();
}

async function reference(games, opts) {
  const cache = fs.existsSync(opts.cache) ? JSON.parse(fs.readFileSync(opts.cache, 'utf8')) : {};
  const key = (fen) => `${opts.refDepth} ${fen}`;
  const todo = [];
  for (const g of games) g.fens.forEach((fen, i) => { if (!ruleScore(g.chess[i]) && !(key(fen) in cache)) todo.push(fen); });
  const unique = [...new Set(todo)];
  if (unique.length) process.stderr.write(`reference: ${unique.length} positions at depth ${opts.refDepth}\n`);
  let done = 0;
  await pool(unique, opts.jobs, () => new UciProcess(opts.reference).start({ Threads: 1, Hash: 64 }), async (sf, fen) => {
    let last = null;
    await sf.go({ startFen: fen, go: `go depth ${opts.refDepth}`, onInfo: (info) => {
      if (info.multipv === 1 && info.score && !info.score.bound) last = info.score;
    } });
    cache[key(fen)] = last;
    if (++done % 50 === 0) {
      process.stderr.write(`  ${done}/${unique.length}\n`);
      fs.writeFileSync(opts.cache, JSON.stringify(cache));
    }
  });
  fs.mkdirSync(path.dirname(opts.cache), { recursive: true });
  fs.writeFileSync(opts.cache, JSON.stringify(cache));
  for (const g of games) {
    const own = g.fens.map((fen, i) => ruleScore(g.chess[i]) || cache[key(fen)]);
    g.refDrops = g.moves.map((_, i) => {
      const before = winningChances(own[i], REF_SCALE);
      const after = -winningChances(own[i + 1], REF_SCALE);
      return { drop: Math.max(0, before - after), within: own[i].mate === undefined && Math.abs(own[i].cp) <= 400 };
    });
  }
}

const OLD_SCALE = 0.00368208;
const whiteOf = (score, turn) => (turn === 'w' ? score : score.mate !== undefined ? { mate: -score.mate } : { cp: -score.cp });

async function reviewOld(engine, g, opts) {
  const scores = [];
  for (let i = 0; i < g.fens.length; i++) {
    const turn = g.chess[i].turn();
    const rule = ruleScore(g.chess[i]);
    if (rule) { scores.push(whiteOf(rule, turn)); continue; }
    let last = null;
    await engine.go({ startFen: g.startFen, moves: g.moves.slice(0, i), go: `go depth ${opts.depth} movetime ${opts.ms}`,
      onInfo: (info) => { if (info.multipv === 1 && info.score && !info.score.bound) last = info.score; } });
    scores.push(whiteOf(last, turn));
  }
  return g.moves.map((_, i) => {
    const sign = g.chess[i].turn() === 'w' ? 1 : -1;
    const drop = Math.max(0, sign * (winningChances(scores[i], OLD_SCALE) - winningChances(scores[i + 1], OLD_SCALE)));
    return { mark: markFor(drop), drop };
  });
}

const showScore = (s) => (s.mate !== undefined ? `#${s.mate}` : `${s.cp}`);

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const games = readGames(opts.files);
  await reference(games, opts);
  const engines = await Promise.all(Array.from({ length: opts.engines },
    () => new UciProcess(opts.engine).start({ Hash: 16, UCI_AnalyseMode: 'true' })));
  const dumped = [];
  const total = { marks: 0, real: 0, blunders: 0, marked: 0, markedHard: 0, seconds: 0, plies: 0 };
  for (const g of games) {
    const started = Date.now();
    let moves;
    if (opts.method === 'old') {
      moves = await reviewOld(engines[0], g, opts);
    } else {
      const last = g.chess.at(-1);
      const rule = ruleScore(last);
      const entries = await reviewGame({
        engines, startFen: g.startFen, moves: g.moves, fens: opts.withHistory ? null : g.fullFens,
        firstTurn: g.chess[0].turn(), depth: opts.depth, ms: opts.ms,
        final: rule ? whiteOf(rule, last.turn()) : null, judging: opts.judging,
      });
      moves = classifyEntries(entries);
      if (opts.dump) dumped.push({ name: g.name, sans: g.sans, refDrops: g.refDrops, entries });
      moves.forEach((m, i) => {
        const e = entries[i];
        if (e && e.playedScore) m.scores = `${showScore(e.score)} / ${showScore(e.playedScore)} at depth ${e.depth}`;
      });
    }
    const seconds = (Date.now() - started) / 1000;
    const row = { marks: 0, real: 0, blunders: 0, marked: 0, markedHard: 0 };
    const lines = [];
    moves.forEach((m, i) => {
      const ref = g.refDrops[i];
      const label = `${Math.floor(i / 2) + 1}${i % 2 ? '...' : '.'}${g.sans[i]}`;
      const hard = m.mark === 'mistake' || m.mark === 'blunder';
      if (hard) {
        row.marks++;
        if (ref.drop >= 0.1) row.real++;
      }
      const clear = ref.drop >= 0.3 && ref.within;
      if (clear) {
        row.blunders++;
        if (m.mark) row.marked++;
        if (hard) row.markedHard++;
      }
      if (hard || clear) {
        lines.push(`    ${label.padEnd(14)} review ${(m.mark || '-').padEnd(10)} ${m.drop === null ? '  -  ' : m.drop.toFixed(2)}`
          + `  reference ${ref.drop.toFixed(2)}${clear ? ' clear blunder' : ''}${hard && ref.drop < 0.1 ? ' NOT REAL' : ''}`
          + (m.best ? `  better ${m.best}` : '') + (m.scores ? `  (${m.scores})` : ''));
      }
    });
    for (const k of Object.keys(row)) total[k] += row[k];
    total.seconds += seconds;
    total.plies += g.moves.length;
    console.log(`${g.name}: ${g.moves.length} plies, ${seconds.toFixed(1)} s; marks ?/?? ${row.real}/${row.marks} real;`
      + ` clear blunders ${row.marked}/${row.blunders} marked (${row.markedHard} with ?/??)`);
    if (opts.list) for (const l of lines) console.log(l);
  }
  for (const e of engines) e.quit();
  if (opts.dump) fs.writeFileSync(opts.dump, JSON.stringify(dumped));
  const pct = (a, b) => (b ? ((100 * a) / b).toFixed(0) + ' %' : '-');
  console.log(`total (${opts.method}, depth ${opts.depth}, ${opts.engines} engine(s)): marks ?/?? ${total.real}/${total.marks} real`
    + ` (${pct(total.real, total.marks)}); clear blunders ${total.marked}/${total.blunders} marked (${pct(total.marked, total.blunders)}),`
    + ` ${total.markedHard} with ?/?? (${pct(total.markedHard, total.blunders)}); ${total.plies} plies in ${total.seconds.toFixed(1)} s`);
}

main().catch((err) => {
  console.error(err.message || err);
  process.exit(1);
});
