// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the engine's "info" lines. Fields are found by name, so that the
// order of the fields does not matter; the pv is the run of move words after
// "pv".

const MOVE = /^[a-h][1-8][a-h][1-8][qrbn]?$/;
const NUMBER_FIELDS = new Set(['depth', 'seldepth', 'multipv', 'nodes', 'nps', 'time', 'hashfull']);

// An info line as an object: depth, seldepth, multipv (1 when not given),
// score {cp | mate, bound}, nodes, nps, time, hashfull, pv (array of UCI
// moves), string (the text of "info string"). Null for other lines.
export function parseInfo(line) {
  const words = line.trim().split(/\s+/);
  if (words[0] !== 'info') return null;
  const info = { multipv: 1 };
  for (let i = 1; i < words.length; i++) {
    const word = words[i];
    if (word === 'string') {
      info.string = words.slice(i + 1).join(' ');
      break;
    }
    if (NUMBER_FIELDS.has(word) && i + 1 < words.length && /^-?\d+$/.test(words[i + 1])) {
      info[word] = Number(words[++i]);
    } else if (word === 'score') {
      const kind = words[i + 1];
      const value = Number(words[i + 2]);
      if ((kind === 'cp' || kind === 'mate') && Number.isFinite(value)) {
        info.score = { [kind]: value };
        i += 2;
        if (words[i + 1] === 'lowerbound' || words[i + 1] === 'upperbound') info.score.bound = words[++i];
      }
    } else if (word === 'pv') {
      const pv = [];
      while (i + 1 < words.length && MOVE.test(words[i + 1])) pv.push(words[++i]);
      info.pv = pv;
    } else if (word === 'currmove' || word === 'currmovenumber') {
      i++;
    }
  }
  return info;
}

// The options that "uci" lists: name -> {type, default, min, max}.
export function parseOption(line) {
  const m = /^option name (.+?) type (\w+)(.*)$/.exec(line.trim());
  if (!m) return null;
  const option = { name: m[1], type: m[2] };
  const rest = m[3];
  const field = (key) => {
    const f = new RegExp(`\\b${key} (\\S+)`).exec(rest);
    return f ? f[1] : undefined;
  };
  if (field('default') !== undefined) option.default = field('default');
  if (field('min') !== undefined) option.min = Number(field('min'));
  if (field('max') !== undefined) option.max = Number(field('max'));
  return option;
}

// A score from the side to move's view, as white's: {cp} or {mate}.
export function whiteScore(score, sideToMove) {
  if (!score) return null;
  const sign = sideToMove === 'w' ? 1 : -1;
  return score.mate !== undefined ? { mate: sign * score.mate } : { cp: sign * score.cp };
}

// Text for a white's-view score: "+0.35", "-1.20", "#3", "#-2".
export function scoreText(score) {
  if (!score) return '';
  if (score.mate !== undefined) return '#' + score.mate;
  const pawns = score.cp / 100;
  return (pawns > 0 ? '+' : '') + pawns.toFixed(2);
}

// White's share of the evaluation bar, 0..1.
export function whiteShare(score) {
  if (!score) return 0.5;
  if (score.mate !== undefined) return score.mate > 0 ? 1 : score.mate < 0 ? 0 : 0.5;
  return 1 / (1 + Math.exp(-score.cp / 250));
}
