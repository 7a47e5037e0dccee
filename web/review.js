// SPDX-License-Identifier: GPL-3.0-or-later
// Game review: how much each move gave away, in winning chances, and the
// marks and summary that follow from it. Scores are white's view, {cp} or
// {mate}, one for each position of the game: before the first move, then
// after every move.

// The centipawn scale of the winning-chances curve, and the cut beyond which
// more pawns make no difference: +1.00 gives white 0.18, +3.00 gives 0.50
// and +10.00 gives 0.95 on the -1..1 scale.
const CHANCES_SCALE = 0.00368208;
const CP_CUT = 1000;

// Drops in winning chances (on the -1..1 scale, the mover's view) that mark a
// move, smallest first.
export const THRESHOLDS = [
  { mark: 'inaccuracy', drop: 0.1, symbol: '?!' },
  { mark: 'mistake', drop: 0.2, symbol: '?' },
  { mark: 'blunder', drop: 0.3, symbol: '??' },
];
export const MARKS = THRESHOLDS.map((t) => t.mark);

// White's winning chances in -1 (black wins) .. 1 (white wins) for a white's
// view score: 2 / (1 + e^(-0.00368208 cp)) - 1, cp cut to +-1000; a mate
// is a certain win.
export function winningChances(score) {
  if (!score) return 0;
  if (score.mate !== undefined) return score.mate > 0 ? 1 : score.mate < 0 ? -1 : 0;
  const cp = Math.max(-CP_CUT, Math.min(CP_CUT, score.cp));
  return 2 / (1 + Math.exp(-CHANCES_SCALE * cp)) - 1;
}

// The mark of a move that dropped the mover's chances by drop, or null.
export function markFor(drop) {
  let found = null;
  for (const t of THRESHOLDS) if (drop >= t.drop) found = t.mark;
  return found;
}

export const symbolFor = (mark) => (THRESHOLDS.find((t) => t.mark === mark) || {}).symbol || '';

// Each move of a game with scores (scores.length = moves + 1) and the side
// that makes the first move: [{ply (1 = first move), mover, drop, mark}].
// A missing score (a review cut short) leaves its moves unmarked.
export function classifyMoves(scores, firstMover) {
  const moves = [];
  for (let i = 1; i < scores.length; i++) {
    const mover = (i % 2 === 1) === (firstMover === 'w') ? 'w' : 'b';
    if (!scores[i - 1] || !scores[i]) {
      moves.push({ ply: i, mover, drop: null, mark: null });
      continue;
    }
    const sign = mover === 'w' ? 1 : -1;
    const drop = Math.max(0, sign * (winningChances(scores[i - 1]) - winningChances(scores[i])));
    moves.push({ ply: i, mover, drop, mark: markFor(drop) });
  }
  return moves;
}

// Per side: how many moves of each mark, the moves weighed, and the mean
// drop in percentage points of winning chances (on a 0..100 % scale).
export function reviewSummary(moves) {
  const sides = {};
  for (const color of ['w', 'b']) {
    const own = moves.filter((m) => m.mover === color && m.drop !== null);
    const counts = Object.fromEntries(MARKS.map((mark) => [mark, own.filter((m) => m.mark === mark).length]));
    const meanDrop = own.length ? (50 * own.reduce((sum, m) => sum + m.drop, 0)) / own.length : 0;
    sides[color] = { moves: own.length, ...counts, meanDrop };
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
