// SPDX-License-Identifier: GPL-3.0-or-later
// A game's context and the library in headless Chromium: a file of several
// games and its picker, the players, event and opening shown, clocks and
// glyphs read from the moves' comments, the games kept in the browser
// (opened again, exported, deleted after a question), and a Chess960 game
// in both castling notations, analysed by the engine.
//
//   make wasm && (cd web && npm ci) && node --test web/test/games.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { Chess } from 'chess.js';
import { openPage, startBrowser, waitForDepth, waitForEngine } from './helpers.mjs';

let session;
before(async () => { session = await startBrowser(); });
after(async () => { if (session) await session.close(); });

const moveListText = (page) => page.evaluate(() => document.getElementById('move-list').textContent.replace(/\s+/g, ' ').trim());

// Three games as a server writes them: clocks and evaluations in the
// comments, a NAG, a "[" at a line's start inside a comment.
const FILE = [
  '[Event "Rated blitz game"]', '[Site "Club"]', '[Date "2024.05.01"]', '[White "Anna"]', '[Black "Boris"]',
  '[Result "1-0"]', '[WhiteElo "2010"]', '[BlackElo "1987"]', '',
  '1. e4 { [%eval 0.2] [%clk 0:03:00] } 1... e5 { [%eval 0.19] [%clk 0:02:58.5] } 2. Nf3 { [%clk 0:02:57] }',
  '2... Nc6 { [%clk 0:02:55] } 3. Bb5 $18 { the Spanish',
  '[%clk 0:02:50] } 3... Nf6 { [%clk 0:02:49] } 1-0', '',
  '[Event "Second"]', '[White "Carla"]', '[Black "Dan"]', '[Result "0-1"]', '', '1. d4 d5 2. c4 e6 0-1', '',
  '[Event "Third"]', '[White "Eve"]', '[Black "Finn"]', '[Result "*"]', '', '1. c4 *', '',
].join('\n');

async function openFile(page, text, name = 'games.pgn') {
  if (!(await page.evaluate(() => document.getElementById('pgn-tools').open))) await page.click('#pgn-tools summary');
  await page.setInputFiles('#pgn-file', { name, mimeType: 'application/x-chess-pgn', buffer: Buffer.from(text) });
}

const libraryTitles = (page) => page.$$eval('#library-list .library-open', (items) => items.map((b) => b.textContent));

describe('a game\'s context', () => {
  test('a file of several games: a picker, the players, event and opening, clocks and glyphs', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await openFile(page, FILE);
    await page.waitForFunction(() => !document.getElementById('game-picker-row').hidden);
    assert.equal(await page.textContent('#game-count'), '3 games in the file');
    assert.deepEqual(await page.$$eval('#game-picker option', (o) => o.map((x) => x.textContent)), [
      '1. Anna (2010) – Boris (1987) · 1-0 · 2024.05.01 · Rated blitz game, Club',
      '2. Carla – Dan · 0-1 · Second', '3. Eve – Finn · Third']);
    assert.equal(await page.textContent('#game-players'), 'Anna (2010) – Boris (1987) · 1-0');
    assert.equal(await page.textContent('#game-event'), 'Rated blitz game, Club · 2024.05.01');
    await page.waitForFunction(() => document.getElementById('game-opening').textContent !== '');
    assert.equal(await page.textContent('#game-opening'), 'C65 Ruy Lopez: Berlin Defense');
    // Clocks beside their moves, glyphs for NAGs, no command's text.
    const list = await moveListText(page);
    assert.equal(list, '1. e4 3:00 e5 2:58 2. Nf3 2:57 Nc6 2:55 3. Bb5 +− 2:50 the Spanish 3... Nf6 2:49');
    assert.equal(await page.getAttribute('#move-list abbr.nag', 'title'), 'white is winning');
    // The evaluations are the tree's, by ply, for the review's graph.
    assert.deepEqual(await page.evaluate(async () => {
      const { parsePgn } = await import('./movetree.js');
      return parsePgn(document.getElementById('pgn-input').value || '1. e4 {[%eval 0.5]}').tree.mainlineEvals();
    }), [null, { cp: 50 }]);

    await page.selectOption('#game-picker', '1');
    assert.equal(await moveListText(page), '1. d4 d5 2. c4 e6');
    assert.equal(await page.textContent('#game-players'), 'Carla – Dan · 0-1');
    assert.match(await page.textContent('#game-opening'), /^D3\d Queen's Gambit Declined/);
    assert.match(await page.textContent('#announce'), /^Game 2 of 3 loaded/);
    // A game written out keeps its clocks for other programs.
    await page.selectOption('#game-picker', '0');
    const written = await page.evaluate(async () => {
      const { treeToPgn, parsePgn } = await import('./movetree.js');
      const saved = JSON.parse(localStorage.getItem('valcor.page'));
      return treeToPgn(parsePgn(saved.pgn).tree);
    });
    assert.match(written, /1\. e4 \{\[%eval 0\.2\] \[%clk 0:03:00\]\}/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('Chess960: castling in either notation, and the engine analyses it as Chess960', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    const fen = 'bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w KQkq - 0 1';
    await openFile(page, `[Variant "Chess960"]\n[SetUp "1"]\n[FEN "${fen}"]\n\n1. g4 g5 2. Ng3 Ng6 3. O-O Kxg8 *`);
    await page.waitForFunction(() => document.querySelectorAll('#move-list button.move').length === 6);
    assert.equal(await moveListText(page), '1. g4 g5 2. Ng3 Ng6 3. O-O O-O');
    assert.equal(await page.inputValue('#fen'), 'bqnbrrk1/pppppp1p/6n1/6p1/6P1/6N1/PPPPPP1P/BQNBRRK1 w - - 4 4');
    // A step back shows the position before black's castling, rights and all.
    await page.click('#nav-back');
    assert.equal(await page.inputValue('#fen'), 'bqnbrkr1/pppppp1p/6n1/6p1/6P1/6N1/PPPPPP1P/BQNBRRK1 b ge - 3 3');
    await page.click('#analyse');
    await waitForDepth(page, 6);
    const pv = (await page.getAttribute('#pv-lines li', 'data-pv')).split(' ');
    await page.click('#analyse');
    await page.click('#log-box summary');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('> position'));
    const log = await page.textContent('#log');
    assert.match(log, /^> setoption name UCI_Chess960 value true$/m);
    assert.match(log, /^> position fen bqnbrkrn\/pppppppp\/8\/8\/8\/8\/PPPPPPPP\/BQNBRKRN w GEge - 0 1 moves g2g4 g7g5 h1g3 h8g6 f1g1$/m);
    // The engine's line is legal from the shown position: its first move
    // by the rules (black's castling is f8g8 in Chess960).
    const moves = new Chess('bqnbrkr1/pppppp1p/6n1/6p1/6P1/6N1/PPPPPP1P/BQNBRRK1 b - - 3 3').moves({ verbose: true })
      .map((m) => m.lan);
    assert.ok([...moves, 'f8g8'].includes(pv[0]), pv.join(' '));
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('the library', () => {
  test('games played and imported are kept, listed, opened again, exported, and deleted after a question',
    async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
      await waitForEngine(page);
      assert.equal(await page.textContent('#library-count'), '0');
      await openFile(page, FILE);
      await page.waitForFunction(() => document.getElementById('library-count').textContent === '1');
      await page.selectOption('#game-picker', '1');
      await page.waitForFunction(() => document.getElementById('library-count').textContent === '2');
      // The same game imported again is kept once.
      await page.selectOption('#game-picker', '0');
      await page.waitForTimeout(200);
      assert.equal(await page.textContent('#library-count'), '2');

      // A game played to its end (a resignation) is kept too.
      await page.click('#tab-play');
      await page.click('#new-game');
      await page.waitForFunction(() => document.body.dataset.turn === 'user');
      await page.click('#resign');
      await page.click('#ask-yes');
      await page.waitForFunction(() => document.getElementById('library-count').textContent === '3');
      await page.click('#tab-analysis');

      await page.reload();
      await waitForEngine(page);
      await page.waitForFunction(() => document.getElementById('library-count').textContent === '3');
      await page.click('#library-box summary');
      const titles = await libraryTitles(page);
      assert.match(titles[0], /^You – Valcor .* · 0-1 · \d{4}\.\d\d\.\d\d$/);
      assert.deepEqual(titles.slice(1), ['Carla – Dan · 0-1', 'Anna – Boris · 1-0 · 2024.05.01']);
      const details = await page.$$eval('#library-list .library-detail', (d) => d.map((x) => x.textContent));
      assert.match(details[0], /· played here$/);
      assert.match(details[1], /^D3\d Queen's Gambit Declined.* · Second · imported$/);
      assert.equal(details[2], 'C65 Ruy Lopez: Berlin Defense · Rated blitz game, Club · imported');

      // One click opens a game again.
      await page.click('#library-list li:nth-child(3) .library-open');
      await page.waitForFunction(() => document.getElementById('game-players').textContent.startsWith('Anna'));
      assert.equal(await page.textContent('#game-players'), 'Anna (2010) – Boris (1987) · 1-0');
      assert.equal(await page.locator('#move-list button.move').count(), 6);

      // Every game as one PGN file.
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#library-export')]);
      const text = fs.readFileSync(await download.path(), 'utf8');
      const games = text.trim().split(/\n\n(?=\[Event )/);
      assert.equal(games.length, 3);
      assert.match(games[0], /\[White "Anna"\]/);
      assert.match(games[2], /\[White "You"\]/);
      for (const game of games) assert.doesNotThrow(() => new Chess().loadPgn(game), game);

      // Deleting asks first: No keeps the game, Delete removes it.
      await page.click('#library-list li:nth-child(2) .library-delete');
      await page.waitForSelector('#ask[open]');
      assert.match(await page.textContent('#ask-text'), /^Delete Carla – Dan · 0-1 from your games\?$/);
      await page.click('#ask-no');
      assert.equal((await libraryTitles(page)).length, 3);
      await page.click('#library-list li:nth-child(2) .library-delete');
      await page.click('#ask-yes');
      await page.waitForFunction(() => document.getElementById('library-count').textContent === '2');
      assert.deepEqual((await libraryTitles(page)).slice(1), ['Anna – Boris · 1-0 · 2024.05.01']);
      assert.deepEqual(errors, []);
      await context.close();
    });
});
