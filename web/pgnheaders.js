// SPDX-License-Identifier: GPL-3.0-or-later
// A PGN file's games, found without reading their moves (a file of a few
// hundred games is split in a moment, and a game is read when it is
// picked), and what the page says of a game from its tag pairs.

const TAG_LINE = /^\[\s*([A-Za-z0-9_+#=:-]+)\s*"((?:[^"\\\n]|\\.)*)"\s*\]/;

// text -> [{headers, text}], one a game in the order of the file. A game
// begins at a tag pair after another game's moves; braces and ";" comments
// are stepped over, so that a "[" inside a comment starts nothing.
export function splitGames(source) {
  const text = String(source ?? '').replace(/^\uFEFF/, '');
  const games = [];
  let start = 0;
  let headers = {};
  let inMoves = false;
  let i = 0;
  const finish = (end) => {
    const slice = text.slice(start, end);
    if (slice.trim()) games.push({ headers, text: slice });
  };
  while (i < text.length) {
    // i is at a line's start here.
    let j = i;
    while (j < text.length && (text[j] === ' ' || text[j] === '\t')) j++;
    if (text[j] === '[') {
      const m = TAG_LINE.exec(text.slice(j, j + 100000));
      if (m) {
        if (inMoves) {
          finish(i);
          start = i;
          headers = {};
          inMoves = false;
        }
        headers[m[1]] = m[2].replace(/\\(.)/g, '$1');
        j += m[0].length;
      }
    }
    // The rest of the line, and the lines of a comment opened on it.
    while (j < text.length && text[j] !== '\n') {
      const ch = text[j];
      if (ch === '{') {
        const end = text.indexOf('}', j + 1);
        j = end < 0 ? text.length : end + 1;
        inMoves = true;
      } else if (ch === ';') {
        const end = text.indexOf('\n', j);
        j = end < 0 ? text.length : end;
        inMoves = true;
      } else {
        if (!/\s/.test(ch)) inMoves = true;
        j++;
      }
    }
    i = j + 1;
  }
  finish(text.length);
  return games;
}

const named = (value) => (value && value !== '?' && value !== '-' ? value : '');

// "Carlsen (2855)" for a side, from its name and rating tags.
function player(headers, side) {
  const name = named(headers[side]) || side;
  const elo = named(headers[`${side}Elo`]);
  return elo ? `${name} (${elo})` : name;
}

// A date as written, its unknown parts left out: "2021.12.03", "1999", ''.
export function dateText(date) {
  if (!date) return '';
  const parts = date.split('.');
  const kept = [];
  for (const part of parts) {
    if (!/^\d+$/.test(part)) break;
    kept.push(part);
  }
  return kept.join('.');
}

// What the page shows of a game: {players, result, event, date, opening}
// (opening from the ECO and Opening tags, when the game has them).
export function gameContext(headers = {}, result = headers.Result) {
  const event = [named(headers.Event), named(headers.Site), named(headers.Round) && `round ${headers.Round}`]
    .filter(Boolean).join(', ');
  const opening = [named(headers.ECO), named(headers.Opening), named(headers.Variation)].filter(Boolean).join(' ');
  return {
    players: `${player(headers, 'White')} – ${player(headers, 'Black')}`,
    result: result && result !== '*' ? result : '',
    event,
    date: dateText(headers.Date),
    opening,
  };
}

// One line naming a game, for the picker and the library.
export function gameTitle(headers = {}, result = headers.Result) {
  const c = gameContext(headers, result);
  return [c.players, c.result, c.date, c.event].filter(Boolean).join(' · ');
}
