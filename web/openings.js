// SPDX-License-Identifier: GPL-3.0-or-later
// The opening a game is in: its ECO code and name, from the table that
// web/tools/openings.mjs writes into vendor/openings/ (the names of the
// chess-openings package). A position is known by its placement, side to
// move and castling rights, so that a transposition finds its name too.

export const OPENINGS_URL = new URL('./vendor/openings/openings.json', import.meta.url);

// The position part of a FEN that the table is keyed by.
export const openingKey = (fen) => fen.split(' ').slice(0, 3).join(' ');

// rows ([key, eco, name], as the file holds them) -> the table.
export function openingTable(rows) {
  return new Map(rows.map(([key, eco, name]) => [key, { eco, name }]));
}

let loading = null;
// The table, fetched once; null when it cannot be had (the page names no
// openings then).
export function loadOpenings(url = OPENINGS_URL) {
  loading ??= fetch(url).then((r) => (r.ok ? r.json() : Promise.reject(new Error(r.statusText))))
    .then(openingTable, () => null);
  return loading;
}

// The opening of the line to node (the end of the main line by default):
// the last position along it that the table names, {eco, name, ply}, or
// null. A Chess960 game has none.
export function openingOf(tree, table, node = null) {
  if (!table || tree.chess960) return null;
  const path = node ? tree.path(node) : tree.mainline();
  let found = null;
  const start = table.get(openingKey(tree.root.fen));
  if (start) found = { ...start, ply: 0 };
  path.forEach((n, i) => {
    const named = table.get(openingKey(n.fen));
    if (named) found = { ...named, ply: i + 1 };
  });
  return found;
}
