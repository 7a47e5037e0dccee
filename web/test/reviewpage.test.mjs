// SPDX-License-Identifier: GPL-3.0-or-later
// In Chromium: what a review teaches at a marked move (the better move and
// its line, as arrows and as moves to click), each side's accuracy, the
// summary beside the graph, and the review's engines told to keep their
// tables between searches.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Chess } from 'chess.js';
import { BUILD_DIR, boardFen, openPage, startBrowser, waitForEngine } from './helpers.mjs';

const DATA = path.join(path.dirname(new URL(import.meta.url).pathname), 'data');
const BLUNDER_GAME = fs.readFileSync(path.join(DATA, 'blunder-game.pgn'), 'utf8');
const BLUNDER_PLY = 41;          // 21. Qxf6+, a queen given for a pawn

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

// The position before the given ply of the game.
function fenBefore(pgn, ply) {
  const game = new Chess();
  game.loadPgn(pgn);
  const replay = new Chess();
  for (const san of game.history().slice(0, ply - 1)) replay.move(san);
  return replay.fen();
}

// Loads the PGN and reviews it at the quick setting, to its end.
async function reviewPgn(page, pgn) {
  if (!(await page.evaluate(() => document.getElementById('pgn-tools').open))) await page.click('#pgn-tools summary');
  await page.fill('#pgn-input', pgn);
  await page.click('#load-pgn');
  await page.click('#tab-review');
  await page.selectOption('#review-setting', '8:250');
  await page.click('#review');
  await page.waitForFunction(() => document.body.dataset.review === 'done', null, { timeout: 180000 });
}

describe('review at a marked move', () => {
  test('the better move and its line, the accuracy, the summary beside the graph', async () => {
    const { page, errors, context } = await openPage(session.browser, 'about:blank', {
      viewport: { width: 1280, height: 900 },
    });
    // Every Worker told to keep its table, counted as it is told.
    await page.addInitScript(() => {
      window.analyseModeWorkers = new Set();
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message, ...rest) {
        if (message && message.line === 'setoption name UCI_AnalyseMode value true') window.analyseModeWorkers.add(this);
        return post.call(this, message, ...rest);
      };
    });
    await page.goto(session.url + 'web/');
    await waitForEngine(page);
    // The analysis's engine is told on its first search.
    await page.click('#analyse');
    await page.waitForFunction(() => window.analyseModeWorkers.size === 1);
    await page.click('#analyse');
    await reviewPgn(page, BLUNDER_GAME);
    assert.equal(await page.getAttribute('#eval-graph', 'data-points'), '81');

    // Nowhere near a mark: no note, no arrow.
    await page.click('#nav-start');
    assert.equal(await page.isVisible('#review-note'), false);
    assert.equal(await page.locator('#board .arrow-success').count(), 0);

    const blunder = page.locator('#move-list button.move').nth(BLUNDER_PLY - 1);
    await blunder.click();
    const note = page.locator('#review-note');
    assert.equal(await note.isVisible(), true);
    assert.equal(await note.getAttribute('data-ply'), String(BLUNDER_PLY));
    const text = await note.textContent();
    assert.match(text, /^Qxf6\+\?\? Blunder: the mover's winning chances \d+ % → \d+ % \(depth \d+\)\.Better: 21\. /);
    // The better line's moves are legal from the position before the blunder,
    // and the first one is drawn in green, the blunder in red.
    const ucis = await note.locator('button.line-move').evaluateAll((buttons) => buttons.map((b) => b.dataset.uci));
    assert.ok(ucis.length >= 2, `the line: ${ucis.join(' ')}`);
    const before = fenBefore(BLUNDER_GAME, BLUNDER_PLY);
    const line = new Chess(before);
    for (const uci of ucis) line.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
    assert.notEqual(ucis[0], 'f3f6');
    assert.equal(await page.locator('#board .arrow-success').count(), 1);
    assert.equal(await page.locator('#board .arrow-danger').count(), 1);

    // A click on the line's second move shows the line up to it, as a
    // variation from the position before the blunder; the game stays.
    await note.locator('button.line-move').nth(1).click();
    const shown = new Chess(before);
    for (const uci of ucis.slice(0, 2)) shown.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
    assert.equal(await boardFen(page), shown.fen());
    assert.equal(await page.isVisible('#review-note'), false);
    assert.equal(await blunder.textContent(), 'Qxf6+??');

    // Each side's accuracy; white's blunder costs it.
    const rows = await page.$$eval('#review-summary tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    const accuracy = rows.find((r) => r[0] === 'Accuracy');
    assert.ok(accuracy, rows.map((r) => r[0]).join(', '));
    const [white, black] = accuracy.slice(1).map((c) => Number(c.replace(' %', '')));
    assert.ok(white > 0 && white < 100 && black > 0 && black <= 100, accuracy.join(' '));
    // On a wide screen the summary stands beside the graph.
    const graph = await page.locator('#eval-graph').boundingBox();
    const table = await page.locator('#review-summary').boundingBox();
    assert.ok(table.x >= graph.x + graph.width - 1 && table.y < graph.y + graph.height, JSON.stringify({ graph, table }));

    // The review's engines, one per core up to four, each keep their tables
    // between searches (an engine without the option says so in one line
    // and goes on), as does the analysis's.
    const cores = await page.evaluate(() => navigator.hardwareConcurrency);
    const told = await page.evaluate(() => window.analyseModeWorkers.size);
    assert.equal(told, 1 + Math.max(1, Math.min(4, cores)), `${told} workers told, ${cores} cores`);

    await blunder.click();
    await page.screenshot({ path: path.join(BUILD_DIR, 'web-review-note.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a winning side that repeats a position has made no mistake', async () => {
    // The engine scores a position met again as a draw; judged with the game's
    // history, 3. Qg2 (which returns to the position after 1. Qg2) would
    // throw away the win and be marked "??". Its merits are a mate.
    const shuffle = '[SetUp "1"]\n[FEN "7k/8/5K2/8/8/8/8/6Q1 w - - 0 1"]\n\n1. Qg2 Kh7 2. Qg1 Kh8 3. Qg2 Kh7 *\n';
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await reviewPgn(page, shuffle);
    const marks = await page.$$eval('#move-list button.move', (b) => b.map((x) => `${x.textContent}:${x.dataset.mark || ''}`));
    assert.deepEqual(marks, ['Qg2:', 'Kh7:', 'Qg1:', 'Kh8:', 'Qg2:', 'Kh7:']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
