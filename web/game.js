// SPDX-License-Identifier: GPL-3.0-or-later
// The rules-side helpers of the page, apart from the page itself so that
// Node can test them: time controls, clocks, game endings, draw offers, pv
// text, levels.

import { MoveTree } from './movetree.js';

// "3+2" (minutes + increment seconds; decimals allowed) -> {baseMs, incMs}, or
// null for text that is not a time control.
export function parseTimeControl(text) {
  const m = /^\s*(\d+(?:\.\d+)?)\s*(?:\+\s*(\d+(?:\.\d+)?))?\s*$/.exec(text || '');
  if (!m) return null;
  const baseMs = Math.round(Number(m[1]) * 60000);
  const incMs = Math.round(Number(m[2] || 0) * 1000);
  if (baseMs <= 0 || baseMs > 180 * 60000 || incMs > 60000) return null;
  return { baseMs, incMs };
}

// A clock: "4:05", and tenths below ten seconds: "9.3".
export function clockText(ms) {
  const left = Math.max(0, ms);
  if (left < 10000) return (Math.floor(left / 100) / 10).toFixed(1);
  const seconds = Math.floor(left / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const ss = String(seconds % 60).padStart(2, '0');
  if (hours > 0) return `${hours}:${String(minutes % 60).padStart(2, '0')}:${ss}`;
  return `${minutes}:${ss}`;
}

// How the game in chess stands: {result, reason} once it is over by the
// rules, else null.
export function gameOutcome(chess) {
  if (chess.isCheckmate()) {
    return { result: chess.turn() === 'w' ? '0-1' : '1-0', reason: 'checkmate' };
  }
  if (chess.isStalemate()) return { result: '1/2-1/2', reason: 'stalemate' };
  if (chess.isInsufficientMaterial()) return { result: '1/2-1/2', reason: 'insufficient material' };
  if (chess.isThreefoldRepetition()) return { result: '1/2-1/2', reason: 'threefold repetition' };
  if (chess.isDraw()) return { result: '1/2-1/2', reason: 'fifty-move rule' };
  return null;
}

// Whether the engine takes a draw offered at fullMove, judging by its own
// last score ({cp} or {mate}, its view; null before it has searched): when
// it stands at least DRAW_WORSE_CP worse, or from move DRAW_LATE_MOVE on when
// the score is within DRAW_LEVEL_CP of level.
export const DRAW_WORSE_CP = 50;
export const DRAW_LEVEL_CP = 25;
export const DRAW_LATE_MOVE = 30;
export function drawAccepted(score, fullMove) {
  if (!score) return false;
  if (score.mate !== undefined) return score.mate < 0;
  if (score.cp <= -DRAW_WORSE_CP) return true;
  return fullMove >= DRAW_LATE_MOVE && Math.abs(score.cp) <= DRAW_LEVEL_CP;
}

// A pv of UCI moves from fen as numbered SAN ("12. Nf3 Nc6 13. e4"); it ends
// at the first move that is not legal, marked "(?)". In Chess960 (fen with
// its castling rights) a castling is the king taking its rook.
export function pvToSan(fen, pv, { chess960 = false } = {}) {
  let tree;
  try {
    tree = new MoveTree(fen, { chess960 });
  } catch {
    return '(?)';
  }
  const parts = [];
  pv.forEach((uci, i) => {
    if (parts.at(-1) === '(?)') return;
    const node = /^[a-h][1-8][a-h][1-8][qrbn]?$/.test(uci) ? tree.play(uci) : null;
    if (!node) {
      parts.push('(?)');
      return;
    }
    if (node.color === 'w') parts.push(`${node.moveNumber}.`);
    else if (i === 0) parts.push(`${node.moveNumber}...`);
    parts.push(node.san);
  });
  return parts.join(' ');
}

// The play mode's levels, weakest first: a name and the engine's UCI_Elo
// (docs/strength.md tells how each was measured); null is the engine at
// full strength, the limit off.
export const LEVELS = [
  { name: 'Beginner', elo: 600 },
  { name: 'Novice', elo: 800 },
  { name: 'Casual', elo: 1000 },
  { name: 'Club', elo: 1200 },
  { name: 'Strong club', elo: 1400 },
  { name: 'Expert', elo: 1600 },
  { name: 'Candidate master', elo: 1800 },
  { name: 'Full strength', elo: null },
];

// The levels an engine offers with this UCI_Elo option ({min, max}, as
// parseOption reads it): those within its range, and full strength. Without
// the option only full strength.
export function levelsFor(eloOption) {
  if (!eloOption) return LEVELS.filter((l) => l.elo === null);
  return LEVELS.filter((l) => l.elo === null || (l.elo >= eloOption.min && l.elo < eloOption.max));
}

// The level as the game's PGN names it: "Casual (UCI_Elo 1000)".
export function levelText(level) {
  return level.elo === null ? level.name : `${level.name} (UCI_Elo ${level.elo})`;
}
