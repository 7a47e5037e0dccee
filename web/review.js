// SPDX-License-Identifier: GPL-3.0-or-later
// Game review: how much each move gave away, in winning chances, and the
// marks, the better moves and the summary that follow from it. Scores are
// {cp} or {mate}; a review holds one entry for each position of the game:
// before the first move, then after every move.

// The centipawn scale of the winning-chances curve, fitted to Valcor's own
// scores and game results (tools/fit_chances.py): 300 games of Valcor
// against itself at its 1500 level (UCI_Elo 1500, 1+0.01), the players a
// review is for, every move's score paired with the mover's result. The
// same fit on 600 games at full strength gives 0.00754: an engine that
// never errs converts the least edge, which made marks of moves that cost
// a third of a pawn. Its scale is Valcor's own: another engine's pawn is
// not Valcor's. Beyond the cut more pawns make no difference: +1.00 gives
// the side 0.27 on the -1..1 scale, +3.00 gives 0.68.
export const VALCOR_CHANCES_SCALE = 0.00555;
const CP_CUT = 1000;

// Drops in winning chances (on the -1..1 scale, the mover's view) that mark a
// move, smallest first.
export const THRESHOLDS = [
  { mark: 'inaccuracy', drop: 0.1, symbol: '?!' },
  { mark: 'mistake', drop: 0.2, symbol: '?' },
  { mark: 'blunder', drop: 0.3, symbol: '??' },
];
export const MARKS = THRESHOLDS.map((t) => t.mark);

// The chances in -1 (the other side wins) .. 1 of a score from one side's
// view: 2 / (1 + e^(-scale cp)) - 1, cp cut to +-1000; a mate is certain.
// For a white's view score they are white's chances.
export function winningChances(score, scale = VALCOR_CHANCES_SCALE) {
  if (!score) return 0;
  if (score.mate !== undefined) return score.mate > 0 ? 1 : score.mate < 0 ? -1 : 0;
  const cp = Math.max(-CP_CUT, Math.min(CP_CUT, score.cp));
  return 2 / (1 + Math.exp(-scale * cp)) - 1;
}

// What a move cost its mover: the chances of the best line less those of
// the move played, both scores from the mover's view and out of one search;
// never below 0 (a move found better than the best line is no loss).
export function chancesDrop(best, played, scale = VALCOR_CHANCES_SCALE) {
  return Math.max(0, winningChances(best, scale) - winningChances(played, scale));
}

// A move's accuracy in per cent from its drop: 100 e^(-3 drop), so a move
// as good as the best line scores 100, an inaccuracy's 0.10 about 74, a
// blunder's 0.30 about 41. A side's accuracy is the mean over its moves.
export const ACCURACY_RATE = 3;
export const moveAccuracy = (drop) => 100 * Math.exp(-ACCURACY_RATE * drop);

// The mark of a move that dropped the mover's chances by drop, or null.
export function markFor(drop) {
  let found = null;
  for (const t of THRESHOLDS) if (drop >= t.drop) found = t.mark;
  return found;
}

export const symbolFor = (mark) => (THRESHOLDS.find((t) => t.mark === mark) || {}).symbol || '';

const whiteView = (score, turn) => (!score || turn === 'w' ? score
  : score.mate !== undefined ? { mate: -score.mate } : { cp: -score.cp });

// The reviewed score of every position (white's view, null where not
// reviewed), from the review's entries (reviewpool.js: each position's own
// search, the side to move's view, and its turn).
export function reviewScores(entries) {
  return entries.map((e) => (e && e.score ? whiteView(e.score, e.turn) : null));
}

// Each move of a reviewed game (entries.length = moves + 1):
// [{ply (1 = first move), mover, drop, mark, played, best, pv}], the better
// move and its line only for a marked move. A position not reviewed (a
// review cut short) leaves its move unmarked.
export function classifyEntries(entries) {
  const moves = [];
  for (let i = 1; i < entries.length; i++) {
    const e = entries[i - 1];
    const mover = e ? e.turn : (entries[i] && entries[i].turn === 'w' ? 'b' : 'w');
    const drop = e && e.drop !== null && e.drop !== undefined ? e.drop : null;
    const mark = drop === null ? null : markFor(drop);
    moves.push({
      ply: i, mover, drop, mark, played: e ? e.played : null,
      best: mark && e.best !== e.played ? e.best : null,
      pv: mark && e.best !== e.played ? e.pv : [],
    });
  }
  return moves;
}

// Per side: how many moves of each mark, the moves weighed, the mean drop
// in percentage points of winning chances (on a 0..100 % scale) and the
// accuracy (the mean of moveAccuracy over its moves, in per cent).
export function reviewSummary(moves) {
  const sides = {};
  for (const color of ['w', 'b']) {
    const own = moves.filter((m) => m.mover === color && m.drop !== null);
    const counts = Object.fromEntries(MARKS.map((mark) => [mark, own.filter((m) => m.mark === mark).length]));
    const meanDrop = own.length ? (50 * own.reduce((sum, m) => sum + m.drop, 0)) / own.length : 0;
    const accuracy = own.length ? own.reduce((sum, m) => sum + moveAccuracy(m.drop), 0) / own.length : null;
    sides[color] = { moves: own.length, ...counts, meanDrop, accuracy };
  }
  return sides;
}

// The score of a finished game's last position, white's view: a mate for the
// winner, level for a draw; null while the game goes on.
export function finalScore(outcome) {
  if (!outcome) return null;
  if (outcome.result === '1-0') return { mate: 1 };
  if (outcome.result === '0-1') return { mate: -1 };
  return { cp: 0 };
}
