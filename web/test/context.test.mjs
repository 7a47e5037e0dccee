// SPDX-License-Identifier: GPL-3.0-or-later
// A game's context (web/pgnheaders.js, web/openings.js): the games of a
// PGN file, what the page says of their tag pairs, and the opening named
// from the table that npm ci writes into web/vendor/openings/.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, test } from 'node:test';
import { parsePgn } from '../movetree.js';
import { dateText, gameContext, gameTitle, splitGames } from '../pgnheaders.js';
import { OPENINGS_URL, openingOf, openingTable } from '../openings.js';

describe('the games of a file', () => {
  test('each game begins at the tags after a game\'s moves; a "[" in a comment starts none', () => {
    const text = [
      '\uFEFF[Event "One"]', '[White "A"]', '', '1. e4 {a comment', '[Event "not a game"]} e5 ; [Event "nor this"]',
      '[Event "Two"]', '[Black "B \\"the second\\""]', '', '1. d4 d5 1-0', '', '',
      '[Event "Three"]', '', '1. c4 *',
    ].join('\r\n');
    const games = splitGames(text);
    assert.deepEqual(games.map((g) => g.headers), [
      { Event: 'One', White: 'A' }, { Event: 'Two', Black: 'B "the second"' }, { Event: 'Three' }]);
    assert.deepEqual(games.map((g) => parsePgn(g.text).tree.uciMoves().join(' ')),
      ['e2e4 e7e5', 'd2d4 d7d5', 'c2c4']);
    assert.equal(parsePgn(games[0].text).tree.mainline()[0].comment, 'a comment [Event "not a game"]');
    assert.deepEqual(splitGames('  \n'), []);
    assert.equal(splitGames('1. e4 e5').length, 1);
  });

  test('a file of 200 games is 200 games', () => {
    const one = (i) => `[Event "Game ${i}"]\n[White "W${i}"]\n[Black "B${i}"]\n[Result "1-0"]\n\n`
      + '1. e4 {[%clk 0:03:00]} e5 {[%clk 0:03:00]} 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n';
    const games = splitGames(Array.from({ length: 200 }, (_, i) => one(i + 1)).join(''));
    assert.equal(games.length, 200);
    assert.equal(games[199].headers.White, 'W200');
    assert.equal(parsePgn(games[137].text).headers.Event, 'Game 138');
  });
});

describe('what the page says of a game', () => {
  test('players with ratings, result, event and date; unknown parts left out', () => {
    const headers = {
      Event: 'World Championship', Site: 'Dubai UAE', Date: '2021.12.03', Round: '6', White: 'Carlsen, Magnus',
      Black: 'Nepomniachtchi, Ian', Result: '1-0', WhiteElo: '2855', BlackElo: '2782', ECO: 'D02',
    };
    assert.deepEqual(gameContext(headers), {
      players: 'Carlsen, Magnus (2855) – Nepomniachtchi, Ian (2782)', result: '1-0',
      event: 'World Championship, Dubai UAE, round 6', date: '2021.12.03', opening: 'D02',
    });
    assert.deepEqual(gameContext({ Event: '?', Site: '?', Date: '????.??.??', Round: '-', White: '?', Black: '?' }, '*'),
      { players: 'White – Black', result: '', event: '', date: '', opening: '' });
    assert.deepEqual(['1999.??.??', '1999.10.??', '????.??.??', '', undefined].map(dateText),
      ['1999', '1999.10', '', '', '']);
    assert.equal(gameTitle({ White: 'A', Black: 'B', Event: 'Club' }, '0-1'), 'A – B · 0-1 · Club');
  });
});

describe('the opening', () => {
  const table = openingTable(JSON.parse(fs.readFileSync(OPENINGS_URL, 'utf8')));
  const opening = (moves, node = null) => {
    const { tree } = parsePgn(moves);
    const found = openingOf(tree, table, node && tree.mainline()[node - 1]);
    return found && `${found.eco} ${found.name} @${found.ply}`;
  };

  test('the last named position of the line, by its position, so transpositions too', () => {
    assert.ok(table.size > 3000, `${table.size} positions`);
    assert.equal(opening('1. e4 e5 2. Nf3 Nc6 3. Bb5 Nf6 4. O-O Nxe4 5. d4 Nd6 6. Bxc6 dxc6 7. dxe5 Nf5 8. Qxd8+'),
      'C67 Ruy Lopez: Berlin Defense, l\'Hermet Variation @10');
    assert.equal(opening('1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 6. Be3 e5 7. Nb3 Be6'),
      'B90 Sicilian Defense: Najdorf Variation, English Attack @11');
    assert.equal(opening('1. e4 e5 2. Nf3 Nc6 3. Bb5 Nf6 4. O-O', 6), 'C65 Ruy Lopez: Berlin Defense @6');
    // The Queen's Gambit Declined reached from 1. c4.
    assert.equal(opening('1. c4 e6 2. Nc3 d5 3. d4'), opening('1. d4 d5 2. c4 e6 3. Nc3'));
    assert.equal(opening('[FEN "4k3/8/8/8/8/8/8/4K2R w K - 0 1"]\n\n1. Kf1'), null);
  });
});
