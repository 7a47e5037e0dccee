// SPDX-License-Identifier: GPL-3.0-or-later
// The page in headless Chromium: loading, analysis, moves by mouse, a whole
// game against the engine, the phone layout and a failing load.
//
//   make wasm && (cd web && npm ci) && node --test web/test/

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { createRequire } from 'node:module';
import { Chess } from 'chess.js';
import { REPOSITORY } from '../serve.mjs';
import {
  BUILD_DIR, SIZES, boardFen, drag, openPage, setFen, squareCenter, staleLines, startBrowser, startGame,
  waitForDepth, waitForEngine, waitForStopAnswered, watchLines,
} from './helpers.mjs';

// A middle-game position with play for both sides.
const ANALYSIS_FEN = 'r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8';
export const SCREENSHOT = path.join(BUILD_DIR, 'web-screenshot.png');

let session;
before(async () => { session = await startBrowser(); });
after(async () => { if (session) await session.close(); });

// The uci move of a legal move from fenBefore to fenAfter, or null.
function moveBetween(fenBefore, fenAfter) {
  const chess = new Chess(fenBefore);
  const placement = (fen) => fen.split(' ').slice(0, 4).join(' ');
  for (const move of chess.moves({ verbose: true })) {
    if (placement(move.after) === placement(fenAfter)) return move.lan;
  }
  return null;
}

function assertLegalLine(fen, pv) {
  const chess = new Chess(fen);
  for (const uci of pv) {
    assert.doesNotThrow(() => chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] }),
      `pv move ${uci} is not legal in ${chess.fen()} (pv ${pv.join(' ')})`);
  }
}

describe('page', () => {
  test('loads without a console error and the engine answers uciok', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    assert.match(await page.textContent('#status-text'), /^Valcor .* ready$/);
    assert.equal(await page.isHidden('#load-progress'), true);
    await page.click('#log-box summary');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('readyok'));
    const log = await page.textContent('#log');
    assert.match(log, /^> uci$/m);
    assert.match(log, /^id name Valcor/m);
    assert.match(log, /^uciok$/m);
    assert.match(log, /^readyok$/m);
    // What the engine said about its hash: the browser build's limit.
    assert.match(log, /^option name Hash type spin default \d+ min \d+ max 256$/m);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('analysis of a set FEN reaches depth 8 with a legal pv, and stop ends it', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.fill('#fen', ANALYSIS_FEN);
    await page.click('#set-fen');
    assert.equal(await boardFen(page), ANALYSIS_FEN);
    await page.click('#analyse');
    await page.waitForFunction(() => Number(document.getElementById('depth').dataset.depth || 0) >= 8, null,
      { timeout: 30000 });
    const line = page.locator('#pv-lines li').first();
    const pv = (await line.getAttribute('data-pv')).split(' ');
    assert.ok(pv.length >= 2, 'a pv of several moves: ' + pv.join(' '));
    assertLegalLine(ANALYSIS_FEN, pv);
    assert.match(await line.textContent(), /^[+-]?\d+\.\d\d|^#-?\d+/);
    assert.match(await page.textContent('#nps'), /^[\d,]+$/);
    assert.equal(await page.evaluate(() => document.body.dataset.engine), 'searching');
    await page.screenshot({ path: SCREENSHOT });

    await page.click('#analyse');
    await page.waitForFunction(() => document.body.dataset.engine === 'idle', null, { timeout: 5000 });
    await page.click('#log-box summary');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('> stop'));
    const log = (await page.textContent('#log')).split('\n');
    const stop = log.lastIndexOf('> stop');
    assert.ok(stop >= 0, 'stop was sent');
    assert.ok(log.slice(stop).some((l) => /^bestmove [a-h][1-8][a-h][1-8]/.test(l)), 'bestmove after stop');
    const depth = await page.textContent('#depth');
    await page.waitForTimeout(600);
    assert.equal(await page.textContent('#depth'), depth, 'no more depths after stop');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('positions changed quickly during an analysis: every search answers, the last one is shown', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#analyse');
    await page.waitForFunction(() => Number(document.getElementById('depth').dataset.depth || 0) >= 5, null,
      { timeout: 30000 });
    const positions = [ANALYSIS_FEN, '8/P6k/8/8/8/8/6K1/8 w - - 0 1',
      'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2'];
    // Submitted without waiting: the page's requests and the engine's lines
    // cross while searches are suspended in the worker.
    await page.evaluate((fens) => {
      const form = document.getElementById('fen-form');
      for (let i = 0; i < 12; i++) {
        document.getElementById('fen').value = fens[i % fens.length];
        form.requestSubmit();
      }
      document.getElementById('takeback').click();
      document.getElementById('startpos').click();
    }, positions);
    const last = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';
    await page.waitForFunction((fen) => {
      const line = document.querySelector('#pv-lines li');
      return line && line.dataset.fen === fen && Number(document.getElementById('depth').dataset.depth || 0) >= 6;
    }, last, { timeout: 30000 });
    assertLegalLine(last, (await page.getAttribute('#pv-lines li', 'data-pv')).split(' '));
    await page.click('#analyse');
    await page.waitForFunction(() => document.body.dataset.engine === 'idle', null, { timeout: 5000 });
    await page.click('#log-box summary');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('> stop'));
    const log = (await page.textContent('#log')).split('\n');
    const searches = log.filter((l) => l === '> go infinite').length;
    const answers = log.filter((l) => l.startsWith('bestmove ')).length;
    assert.ok(searches >= 2, 'several searches were started');
    assert.equal(answers, searches, 'every search answered with one bestmove');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('MultiPV lines when the engine offers the option', async (t) => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#log-box summary');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('uciok'));
    const offered = /^option name MultiPV /m.test(await page.textContent('#log'));
    assert.equal(await page.isHidden('#multipv-label'), !offered);
    if (!offered) {
      t.diagnostic('the engine lists no MultiPV option: one line only');
      await context.close();
      return;
    }
    await page.selectOption('#multipv', '3');
    await page.click('#analyse');
    await page.waitForFunction(() => document.querySelectorAll('#pv-lines li').length === 3 &&
      Number(document.getElementById('depth').dataset.depth || 0) >= 6, null, { timeout: 30000 });
    const firsts = await page.$$eval('#pv-lines li', (items) => items.map((li) => li.dataset.pv.split(' ')[0]));
    assert.equal(new Set(firsts).size, 3, 'three different first moves: ' + firsts.join(' '));
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('take back, start position and promotion choice in analysis', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    const start = await boardFen(page);
    await drag(page, 'g1', 'f3');
    await page.waitForFunction((f) => document.getElementById('board').dataset.fen !== f, start);
    assert.equal(moveBetween(start, await boardFen(page)), 'g1f3');
    await page.click('#takeback');
    assert.equal(await boardFen(page), start);

    // An illegal drop changes nothing.
    await drag(page, 'e2', 'e5');
    await page.waitForTimeout(300);
    assert.equal(await boardFen(page), start);

    const promotion = '8/P6k/8/8/8/8/6K1/8 w - - 0 1';
    await page.fill('#fen', promotion);
    await page.click('#set-fen');
    await drag(page, 'a7', 'a8');
    const knight = page.locator('.promotion-dialog-button-group[data-piece="wn"]');
    await knight.waitFor({ state: 'visible' });
    await knight.click();
    await page.waitForFunction(() => document.getElementById('board').dataset.fen.startsWith('N7/'));
    assert.match(await page.textContent('#move-list'), /a8=N\+?/);

    // A mated side: the page says so instead of searching.
    await page.fill('#fen', 'rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3');
    await page.click('#set-fen');
    await page.click('#analyse');
    await page.waitForFunction(() => document.querySelector('#pv-lines li.outcome'));
    assert.equal(await page.textContent('#pv-lines'), '0-1: checkmate');
    assert.equal(await page.textContent('#eval-text'), '0-1', 'the result, not a mate in one');
    await page.click('#analyse');
    await page.fill('#fen', '8/P6k/8/8/8/8/6K1/8 w - - 0 1');
    await page.click('#set-fen');
    await drag(page, 'a7', 'a8');
    await page.locator('.promotion-dialog-button-group[data-piece="wn"]').click();

    await page.fill('#fen', 'not a position');
    await page.click('#set-fen');
    assert.equal(await page.isVisible('#fen-error'), true);
    assert.match(await boardFen(page), /^N7\//, 'a refused FEN keeps the board');
    await page.click('#startpos');
    assert.equal(await boardFen(page), start);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a dragged move gets a legal reply, with the legal targets marked while dragging', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#tab-play');
    await page.fill('#tc', '1+0');
    await page.selectOption('#side', 'w');
    await page.click('#new-game');
    await page.waitForFunction(() => document.body.dataset.turn === 'user');
    const start = await boardFen(page);
    let marked = [];
    await drag(page, 'e2', 'e4', async () => {
      marked = await page.$$eval('#board .marker-dot', (uses) => uses.length);
    });
    assert.equal(marked, 2, 'e3 and e4 are marked while the pawn is held');
    await page.waitForFunction(() => document.body.dataset.turn === 'engine' || document.body.dataset.turn === 'user');
    const afterUser = new Chess(start);
    afterUser.move('e4');
    await page.waitForFunction((fen) => {
      const now = document.getElementById('board').dataset.fen;
      return now !== fen && document.body.dataset.turn === 'user';
    }, afterUser.fen(), { timeout: 15000 });
    const reply = moveBetween(afterUser.fen(), await boardFen(page));
    assert.ok(reply, 'the engine answered with a legal move');
    assert.match(await page.textContent('#clock-engine .time'), /^\d+:\d\d$|^\d+\.\d$/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a whole short game against the engine ends with a result and a PGN', async (t) => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#tab-play');
    await page.fill('#tc', '0.2+0.1');
    await page.selectOption('#side', 'b');
    await page.click('#new-game');
    // The user's side plays at random, by clicking from and to squares; a
    // game the engine has not won by then is resigned.
    let userMoves = 0;
    let seed = 12345;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (;;) {
      await page.waitForFunction(() => document.body.dataset.turn === 'user' || document.body.dataset.game === 'over',
        null, { timeout: 30000 });
      if (await page.evaluate(() => document.body.dataset.game === 'over')) break;
      if (userMoves === 60) {
        await page.click('#resign');
        await page.click('#ask-yes');
        break;
      }
      const fen = await boardFen(page);
      const moves = new Chess(fen).moves({ verbose: true }).filter((m) => !m.promotion || m.promotion === 'q');
      const move = moves[random(moves.length)];
      const a = await squareCenter(page, move.from);
      const b = await squareCenter(page, move.to);
      await page.mouse.click(a.x, a.y);
      await page.mouse.click(b.x, b.y);
      if (move.promotion) await page.locator('.promotion-dialog-button-group[data-piece="bq"]').click();
      try {
        await page.waitForFunction((f) => document.getElementById('board').dataset.fen !== f, fen, { timeout: 10000 });
      } catch (err) {
        await page.screenshot({ path: path.join(BUILD_DIR, 'web-game-failure.png') });
        throw new Error(`the move ${move.lan} in ${fen} was not taken (after ${userMoves} moves): ${err.message}`);
      }
      userMoves++;
    }
    await page.waitForFunction(() => document.body.dataset.game === 'over');
    const result = await page.getAttribute('#result', 'data-result');
    assert.match(result, /^(1-0|0-1|1\/2-1\/2)$/);
    t.diagnostic(`${userMoves} user moves; ${await page.textContent('#result')}`);
    assert.equal(await page.isVisible('#pgn'), true);
    const pgn = await page.inputValue('#pgn');
    const replay = new Chess();
    replay.loadPgn(pgn);
    assert.equal(replay.getHeaders().Result, result);
    assert.equal(replay.getHeaders().Black, 'You');
    assert.ok(replay.history().length >= 2 * userMoves - 1, 'the PGN holds the moves');
    assert.equal(replay.fen(), await boardFen(page), 'the PGN leads to the final position');
    assert.ok(pgn.trim().endsWith(result), 'the movetext ends with the result');
    await page.screenshot({ path: path.join(BUILD_DIR, 'web-screenshot-game.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('play offers the levels, names the one played in the PGN, and analysis runs at full strength', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#tab-play');
    const offered = await page.$$eval('#level option', (options) => options.map((o) => o.textContent));
    assert.equal(offered.length, 8, offered.join(', '));
    assert.equal(offered.at(-1), 'Full strength');
    assert.equal(await page.$eval('#level', (s) => s.selectedOptions[0].textContent), 'Full strength');
    await page.selectOption('#level', { label: offered[0] });
    const elo = /UCI_Elo (\d+)/.exec(offered[0])[1];
    await page.fill('#tc', '1+0');
    await page.selectOption('#side', 'b');
    await page.click('#new-game');
    await page.waitForFunction(() => document.body.dataset.turn === 'user', null, { timeout: 15000 });
    await page.click('#resign');
    await page.click('#ask-yes');
    await page.waitForFunction(() => document.body.dataset.game === 'over');
    const headers = new Chess();
    headers.loadPgn(await page.inputValue('#pgn'));
    assert.equal(headers.getHeaders().Level, offered[0]);
    assert.equal(headers.getHeaders().WhiteElo, elo);

    await page.click('#tab-analysis');
    await page.click('#analyse');
    await page.waitForFunction(() => Number(document.getElementById('depth').dataset.depth || 0) >= 3, null,
      { timeout: 30000 });
    await page.click('#analyse');
    await page.waitForFunction(() => document.body.dataset.engine === 'idle', null, { timeout: 5000 });
    await page.click('#log-box summary');
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('> stop'));
    const log = (await page.textContent('#log')).split('\n');
    const played = log.findIndex((l) => l.startsWith(`info string UCI_Elo ${elo}: `));
    assert.ok(played >= 0, "the game's search named its level");
    const off = log.lastIndexOf('> setoption name UCI_LimitStrength value false');
    assert.ok(off > played, 'the limit is off before the analysis');
    assert.ok(!log.slice(off).some((l) => l.startsWith('info string UCI_Elo')), 'the analysis is not limited');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('fits a phone-sized viewport', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/',
      { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await waitForEngine(page);
    const layout = await page.evaluate(() => {
      const board = document.getElementById('board').getBoundingClientRect();
      const panel = document.getElementById('panel').getBoundingClientRect();
      return {
        scrollWidth: document.documentElement.scrollWidth,
        width: window.innerWidth,
        board: { left: board.left, right: board.right, width: board.width, bottom: board.bottom },
        panelTop: panel.top,
      };
    });
    assert.ok(layout.scrollWidth <= layout.width, `no sideways scrolling (${layout.scrollWidth} > ${layout.width})`);
    assert.ok(layout.board.left >= 0 && layout.board.right <= layout.width, 'the board is inside the screen');
    assert.ok(layout.board.width >= 0.8 * layout.width, 'the board takes most of the width');
    assert.ok(layout.panelTop >= layout.board.bottom, 'the controls are below the board');
    await page.click('#analyse');
    await page.waitForFunction(() => Number(document.getElementById('depth').dataset.depth || 0) >= 5, null,
      { timeout: 30000 });
    await page.screenshot({ path: path.join(BUILD_DIR, 'web-screenshot-phone.png') });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('an engine that cannot be loaded says so', async () => {
    const { page, context } = await openPage(session.browser, session.url + 'web/?engine=../no-such-folder/');
    await page.waitForFunction(() => document.body.dataset.engine === 'failed', null, { timeout: 15000 });
    assert.match(await page.textContent('#status-text'), /^The engine failed to load: .*valcor\.wasm.*404/);
    assert.equal(await page.isDisabled('#analyse'), true);
    await context.close();
  });
});

test('the screenshot of a running analysis was written', () => {
  assert.ok(fs.statSync(SCREENSHOT).size > 10000);
});

// ---------------------------------------------------------------------------
// What a player saw go wrong: lines of another position, the engine's
// thoughts in play, a game ended by a tab, the layout, the PGN's endings.

const START_FEN = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

describe('lines shown belong to the board', () => {
  const endings = [
    { name: 'a mating move', fen: 'rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2',
      from: 'd8', to: 'h4', outcome: '0-1: checkmate', score: '0-1' },
    { name: 'a promotion into a dead draw', fen: '8/P6k/8/8/8/8/6K1/8 w - - 0 1',
      from: 'a7', to: 'a8', piece: 'wn', outcome: '1/2-1/2: insufficient material', score: '' },
  ];
  for (const ending of endings) {
    test(`analysis through ${ending.name}: the outcome, no line of the search before`, async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
      await waitForEngine(page);
      await setFen(page, ending.fen);
      await page.click('#analyse');
      await waitForDepth(page, 6);
      await watchLines(page);
      await drag(page, ending.from, ending.to);
      if (ending.piece) await page.locator(`.promotion-dialog-button-group[data-piece="${ending.piece}"]`).click();
      await page.waitForFunction((fen) => document.getElementById('board').dataset.fen !== fen, ending.fen);
      await waitForStopAnswered(page);
      assert.equal(await page.textContent('#pv-lines'), ending.outcome);
      assert.equal(await page.textContent('#eval-text'), ending.score);
      assert.deepEqual(await staleLines(page), []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('stop, then moves, a new FEN, the start position, quick moves: never the lines of another position',
    async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
      await waitForEngine(page);
      await watchLines(page);
      const cleared = async (what) => {
        assert.equal(await page.locator('#pv-lines li').count(), 0, `no line after ${what}`);
        assert.equal(await page.textContent('#eval-text'), '', `no score after ${what}`);
        assert.equal(await page.textContent('#depth'), '–', `no depth after ${what}`);
      };
      await page.click('#analyse');
      await waitForDepth(page, 6);
      await page.click('#analyse');
      await waitForStopAnswered(page);
      assert.equal(await page.getAttribute('#pv-lines li', 'data-fen'), START_FEN, 'stopped: its lines stay');
      // Moves after the stop, up to a mate in one for black.
      for (const [from, to] of [['f2', 'f3'], ['e7', 'e5'], ['g2', 'g4']]) {
        const fen = await boardFen(page);
        await drag(page, from, to);
        await page.waitForFunction((f) => document.getElementById('board').dataset.fen !== f, fen);
      }
      await cleared('moves made with the analysis stopped');

      await page.click('#analyse');
      await waitForDepth(page, 4);
      assert.match(await page.textContent('#eval-text'), /^#-1$/);
      await page.click('#analyse');
      await waitForStopAnswered(page);
      await setFen(page, ANALYSIS_FEN);
      await cleared('a new FEN');

      await page.click('#analyse');
      await waitForDepth(page, 6);
      await page.click('#analyse');
      await waitForStopAnswered(page);
      await page.click('#startpos');
      await cleared('Start position');

      // Moves in quick succession while the analysis runs: each as soon as
      // the board has taken the one before.
      await page.click('#analyse');
      await waitForDepth(page, 5);
      for (const [from, to] of [['e2', 'e4'], ['e7', 'e5'], ['g1', 'f3'], ['b8', 'c6'], ['f1', 'b5']]) {
        const fen = await boardFen(page);
        await drag(page, from, to);
        await page.waitForFunction((f) => document.getElementById('board').dataset.fen !== f, fen);
      }
      const last = 'r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3';
      await page.waitForFunction((fen) => document.getElementById('board').dataset.fen === fen, last);
      await waitForDepth(page, 6);
      assert.equal(await page.getAttribute('#pv-lines li', 'data-fen'), last);
      await page.click('#analyse');
      await waitForStopAnswered(page);
      assert.deepEqual(await staleLines(page), []);
      assert.deepEqual(errors, []);
      await context.close();
    });
});

describe('play', () => {
  test('the engine\'s evaluation, depth and lines are not shown in a game', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await startGame(page, '1+0', 'w');
    await page.waitForFunction(() => document.body.dataset.turn === 'user');
    const fen = await boardFen(page);
    await drag(page, 'e2', 'e4');
    await page.waitForFunction((f) => document.getElementById('board').dataset.fen !== f &&
      document.body.dataset.turn === 'user' && (document.getElementById('board').dataset.fen.split(' ')[1] === 'w'),
    fen, { timeout: 15000 });
    assert.equal(await page.locator('#pv-lines li').count(), 0, 'no line of the engine');
    assert.equal(await page.textContent('#eval-text'), '', 'no evaluation');
    assert.equal(await page.textContent('#depth'), '–', 'no depth');
    for (const id of ['#search-stats', '#pv-lines', '#eval-text']) {
      assert.equal(await page.isVisible(id), false, `${id} is hidden in play`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the Analysis tab asks before it ends a running game', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await startGame(page, '5+0', 'w');
    await page.waitForFunction(() => document.body.dataset.turn === 'user');
    const answers = [false, true];
    const asked = [];
    page.on('dialog', async (dialog) => {
      asked.push(dialog.message());
      if (answers.shift()) await dialog.accept();
      else await dialog.dismiss();
    });
    await page.click('#tab-analysis');
    assert.equal(asked.length, 1, 'the page asked');
    assert.equal(await page.evaluate(() => document.body.dataset.mode), 'play', 'kept in play when refused');
    assert.equal(await page.evaluate(() => document.body.dataset.game), 'playing');
    const fen = await boardFen(page);
    await drag(page, 'd2', 'd4');
    await page.waitForFunction((f) => document.getElementById('board').dataset.fen !== f, fen);
    assert.equal(await page.evaluate(() => document.body.dataset.game), 'playing', 'the game goes on');

    await page.click('#tab-analysis');
    assert.equal(asked.length, 2);
    assert.equal(await page.evaluate(() => document.body.dataset.mode), 'analysis');
    assert.equal(await page.evaluate(() => document.body.dataset.game), 'over');
    assert.equal(await page.getAttribute('#result', 'data-result'), '*');
    // A finished game ends without a question.
    await page.click('#tab-play');
    await page.click('#tab-analysis');
    assert.equal(asked.length, 2);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('reading and layout', () => {
  for (const [size, options] of SIZES) {
    test(`${size}: a readable evaluation, controls that stay put, expandable lines, the log at its end`, async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/', options);
      await waitForEngine(page);
      await page.click('#log-box summary');
      // The log is filled by the details element's toggle event, which comes
      // a task after the click.
      await page.waitForFunction(() => document.getElementById('log').textContent.length > 0);
      const log = await page.$eval('#log', (e) => ({ top: e.scrollTop, height: e.clientHeight, all: e.scrollHeight }));
      assert.ok(log.all > log.height, 'the log holds more than it shows');
      assert.ok(log.top + log.height >= log.all - 1, 'the log opens at its newest lines');
      await page.click('#log-box summary');

      const controls = () => page.$$eval('#pv-lines, #analyse, #startpos, #fen, #move-list',
        (items) => items.map((e) => Math.round(e.getBoundingClientRect().top)));
      for (const lines of ['1', '3']) {
        await page.selectOption('#multipv', lines);
        const before = await controls();
        await page.click('#analyse');
        await page.waitForFunction((n) => document.querySelectorAll('#pv-lines li').length === n &&
          Number(document.getElementById('depth').dataset.depth || 0) >= 9, Number(lines), { timeout: 30000 });
        assert.deepEqual(await controls(), before, `the controls stay where they were with ${lines} lines`);
        if (lines === '1') {
          const score = await page.evaluate(() => {
            const text = document.getElementById('eval-text');
            const style = getComputedStyle(text);
            const range = document.createRange();
            range.selectNodeContents(text);
            const box = range.getBoundingClientRect();
            const bar = document.getElementById('eval-bar').getBoundingClientRect();
            const under = document.elementsFromPoint(box.x + box.width / 2, box.y + box.height / 2)
              .find((e) => e.id === 'eval-fill' || e.id === 'eval-bar');
            const rgb = (c) => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
            const luminance = (c) => {
              const [r, g, b] = rgb(c).map((v) => {
                const s = v / 255;
                return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
              });
              return 0.2126 * r + 0.7152 * g + 0.0722 * b;
            };
            const [l1, l2] = [luminance(style.color), luminance(getComputedStyle(under).backgroundColor)]
              .sort((a, b) => b - a);
            return { text: text.textContent, size: parseFloat(style.fontSize), mode: style.writingMode,
              wide: box.width > box.height, inside: box.left >= bar.left - 0.5 && box.right <= bar.right + 0.5,
              contrast: (l1 + 0.05) / (l2 + 0.05) };
          });
          assert.match(score.text, /^[+-]?\d+\.\d\d$|^#-?\d+$/);
          assert.ok(score.size >= 11, `font size ${score.size}px`);
          assert.equal(score.mode, 'horizontal-tb');
          assert.ok(score.wide && score.inside, `the score "${score.text}" reads across, inside the bar`);
          assert.ok(score.contrast >= 4.5, `contrast ${score.contrast.toFixed(2)} against the bar`);
        }
        await page.click('#analyse');
        await waitForStopAnswered(page);
        await page.click('#log-box summary');
      }

      // A line too long for the panel is cut; a click shows it whole, and
      // it stays whole as the search goes on.
      await page.selectOption('#multipv', '1');
      await setFen(page, ANALYSIS_FEN);
      await page.click('#analyse');
      await waitForDepth(page, 10);
      const line = page.locator('#pv-lines li').first();
      const shape = () => line.evaluate((li) => ({ cut: li.scrollWidth > li.clientWidth + 1, height: li.clientHeight }));
      const cut = await shape();
      if (cut.cut) {
        await line.click();
        // The search may put a new line in its place at any time, so the
        // shown line is measured against itself on one row, in one go.
        const { whole, oneRow } = await line.evaluate((li) => {
          const measure = () => ({ cut: li.scrollWidth > li.clientWidth + 1, height: li.clientHeight });
          const whole = measure();
          li.style.whiteSpace = 'nowrap';
          const oneRow = measure();
          li.style.whiteSpace = '';
          return { whole, oneRow };
        });
        assert.equal(whole.cut, false, 'the whole line is shown');
        if (oneRow.cut) assert.ok(whole.height > oneRow.height, 'on several rows');
        const depth = Number(await page.getAttribute('#depth', 'data-depth'));
        await waitForDepth(page, depth + 1);
        assert.equal((await shape()).cut, false, 'still whole at the next depth');
        await line.click();
        await page.waitForFunction(() => {
          const li = document.querySelector('#pv-lines li');
          return li.scrollWidth > li.clientWidth + 1;
        });
      } else {
        assert.equal(size, 'desktop', 'a line of depth 10 does not fit a phone');
      }
      assert.equal(await line.getAttribute('aria-expanded'), 'false');
      await page.click('#analyse');
      await page.screenshot({ path: path.join(BUILD_DIR, `web-fixes-${size}.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe('PGN of a game', () => {
  const endings = [
    { name: 'a resignation before any move', tc: '5+0', end: async (page) => {
        await page.click('#resign');
        await page.click('#ask-yes');
      },
      result: '0-1', termination: 'normal', comment: /^White resigns$/ },
    { name: 'a lost time', tc: '0.01+0', end: () => {},
      result: '0-1', termination: 'time forfeit', comment: /^White loses on time$/ },
    { name: 'a game left for the analysis', tc: '5+0',
      end: async (page) => {
        page.once('dialog', (dialog) => dialog.accept());
        await page.click('#tab-analysis');
        await page.click('#tab-play');
      },
      result: '*', termination: 'abandoned', comment: /^game abandoned$/ },
  ];
  for (const ending of endings) {
    test(`${ending.name}: a standard Termination and the reason in a comment`, async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
      await waitForEngine(page);
      await startGame(page, ending.tc, 'w');
      await page.waitForFunction(() => document.body.dataset.turn === 'user' || document.body.dataset.game === 'over');
      await ending.end(page);
      await page.waitForFunction(() => document.body.dataset.game === 'over');
      const pgn = await page.inputValue('#pgn');
      const parts = pgn.split('\n\n');
      assert.equal(parts.length, 2, 'headers, an empty line, the movetext: ' + JSON.stringify(pgn));
      const [headers, movetext] = parts;
      assert.match(headers, /^\[Event /);
      assert.equal(movetext, movetext.trim(), 'no space around the movetext: ' + JSON.stringify(movetext));
      assert.ok(movetext.endsWith(ending.result));
      const replay = new Chess();
      replay.loadPgn(pgn);
      assert.equal(replay.getHeaders().Termination, ending.termination);
      assert.equal(replay.getHeaders().Result, ending.result);
      const comments = replay.getComments().map((c) => c.comment);
      assert.equal(comments.length, 1, 'one comment: ' + comments.join(' | '));
      assert.match(comments[0], ending.comment);
      assert.equal(replay.fen(), await boardFen(page));
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

describe('small faults', () => {
  test('in a game the log holds no engine thoughts; Resign and a draw offer ask first; a refusal is said until the next move',
    async () => {
      const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
      await waitForEngine(page);
      // Half a minute each: the engine answers in a moment.
      await startGame(page, '0.5+0', 'b');
      await page.waitForFunction(() => document.body.dataset.turn === 'user');
      await page.click('#log-box summary');
      await page.waitForFunction(() => /^bestmove /m.test(document.getElementById('log').textContent));
      const log = await page.textContent('#log');
      assert.doesNotMatch(log, /^info (?!string )/m, 'no info line of the engine in a game (its info strings aside)');
      assert.doesNotMatch(log, / ponder /, 'no expected reply');
      assert.match(log, /^\(the engine's thoughts are not shown during a game\)$/m);

      // Resign: No keeps the game going.
      await page.click('#resign');
      assert.equal(await page.textContent('#ask-text'), 'Resign this game?');
      await page.click('#ask-no');
      assert.equal(await page.evaluate(() => document.body.dataset.game), 'playing');
      await page.click('#resign');
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => document.body.dataset.game), 'playing');

      // A draw offer asks, is declined at the start, and the refusal goes
      // with the next move.
      await page.click('#offer-draw');
      assert.equal(await page.textContent('#ask-text'), 'Offer Valcor a draw?');
      await page.click('#ask-no');
      assert.equal(await page.textContent('#result'), '');
      await page.click('#offer-draw');
      await page.click('#ask-yes');
      assert.equal(await page.textContent('#result'), 'Valcor declines the draw');
      const fen = await boardFen(page);
      const reply = new Chess(fen).moves({ verbose: true })[0];
      await drag(page, reply.from, reply.to);
      await page.waitForFunction(() => document.getElementById('result').textContent === '');
      await page.waitForFunction(() => document.body.dataset.turn === 'user');
      await page.click('#resign');
      await page.click('#ask-yes');
      await page.waitForFunction(() => document.body.dataset.game === 'over');
      assert.equal(await page.textContent('#result'), '1-0: you resigned');
      assert.deepEqual(errors, []);
      await context.close();
    });

  test('a mated position shows the result, not "#1"', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    for (const [moves, result] of [['f3 e5 g4 Qh4#', '0-1'], ['e4 e5 Bc4 Nc6 Qh5 Nf6 Qxf7#', '1-0']]) {
      await setFen(page, new Chess().fen());
      for (const move of moves.split(' ')) {
        await page.fill('#move-input', move);
        await page.press('#move-input', 'Enter');
      }
      await page.click('#analyse');
      await page.waitForFunction(() => document.querySelector('#pv-lines li.outcome'));
      assert.equal(await page.textContent('#eval-text'), result);
      await page.click('#analyse');
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the graph\'s dots at its top and bottom are drawn whole', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#tab-review');
    // A won game's marks on the graph's edges, drawn as a review draws them.
    const hits = await page.evaluate(async () => {
      const { drawEvalGraph } = await import('./reviewview.js');
      const svg = document.getElementById('eval-graph');
      const scores = [{ cp: 0 }, { mate: 3 }, { mate: -2 }, { cp: 0 }];
      drawEvalGraph(svg, { scores, marks: [{ ply: 1, mark: 'blunder' }, { ply: 2, mark: 'blunder' }] });
      svg.dataset.points = '4';
      const [top, bottom] = [...svg.querySelectorAll('circle')].map((c) => c.getBoundingClientRect());
      const at = (x, y) => document.elementFromPoint(x, y)?.tagName;
      return [at(top.x + top.width / 2, top.y + 1), at(bottom.x + bottom.width / 2, bottom.bottom - 1)];
    });
    assert.deepEqual(hits, ['circle', 'circle'], 'the outer half of each dot is on the page');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the board is played from the keyboard, each step said to screen readers', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    const said = () => page.textContent('#announce');
    const press = async (...keys) => { for (const key of keys) await page.keyboard.press(key); };
    await page.focus('#move-input');
    await page.keyboard.press('Shift+Tab');
    while (!(await page.evaluate(() => document.activeElement.id === 'board'))) await page.keyboard.press('Shift+Tab');
    assert.equal(await said(), 'e2, white pawn');
    assert.equal(await page.getAttribute('#board', 'role'), 'application');
    await press('Enter');
    assert.equal(await said(), 'e2, white pawn picked up; it goes to e3, e4');
    assert.equal(await page.getAttribute('#board', 'data-picked'), 'e2');
    // Escape lets go; picked again and put down on e4.
    await press('Escape');
    assert.equal(await said(), 'Let go of e2');
    await press('Enter', 'ArrowUp', 'ArrowUp');
    assert.equal(await said(), 'e4, empty (holding e2)');
    await press('Enter');
    assert.equal(await said(), 'Played e4');
    assert.equal(await boardFen(page), 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1');
    // The arrows step the square, not the moves; a square that cannot be
    // reached says so.
    await press('ArrowLeft', 'ArrowUp', 'ArrowUp', 'ArrowUp');
    assert.equal(await said(), 'd7, black pawn');
    await press('Enter', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter');
    assert.equal(await said(), 'd3 cannot be reached from d7');
    await press('ArrowUp', 'ArrowUp', 'Enter');
    assert.equal(await said(), 'Played d5');
    // Turned round, up is towards white.
    await page.click('#flip');
    await page.focus('#board');
    assert.equal(await page.getAttribute('#board', 'data-focus'), 'd5');
    await press('ArrowUp');
    assert.equal(await page.getAttribute('#board', 'data-focus'), 'd4');
    // A pawn promotes as the key says.
    await setFen(page, '8/4P1k1/8/8/8/8/8/4K3 w - - 0 1');
    await page.click('#flip');
    await page.focus('#board');
    assert.equal(await page.getAttribute('#board', 'data-focus'), 'd4', 'the focus stays where it was');
    await press('ArrowRight', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'Enter', 'ArrowUp', 'n');
    assert.equal(await said(), 'Played e8=N+');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the engine log scrolls from the keyboard', async () => {
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#log-box summary');
    await page.waitForFunction(() => {
      const log = document.getElementById('log');
      return log.scrollHeight > log.clientHeight + 50 && log.scrollTop > 0;
    });
    await page.focus('#log');
    // The browser scrolls smoothly: each key's scroll is waited for to end
    // (the same offset over several frames) before the next key.
    const scrolled = async () => {
      await page.evaluate(() => { window.stillFrames = 0; window.lastTop = -1; });
      await page.waitForFunction(() => {
        const top = document.getElementById('log').scrollTop;
        window.stillFrames = top === window.lastTop ? window.stillFrames + 1 : 0;
        window.lastTop = top;
        return window.stillFrames >= 10;
      }, null, { timeout: 5000 });
      return page.evaluate(() => document.getElementById('log').scrollTop);
    };
    const end = await scrolled();
    await page.keyboard.press('PageUp');
    const up = await scrolled();
    assert.ok(up < end, `PageUp scrolled from ${end} to ${up}`);
    await page.keyboard.press('Home');
    assert.equal(await scrolled(), 0);
    assert.equal(await page.getAttribute('#log', 'aria-label'), 'Engine log lines');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('opened from the disk, the page says it must be served and how', async () => {
    const { page, errors, context } = await openPage(session.browser, `file://${path.join(REPOSITORY, 'web', 'index.html')}`);
    assert.match(await page.textContent('#status-text'), /^This page must be served, not opened from the disk: .*node web\/serve\.mjs/);
    assert.equal(await page.evaluate(() => document.body.dataset.engine), 'failed');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('axe finds no serious or critical fault, in analysis with a game and its library, and in play', async (t) => {
    const axe = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
    const { page, errors, context } = await openPage(session.browser, session.url + 'web/');
    await waitForEngine(page);
    await page.click('#pgn-tools summary');
    await page.fill('#pgn-input', '[White "A"]\n[Black "B"]\n\n1. e4 {[%clk 0:03:00]} e5 $18 2. Nf3 {a comment} Nc6 *');
    await page.click('#load-pgn');
    await page.click('#library-box summary');
    await page.click('#log-box summary');
    await page.waitForFunction(() => document.querySelectorAll('#library-list li').length === 1);
    await page.addScriptTag({ path: axe });
    const found = [];
    for (const tab of ['analysis', 'play']) {
      await page.click(`#tab-${tab}`);
      const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
      for (const v of result.violations) {
        found.push(`${tab}: ${v.impact} ${v.id} (${v.nodes.length}) ${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')}`);
      }
    }
    t.diagnostic(`axe: ${found.length ? found.join('; ') : 'no violations'}`);
    assert.deepEqual(found.filter((f) => /^\w+: (serious|critical) /.test(f)), []);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
