// SPDX-License-Identifier: GPL-3.0-or-later
// Reviewing a game with one or more engines: every position of the game is
// searched once, and the move played from it is judged inside that same
// search's terms: the best line's score against the played move's, both
// from the side to move and at the same depth (the played move alone, with
// "searchmoves", when it is not the best). A move that seems to lose enough
// for a mark is searched again deeper, and deeper still while the loss
// holds; the deepest search has the last word. Several engines share the
// game as runs of consecutive positions, so that each engine's hash table,
// kept between searches, serves the next position; an engine that runs out
// takes the back half of the longest run left.
//
// The engines are objects with the Engine class's go({startFen, moves, go,
// onInfo}) and stop(); nothing here needs a page, so the same code reviews
// under Node (tools/review_check.mjs).

import { chancesDrop } from './review.js';

// How a move that seems to lose is searched again before it is marked: a
// drop (in the mover's winning chances, -1..1 scale) of 0.10, an
// inaccuracy, earns a second look four plies deeper with twice the time; if
// that look still finds 0.20, a mistake, a third look goes eight plies
// deeper than the first with four times its time. Each look replaces the
// one before. At depths 10 and 14 Valcor misjudges a quiet move by half a
// pawn often enough that about one "?" in five was no mistake; the third
// look is kept to the moves that would get "?" or "??", so it costs a few
// searches a game.
export const RECHECKS = [{ plies: 4, from: 0.1 }, { plies: 8, from: 0.2 }];
export const RECHECK_PLIES = RECHECKS.map((r) => r.plies);
// Whether a mark needs every search to find the drop (the smallest counts).
export const AGREE = false;

// How many engines a review runs on a machine with that many logical cores:
// one per core up to four, one on a single core.
export function reviewEngineCount(cores) {
  const n = Number(cores) || 1;
  return Math.max(1, Math.min(4, Math.floor(n)));
}

// One search: the last complete (not a bound) score of the first line and
// its pv, the side to move's view. Null when the engine gave no score.
async function searchOnce(engine, { startFen, moves, go }) {
  let last = null;
  await engine.go({
    startFen, moves, go,
    onInfo: (info) => {
      if (info.multipv === 1 && info.score && !info.score.bound && info.pv && info.pv.length) {
        last = { score: info.score, pv: info.pv, depth: info.depth || 0 };
      }
    },
  });
  return last;
}

// The judgement of one position: its best line and score and, when a move
// was played from it, that move's score and the drop in chances it cost.
// depth/ms set the search; the side to move is that of the position. Once
// cancelled() holds, what the first search found is all there is: the
// position's score, and no judgement of its move.
export async function judgePosition(engine, {
  startFen, moves, played, depth, ms, cancelled = () => false, recheck = RECHECK_PLIES, agree = AGREE,
}) {
  const look = async (d, time, only) => searchOnce(engine, {
    startFen, moves,
    go: `go depth ${d} movetime ${time}` + (only ? ` searchmoves ${only}` : ''),
  });
  const judge = async (d, time) => {
    const best = await look(d, time, null);
    if (!best || !played || cancelled()) return { best, playedLine: null, drop: null };
    if (best.pv[0] === played) return { best, playedLine: best, drop: 0 };
    const playedLine = await look(d, time, played);
    if (!playedLine || cancelled()) return { best, playedLine: null, drop: null };
    return { best, playedLine, drop: chancesDrop(best.score, playedLine.score) };
  };
  let found = await judge(depth, ms);
  let rechecked = false;
  let smallest = found.drop;
  const looks = [].concat(recheck).map((plies, k) => ({ plies, from: (RECHECKS[k] || RECHECKS.at(-1)).from }));
  for (let k = 0; k < looks.length && found.drop !== null && found.drop >= looks[k].from && !cancelled(); k++) {
    const deeper = await judge(depth + looks[k].plies, ms * 2 ** (k + 1));
    rechecked = true;
    if (!deeper.best || deeper.drop === null) {
      // Cut short by a cancel: the move is left unjudged rather than marked
      // on a verdict the deeper search was about to revise.
      if (cancelled()) found = { ...found, drop: null };
      break;
    }
    smallest = Math.min(smallest, deeper.drop);
    found = agree ? { ...deeper, drop: smallest } : deeper;
  }
  const { best, playedLine, drop } = found;
  return {
    score: best ? best.score : null,                 // side to move's view
    depth: best ? best.depth : 0,
    best: best ? best.pv[0] : null,
    pv: best ? best.pv : [],
    played: played || null,
    playedScore: playedLine ? playedLine.score : null,
    playedPv: playedLine ? playedLine.pv : [],
    drop,
    rechecked,
  };
}

// Splits positions 0..count-1 into n runs of consecutive positions.
export function splitRuns(count, n) {
  const runs = [];
  const k = Math.max(1, Math.min(n, count));
  for (let i = 0; i < k; i++) {
    runs.push({ next: Math.floor((i * count) / k), end: Math.floor(((i + 1) * count) / k) });
  }
  return runs.filter((r) => r.end > r.next);
}

// The back half of the run with the most positions left (two or more), cut
// off it; null when none is left to share.
export function stealRun(runs) {
  let longest = null;
  for (const run of runs) if (run.end - run.next >= 2 && (!longest || run.end - run.next > longest.end - longest.next)) longest = run;
  if (!longest) return null;
  const middle = longest.next + Math.ceil((longest.end - longest.next) / 2);
  const taken = { next: middle, end: longest.end };
  longest.end = middle;
  runs.push(taken);
  return taken;
}

// Reviews the game startFen + moves (UCI) with the engines. fens, when
// given (one for each position), has each position searched from its FEN
// alone: the engine scores a position met a second time as a draw, and
// with the game's history a winning side's move back to an earlier
// position would be judged as throwing the win away. The fifty-move count
// travels in the FEN. final, when
// given, is the last position's score (a finished game: {mate}, {cp: 0}),
// white's view, and that position is not searched. onResult(i, entry) as
// each position is done, entry as judgePosition's plus turn ('w'/'b', the
// side to move there). cancelled() is asked before every search; the
// positions under way then keep the score their first search found (the
// engines' stop cuts it short), unjudged. Resolves with the entries (null
// where not done).
export async function reviewGame({ engines, startFen = null, moves, fens = null, firstTurn = 'w', depth, ms, final = null,
  onResult = () => {}, cancelled = () => false, judging = {} }) {
  const count = moves.length + 1;
  const entries = new Array(count).fill(null);
  const runs = splitRuns(count, engines.length);
  const turnAt = (i) => ((i % 2 === 0) === (firstTurn === 'w') ? 'w' : 'b');
  const work = async (engine, run) => {
    while (run && !cancelled()) {
      if (run.next >= run.end) {
        run = stealRun(runs);
        continue;
      }
      const i = run.next++;
      const turn = turnAt(i);
      let entry;
      if (i === count - 1 && final) {
        const own = turn === 'w' ? final : (final.mate !== undefined ? { mate: -final.mate } : { cp: -final.cp });
        entry = { score: own, depth: 0, best: null, pv: [], played: null, playedScore: null, playedPv: [],
          drop: null, rechecked: false };
      } else {
        const where = fens ? { startFen: fens[i], moves: [] } : { startFen, moves: moves.slice(0, i) };
        entry = await judgePosition(engine, { ...where, played: moves[i], depth, ms, cancelled, ...judging });
      }
      if (!entry.score) break;
      entry.turn = turn;
      entries[i] = entry;
      onResult(i, entry);
    }
  };
  await Promise.all(engines.map((engine, k) => work(engine, runs[k] || stealRun(runs))));
  return entries;
}

// The page's review engines: Workers of their own (the analysis engine
// stays as it is), started on the first review and kept for the next. make()
// builds one Engine; count engines are started, fewer when some fail to
// start, and at least one must.
export class ReviewEngines {
  constructor({ make, count }) {
    this.make = make;
    this.count = count;
    this.started = null;
    this.engines = [];
  }

  ready() {
    if (!this.started) {
      this.started = Promise.allSettled(Array.from({ length: this.count }, async () => {
        const engine = this.make();
        await engine.start();
        // The hash table's entries kept from one search to the next serve the
        // run's next position (an engine without the option says so once).
        engine.setOption('UCI_AnalyseMode', 'true');
        if (engine.hasOption('Hash')) engine.setOption('Hash', 16);
        await engine.ready();
        return engine;
      })).then((results) => {
        this.engines = results.filter((r) => r.status === 'fulfilled').map((r) => r.value);
        if (!this.engines.length) {
          this.started = null;
          throw results[0].reason;
        }
        return this.engines;
      });
    }
    return this.started;
  }

  stop() {
    return Promise.all(this.engines.map((e) => e.stop().catch(() => {})));
  }
}
