// SPDX-License-Identifier: GPL-3.0-or-later
// The page as a player uses it, in headless Chromium at desktop and phone
// sizes: the move list and its keys, variations, PGN in and out, links and
// the place kept across visits, the board's marks and arrows, game review,
// play from a set position with the game's controls, sound, the dark theme
// and the keyboard.
//
//   make wasm && (cd web && npm ci) && node --test web/test/

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Chess } from 'chess.js';
import {
  BUILD_DIR, SIZES, boardFen, drag, openPage, setFen, staleLines, startBrowser, startGame, waitForDepth,
  waitForEngine, waitForStopAnswered, watchLines,
} from './helpers.mjs';

const DATA = path.join(path.dirname(new URL(import.meta.url).pathname), 'data');
const fixture = (name) => fs.readFileSync(path.join(DATA, name), 'utf8');
// 124 plies of the engine against itself.
const LONG_GAME = fixture('long-game.pgn');
// 40 moves with a queen thrown away at 21. Qxf6+ (ply 41).
const BLUNDER_GAME = fixture('blunder-game.pgn');
const BLUNDER_PLY = 41;
// Comments, a variation with a variation inside, NAGs.
const ANNOTATED = fixture('annotated.pgn');

let session;
before(async () => { session = await startBrowser(); });
after(async () => { if (session) await session.close(); });

async function loadPgn(page, text) {
  if (!(await page.evaluate(() => document.getElementById('pgn-tools').open))) await page.click('#pgn-tools summary');
  await page.fill('#pgn-input', text);
  await page.click('#load-pgn');
}

// The FENs of a game's positions, from the start.
function positions(pgn) {
  const chess = new Chess();
  chess.loadPgn(pgn);
  const moves = chess.history();
  const replay = new Chess(chess.getHeaders().FEN || undefined);
  return { sans: moves, fens: [replay.fen(), ...moves.map((san) => { replay.move(san); return replay.fen(); })] };
}

const currentMove = (page) => page.evaluate(() => {
  const move = document.querySelector('#move-list [aria-current="true"]');
  return move ? move.textContent : null;
});

// The move list as text, moves and brackets: what a reader of it sees.
const moveListText = (page) => page.evaluate(() => document.getElementById('move-list').textContent.replace(/\s+/g, ' ').trim());

describe('move list and navigation', () => {
  for (const [size, options] of SIZES) {
    test(`${size}: a 62-move game stepped through with the keys and the buttons`, async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/', options);
      await waitForEngine(page);
      await loadPgn(page, LONG_GAME);
      const { sans, fens } = positions(LONG_GAME);
      assert.equal(sans.length, 124);
      assert.equal(await boardFen(page), fens.at(-1), 'a loaded game shows its last position');
      assert.equal(await page.locator('#move-list button.move').count(), 124);

      await page.locator('#board').click({ position: { x: 1, y: 1 } });
      await page.keyboard.press('Home');
      assert.equal(await boardFen(page), fens[0]);
      assert.equal(await currentMove(page), null);
      for (let ply = 1; ply <= sans.length; ply++) {
        await page.keyboard.press('ArrowRight');
        assert.equal(await boardFen(page), fens[ply], `forward to ply ${ply}`);
        assert.equal(await currentMove(page), sans[ply - 1]);
      }
      await page.keyboard.press('ArrowRight');
      assert.equal(await boardFen(page), fens.at(-1), 'no step past the end');
      for (let ply = sans.length - 1; ply >= sans.length - 10; ply--) {
        await page.keyboard.press('ArrowLeft');
        assert.equal(await boardFen(page), fens[ply], `back to ply ${ply}`);
      }
      await page.keyboard.press('End');
      assert.equal(await boardFen(page), fens.at(-1));

      // The buttons do the same, and a click on a move goes there.
      await page.click('#nav-start');
      assert.equal(await boardFen(page), fens[0]);
      assert.equal(await page.isDisabled('#nav-back'), true);
      await page.click('#nav-forward');
      await page.click('#nav-forward');
      assert.equal(await boardFen(page), fens[2]);
      await page.click('#nav-back');
      assert.equal(await boardFen(page), fens[1]);
      await page.click('#nav-end');
      assert.equal(await page.isDisabled('#nav-forward'), true);
      await page.locator('#move-list button.move').nth(59).click();
      assert.equal(await boardFen(page), fens[60]);
      assert.equal(await currentMove(page), sans[59]);
      assert.equal(await page.locator('#move-list [aria-current="true"]').isVisible(), true, 'the shown move is in view');
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('a move from an earlier position starts a variation; take back removes only the shown move', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    for (const move of ['e4', 'e5', 'Nf3', 'Nc6']) {
      await page.fill('#move-input', move);
      await page.press('#move-input', 'Enter');
    }
    assert.equal(await moveListText(page), '1. e4 e5 2. Nf3 Nc6');
    await page.click('#nav-back');
    await page.click('#nav-back');
    await drag(page, 'f1', 'c4');
    await page.waitForFunction(() => document.querySelector('#move-list [aria-current="true"]')?.textContent === 'Bc4');
    assert.equal(await moveListText(page), '1. e4 e5 2. Nf3 (2. Bc4) 2... Nc6', 'the main line is kept');
    // The same move again is the same variation, not a second one.
    await page.click('#nav-back');
    await page.fill('#move-input', 'f1c4');
    await page.press('#move-input', 'Enter');
    assert.equal(await moveListText(page), '1. e4 e5 2. Nf3 (2. Bc4) 2... Nc6');
    await page.fill('#move-input', 'Nf6');
    await page.press('#move-input', 'Enter');
    assert.equal(await moveListText(page), '1. e4 e5 2. Nf3 (2. Bc4 Nf6) 2... Nc6');
    await page.click('#takeback');
    assert.equal(await moveListText(page), '1. e4 e5 2. Nf3 (2. Bc4) 2... Nc6');
    assert.equal(await currentMove(page), 'Bc4');
    // A move that cannot be played is refused and said so.
    await page.fill('#move-input', 'Ke3');
    await page.press('#move-input', 'Enter');
    assert.equal(await page.getAttribute('#move-input', 'aria-invalid'), 'true');
    assert.match(await page.textContent('#announce'), /cannot be played/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('stepping through a game while the analysis runs: lines of the shown position only', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await loadPgn(page, LONG_GAME);
    await page.click('#analyse');
    await waitForDepth(page, 6);
    await watchLines(page);
    await page.locator('#board').click({ position: { x: 1, y: 1 } });
    for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowLeft');
    await waitForDepth(page, 6);
    const fen = await boardFen(page);
    assert.equal(await page.getAttribute('#pv-lines li', 'data-fen'), fen);
    // The arrow shows the first line's first move.
    const best = (await page.getAttribute('#pv-lines li', 'data-pv')).split(' ')[0];
    await page.waitForFunction((m) => document.querySelector(`#board [data-arrow="${m}"]`), best.slice(0, 4));
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowRight');
    await page.click('#analyse');
    await waitForStopAnswered(page);
    assert.deepEqual(await staleLines(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('PGN, FEN and links', () => {
  test('a game with comments and variations: imported, exported, imported again the same', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/', { acceptDownloads: true });
    await waitForEngine(page);
    await loadPgn(page, ANNOTATED);
    const shown = await moveListText(page);
    assert.match(shown, /\(2\.\.\. d6 Philidor's defence\. 3\. d4 \(3\. Bc4 Be7\) 3\.\.\. exd4\)/);
    assert.match(shown, /The usual reply\./);
    assert.match(shown, /5\. O-O!/);
    assert.equal(await boardFen(page), positions(ANNOTATED).fens.at(-1));

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-pgn')]);
    assert.equal(download.suggestedFilename(), 'valcor-game.pgn');
    const exported = fs.readFileSync(await download.path(), 'utf8');
    assert.match(exported, /^\[Event "Annotated example"\]/);
    assert.match(exported, /\[White "Example, A\."\]/);
    assert.match(exported, /1-0\s*$/);
    // chess.js reads the export: the same main line.
    assert.deepEqual(positions(exported).sans, positions(ANNOTATED).sans);

    await page.click('#startpos');
    assert.equal(await moveListText(page), 'No moves yet');
    await loadPgn(page, exported);
    assert.equal(await moveListText(page), shown);
    const [again] = await Promise.all([page.waitForEvent('download'), page.click('#download-pgn')]);
    assert.equal(fs.readFileSync(await again.path(), 'utf8'), exported, 'export, import, export: the same text');

    // A file works as well as a paste; a broken PGN is refused and says why.
    await page.click('#startpos');
    await page.setInputFiles('#pgn-file', path.join(DATA, 'annotated.pgn'));
    await page.waitForFunction(() => document.querySelectorAll('#move-list button.move').length > 39);
    assert.equal(await moveListText(page), shown);
    await loadPgn(page, '1. e4 e5 2. Ke3');
    assert.equal(await page.isVisible('#pgn-error'), true);
    assert.match(await page.textContent('#pgn-error'), /Ke3/);
    assert.equal(await moveListText(page), shown, 'a refused PGN leaves the game shown');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('copy FEN, a link to the line shown, and the place kept across a reload', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/', { acceptDownloads: true });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await waitForEngine(page);
    await loadPgn(page, LONG_GAME);
    const { fens, sans } = positions(LONG_GAME);
    await page.locator('#move-list button.move').nth(29).click();
    await page.click('#copy-fen');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), fens[30]);
    await page.click('#copy-link');
    const link = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(link, /#moves=/);

    // A fresh visitor (no storage) with the link sees the same line, at the
    // same move.
    const other = await openPage(session.browser, link);
    await waitForEngine(other.page);
    assert.equal(await boardFen(other.page), fens[30]);
    assert.equal(await currentMove(other.page), sans[29]);
    assert.equal(await other.page.locator('#move-list button.move').count(), 124);
    // What the visitor then does is what a reload shows.
    await other.page.click('#nav-back');
    await other.page.reload();
    await waitForEngine(other.page);
    assert.equal(await boardFen(other.page), fens[29]);
    assert.deepEqual(other.errors, []);
    await other.context.close();

    // A reload keeps the game, its headers and the shown move.
    await page.reload();
    await waitForEngine(page);
    assert.equal(await boardFen(page), fens[30]);
    assert.equal(await page.locator('#move-list button.move').count(), 124);
    await page.click('#pgn-tools summary');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-pgn')]);
    assert.match(fs.readFileSync(await download.path(), 'utf8'), /\[Event "Valcor self-play, depth 5"\]/);

    // A link with an illegal move says so and shows the start.
    const broken = await openPage(session.browser, session.url + 'web/#moves=e2e4,e7e9');
    await waitForEngine(broken.page);
    assert.match(await broken.page.textContent('#pgn-error'), /not legal/);
    assert.deepEqual(broken.errors, []);
    await broken.context.close();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the last move and a check are marked on the board', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    const marked = () => page.$$eval('#board .marker-last-move', (uses) => uses.map((u) => u.closest('[data-square]').dataset.square).sort());
    assert.deepEqual(await marked(), []);
    await drag(page, 'e2', 'e4');
    await page.waitForFunction(() => document.querySelectorAll('#board .marker-last-move').length === 2);
    assert.deepEqual(await marked(), ['e2', 'e4']);
    assert.equal(await page.getAttribute('#board', 'data-check'), '');
    for (const move of ['f5', 'Qh5+']) {
      await page.fill('#move-input', move);
      await page.press('#move-input', 'Enter');
    }
    assert.deepEqual(await marked(), ['d1', 'h5']);
    assert.equal(await page.getAttribute('#board', 'data-check'), 'e8');
    assert.equal(await page.locator('#board [data-square="e8"] .marker-check').count(), 1);
    await page.click('#nav-back');
    assert.equal(await page.locator('#board .marker-check').count(), 0);
    assert.deepEqual(await marked(), ['f5', 'f7']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('game review', () => {
  test('a 40-move game at the default setting: graph, the planted blunder marked, a summary', async (t) => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await loadPgn(page, BLUNDER_GAME);
    await page.click('#tab-review');
    assert.equal(await page.inputValue('#review-setting'), '10:500');
    await page.click('#review');
    await page.waitForFunction(() => Number(document.getElementById('eval-graph').dataset.points) > 3);
    assert.equal(await page.isVisible('#review-progress'), true);
    assert.equal(await page.isDisabled('#nav-back'), true, 'the moves stay put while the review runs');
    await page.waitForFunction(() => document.body.dataset.review === 'done', null, { timeout: 240000 });
    const seconds = Number(await page.getAttribute('#review-summary', 'data-seconds'));
    t.diagnostic(`review of 81 positions: ${seconds} s`);
    assert.equal(await page.getAttribute('#eval-graph', 'data-points'), '81');
    assert.ok(await page.locator('#eval-graph polyline').count() === 1);

    const blunder = page.locator('#move-list button.move').nth(BLUNDER_PLY - 1);
    assert.equal(await blunder.getAttribute('data-mark'), 'blunder');
    assert.equal(await blunder.textContent(), 'Qxf6+??');
    assert.equal(await page.locator(`#eval-graph .graph-mark.blunder[data-ply="${BLUNDER_PLY}"]`).count(), 1);
    const white = await page.$$eval('#review-summary td[data-side="w"]', (cells) => cells.map((c) => c.textContent));
    assert.ok(Number(white[2]) >= 1, `white's blunders: ${white.join(' ')}`);
    assert.equal(await page.textContent('#summary-white'), 'Valcor');
    assert.match(await page.textContent('#announce'), /^Review done: White \d+ inaccuracies/);

    // A click on the graph goes to that move.
    const box = await page.locator('#eval-graph').boundingBox();
    await page.mouse.click(box.x + (box.width * BLUNDER_PLY) / 80, box.y + box.height / 2);
    assert.equal(await currentMove(page), 'Qxf6+??');
    assert.equal(await boardFen(page), positions(BLUNDER_GAME).fens[BLUNDER_PLY]);
    await page.screenshot({ path: path.join(BUILD_DIR, 'web-review.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a review can be cancelled, and analysis and the moves work again after it', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await loadPgn(page, LONG_GAME);
    await page.click('#tab-review');
    await page.selectOption('#review-setting', '14:2000');
    await page.click('#review');
    await page.waitForFunction(() => Number(document.getElementById('eval-graph').dataset.points) >= 2);
    await page.click('#review-cancel');
    await page.waitForFunction(() => document.body.dataset.review === 'cancelled');
    await waitForStopAnswered(page);
    assert.equal(await page.isVisible('#review'), true);
    assert.equal(await page.isDisabled('#nav-back'), false);
    await page.click('#tab-analysis');
    await page.click('#analyse');
    await waitForDepth(page, 5);
    assert.equal(await page.getAttribute('#pv-lines li', 'data-fen'), await boardFen(page));

    // The first move, reviewed, then taken back: the review keeps the start
    // position only, and a click where the move was is no error.
    await page.click('#nav-start');
    await page.click('#nav-forward');
    await page.click('#takeback');
    assert.equal(await moveListText(page), 'No moves yet');
    await page.click('#tab-review');
    assert.equal(await page.getAttribute('#eval-graph', 'data-points'), '1');
    const box = await page.locator('#eval-graph').boundingBox();
    await page.mouse.click(box.x + box.width / 123, box.y + box.height / 2);
    assert.equal(await boardFen(page), new Chess().fen());
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('play', () => {
  // White to move, with a rook and a queen against the engine's bare king:
  // the game ends soon, by mate or a draw.
  const QUEEN_AND_ROOK = '7k/8/8/8/8/1Q6/8/R3K3 w - - 0 1';

  for (const [size, options] of SIZES) {
    test(`${size}: from a set position to its end at a level, the engine's moves announced`, async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/', options);
      await waitForEngine(page);
      await setFen(page, QUEEN_AND_ROOK);
      await page.click('#tab-play');
      await page.selectOption('#start-from', 'board');
      await page.selectOption('#level', { index: 2 });
      const level = await page.$eval('#level', (s) => s.selectedOptions[0].textContent);
      await startGame(page, '2+1', 'w');
      // The user's side plays the first legal move that mates, else one that
      // gives check, else the first move: chess.js decides.
      for (let turn = 0; turn < 120; turn++) {
        await page.waitForFunction(() => document.body.dataset.turn === 'user' || document.body.dataset.game === 'over',
          null, { timeout: 30000 });
        if (await page.evaluate(() => document.body.dataset.game === 'over')) break;
        const chess = new Chess(await boardFen(page));
        const moves = chess.moves({ verbose: true });
        const pick = moves.find((m) => m.san.endsWith('#')) || moves.find((m) => m.san.endsWith('+') && !m.captured)
          || moves[turn % moves.length];
        await page.fill('#move-input', pick.lan);
        await page.press('#move-input', 'Enter');
        if (turn === 0) {
          await page.waitForFunction(() => /^Valcor plays /.test(document.getElementById('announce').textContent));
        }
      }
      await page.waitForFunction(() => document.body.dataset.game === 'over', null, { timeout: 30000 });
      const pgn = await page.inputValue('#pgn');
      const replay = new Chess();
      replay.loadPgn(pgn);
      const headers = replay.getHeaders();
      assert.equal(headers.FEN, QUEEN_AND_ROOK);
      assert.equal(headers.SetUp, '1');
      assert.equal(headers.Level, level);
      assert.notEqual(headers.Result, '*');
      assert.equal(replay.fen(), await boardFen(page));
      assert.equal(await page.textContent('#announce'), await page.textContent('#result'));
      assert.equal(await page.locator('#pv-lines li').count(), 0, 'no engine line shown in a game');
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('take back and a draw offer: declined at the start, accepted a queen down', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await startGame(page, '5+0', 'w');
    await page.waitForFunction(() => document.body.dataset.turn === 'user');
    assert.equal(await page.isDisabled('#game-takeback'), true, 'nothing to take back yet');
    assert.equal(await page.isDisabled('#nav-back'), true, 'a running game is played at its end');
    await drag(page, 'e2', 'e4');
    await page.waitForFunction(() => document.querySelectorAll('#move-list button.move').length === 2
      && document.body.dataset.turn === 'user');
    await page.click('#offer-draw');
    await page.click('#ask-yes');
    assert.equal(await page.textContent('#result'), 'Valcor declines the draw');
    await page.click('#game-takeback');
    assert.equal(await boardFen(page), new Chess().fen());
    assert.equal(await page.evaluate(() => document.body.dataset.turn), 'user');
    assert.equal(await moveListText(page), 'No moves yet');
    await drag(page, 'd2', 'd4');
    await page.waitForFunction(() => document.querySelectorAll('#move-list button.move').length === 2
      && document.body.dataset.turn === 'user');
    assert.match(await moveListText(page), /^1\. d4 /);

    // Taken back while the engine thinks: its answer is dropped.
    await page.fill('#move-input', 'c4');
    await page.press('#move-input', 'Enter');
    await page.click('#game-takeback');
    assert.equal(await page.evaluate(() => document.body.dataset.turn), 'user');
    assert.equal(await page.locator('#move-list button.move').count(), 2);
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#move-list button.move').count(), 2, 'no late answer of the engine');

    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#tab-analysis');
    await setFen(page, '4k3/8/8/8/8/8/3QP3/4K3 w - - 0 1');
    await page.click('#tab-play');
    await page.selectOption('#start-from', 'board');
    await startGame(page, '5+0', 'w');
    await page.fill('#move-input', 'Qd3');
    await page.press('#move-input', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#move-list button.move').length === 2
      && document.body.dataset.turn === 'user');
    await page.click('#offer-draw');
    await page.click('#ask-yes');
    assert.equal(await page.textContent('#result'), '1/2-1/2: draw agreed');
    const replay = new Chess();
    replay.loadPgn(await page.inputValue('#pgn'));
    assert.equal(replay.getHeaders().Result, '1/2-1/2');
    assert.deepEqual(replay.getComments().map((c) => c.comment), ['Draw agreed']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('sound, theme and keyboard', () => {
  test('sound is off at first; switched on, every move sounds, and the choice is kept', async () => {
    const { page, errors, context } = await openPage(session.browser, 'about:blank');
    // Counts the notes the page plays.
    await context.addInitScript(() => {
      window.notes = 0;
      const Original = window.AudioContext;
      window.AudioContext = class extends Original {
        createOscillator() { window.notes++; return super.createOscillator(); }
      };
    });
    await page.goto(session.url + 'web/');
    await waitForEngine(page);
    assert.equal(await page.isChecked('#sound'), false);
    await drag(page, 'e2', 'e4');
    await page.waitForFunction(() => document.querySelectorAll('#move-list button.move').length === 1);
    assert.equal(await page.evaluate(() => window.notes), 0);
    await page.check('#sound');
    for (const move of ['e5', 'Nf3']) {
      await page.fill('#move-input', move);
      await page.press('#move-input', 'Enter');
    }
    assert.equal(await page.evaluate(() => window.notes), 2);
    await page.reload();
    await waitForEngine(page);
    assert.equal(await page.isChecked('#sound'), true);
    assert.deepEqual(errors, []);
    await context.close();
  });

  for (const [size, options] of SIZES) {
    test(`${size}: light and dark themes follow the system`, async () => {
      for (const colorScheme of ['light', 'dark']) {
        const { page, errors, context } = await openPage(session.browser, session.url + 'web/', { ...options, colorScheme });
        await waitForEngine(page);
        await loadPgn(page, ANNOTATED);
        await page.click('#pgn-tools summary');
        await page.locator('#move-list button.move').nth(21).click();
        await page.selectOption('#multipv', '3');
        await page.click('#analyse');
        await waitForDepth(page, 10);
        await page.waitForFunction(() => document.querySelectorAll('#board [data-arrow]').length === 3);
        const colors = await page.evaluate(() => {
          const luminance = (c) => {
            const [r, g, b] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
              const s = v / 255;
              return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
            });
            return 0.2126 * r + 0.7152 * g + 0.0722 * b;
          };
          const panel = getComputedStyle(document.getElementById('panel'));
          const back = luminance(panel.backgroundColor);
          const ink = luminance(panel.color);
          return { back, contrast: (Math.max(back, ink) + 0.05) / (Math.min(back, ink) + 0.05) };
        });
        if (colorScheme === 'dark') assert.ok(colors.back < 0.1, `a dark panel: ${colors.back}`);
        else assert.ok(colors.back > 0.8, `a light panel: ${colors.back}`);
        assert.ok(colors.contrast >= 7, `text contrast ${colors.contrast.toFixed(1)}`);
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: path.join(BUILD_DIR, `web-${size}-${colorScheme}.png`) });
        await page.click('#analyse');
        assert.deepEqual(errors, []);
        await context.close();
      }
    });
  }

  test('every control has a name and is reached with Tab; a move can be typed', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    const unnamed = await page.$$eval('button, input, select, textarea', (controls) => controls
      .filter((c) => !c.closest('[hidden]') && c.type !== 'hidden')
      .filter((c) => !(c.getAttribute('aria-label') || c.labels?.length || c.textContent.trim() || c.title))
      .map((c) => c.outerHTML.slice(0, 80)));
    assert.deepEqual(unnamed, []);
    assert.ok(await page.getAttribute('#board svg', 'aria-label'));

    // A move typed and played; the tabs answer the arrow keys.
    await page.focus('#move-input');
    await page.keyboard.type('e4');
    await page.keyboard.press('Enter');
    assert.equal(await currentMove(page), 'e4');
    await page.focus('#tab-analysis');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-review');
    await page.keyboard.press('ArrowLeft');

    // With a move made, the controls that act on it are on: all reached.
    const reached = new Set();
    await page.focus('body');
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press('Tab');
      reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    for (const id of ['sound', 'nav-start', 'nav-back', 'flip', 'move-input', 'tab-analysis', 'analyse',
      'startpos', 'takeback', 'fen', 'set-fen', 'copy-fen']) {
      assert.ok(reached.has(id), `${id} is reached with Tab (reached: ${[...reached].join(' ')})`);
    }
    // The move list is reached at its shown move, and steps with the keys.
    await page.focus('#move-list [aria-current="true"]');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await boardFen(page), new Chess().fen());
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'e4');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
