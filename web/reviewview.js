// SPDX-License-Identifier: GPL-3.0-or-later
// What a review shows: the evaluation graph, as SVG (white's winning chances
// over the plies, the marked moves as dots, the shown ply as a rule; a click
// picks the nearest ply), the table of each side's marks and accuracy, and
// at a marked move the note with the better move and its line.

import { symbolFor, winningChances } from './review.js';
import { pvToSan } from './game.js';

const SVG = 'http://www.w3.org/2000/svg';
const WIDTH = 600;
const HEIGHT = 120;

function element(name, attributes) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  return node;
}

const xOf = (ply, plies) => (plies > 0 ? (WIDTH * ply) / plies : 0);
const yOf = (chances) => (HEIGHT / 2) * (1 - chances);

// Draws into svg the scores (one per position, null where not reviewed), the
// moves' marks ([{ply, mark}]) and the current ply; onPick(ply) on a click.
export function drawEvalGraph(svg, { scores, marks = [], current = null, onPick = null }) {
  const plies = scores.length - 1;
  svg.setAttribute('viewBox', `0 0 ${WIDTH} ${HEIGHT}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.replaceChildren(element('rect', { class: 'graph-black', x: 0, y: 0, width: WIDTH, height: HEIGHT }));

  const known = scores.map((s, ply) => (s ? [xOf(ply, plies), yOf(winningChances(s))] : null)).filter(Boolean);
  if (known.length > 0) {
    const top = known.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ');
    const first = known[0][0].toFixed(1);
    const last = known.at(-1)[0].toFixed(1);
    svg.append(element('polygon', { class: 'graph-white', points: `${first},${HEIGHT} ${top} ${last},${HEIGHT}` }));
    svg.append(element('polyline', { class: 'graph-line', points: top }));
  }
  svg.append(element('line', { class: 'graph-mid', x1: 0, y1: HEIGHT / 2, x2: WIDTH, y2: HEIGHT / 2 }));
  for (const { ply, mark } of marks) {
    if (!mark || !scores[ply]) continue;
    const dot = element('circle', {
      class: `graph-mark ${mark}`, cx: xOf(ply, plies), cy: yOf(winningChances(scores[ply])), r: 4,
    });
    dot.dataset.ply = String(ply);
    svg.append(dot);
  }
  if (current !== null && plies > 0) {
    const x = xOf(current, plies);
    svg.append(element('line', { class: 'graph-current', x1: x, y1: 0, x2: x, y2: HEIGHT }));
  }
  svg.onclick = onPick && plies > 0
    ? (event) => {
      const box = svg.getBoundingClientRect();
      const share = box.width > 0 ? (event.clientX - box.left) / box.width : 0;
      onPick(Math.max(0, Math.min(plies, Math.round(share * plies))));
    }
    : null;
}

const SUMMARY_ROWS = [
  ['Inaccuracies (?!)', (s) => s.inaccuracy],
  ['Mistakes (?)', (s) => s.mistake],
  ['Blunders (??)', (s) => s.blunder],
  ['Mean loss of winning chances', (s) => `${s.meanDrop.toFixed(1)} %`],
  ['Accuracy', (s) => (s.accuracy === null ? '–' : `${s.accuracy.toFixed(0)} %`)],
];

// Fills table (a head row of two sides, an empty body) with the summary
// (reviewSummary's), the sides named by names {w, b}.
export function drawSummary(table, sides, names) {
  const heads = table.tHead.rows[0].cells;
  heads[1].textContent = names.w;
  heads[2].textContent = names.b;
  table.tBodies[0].replaceChildren(...SUMMARY_ROWS.map(([name, value]) => {
    const row = document.createElement('tr');
    const head = document.createElement('th');
    head.scope = 'row';
    head.textContent = name;
    row.append(head);
    for (const color of ['w', 'b']) {
      const cell = document.createElement('td');
      cell.dataset.side = color;
      cell.textContent = String(value(sides[color]));
      row.append(cell);
    }
    return row;
  }));
}

const MARK_NAMES = { inaccuracy: 'Inaccuracy', mistake: 'Mistake', blunder: 'Blunder' };
const percent = (chances) => `${Math.round(50 * (1 + chances))} %`;

// The arrows of a marked move, drawn on the board after it: the move played
// in red and the better one in green, both from the squares of the position
// before it. None for an unmarked move.
export function markArrows(move) {
  if (!move || !move.mark || !move.best) return [];
  return [
    { type: 'danger', from: move.played.slice(0, 2), to: move.played.slice(2, 4) },
    { type: 'success', from: move.best.slice(0, 2), to: move.best.slice(2, 4) },
  ];
}

// Fills note with what a marked move (classifyEntries's, its entry's
// scores in entry) gave away and the better line, each of whose moves is a
// button: onLine(uciMoves) with the line up to the move clicked. fenBefore
// is the position the move was played from, san the move as played. Hides
// the note for an unmarked move.
export function drawMarkNote(note, { move, entry, fenBefore, san, onLine }) {
  if (!move || !move.mark || !move.best || !entry) {
    note.hidden = true;
    note.replaceChildren();
    delete note.dataset.ply;
    return;
  }
  const chancesBefore = winningChances(entry.score);
  const chancesAfter = winningChances(entry.playedScore);
  const head = document.createElement('p');
  const label = document.createElement('strong');
  label.className = `note-mark ${move.mark}`;
  label.textContent = `${san}${symbolFor(move.mark)} ${MARK_NAMES[move.mark]}`;
  head.append(label, `: the mover's winning chances ${percent(chancesBefore)} → ${percent(chancesAfter)}`
    + ` (depth ${entry.depth}).`);
  const better = document.createElement('p');
  better.className = 'better-line';
  better.append('Better: ');
  const words = pvToSan(fenBefore, move.pv).split(' ');
  let k = 0;
  for (const word of words) {
    if (/^\d+\.(\.\.)?$/.test(word) || word === '(?)') {
      better.append(`${word} `);
      continue;
    }
    const upTo = move.pv.slice(0, ++k);
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'line-move';
    button.textContent = word;
    button.dataset.uci = upTo.at(-1);
    button.title = 'Show this line on the board';
    button.addEventListener('click', () => onLine(upTo));
    better.append(button, ' ');
  }
  note.replaceChildren(head, better);
  note.dataset.ply = String(move.ply);
  note.hidden = false;
}
