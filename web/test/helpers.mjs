// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the browser tests: the static server, Debian's Chromium through
// playwright-core, and moves made with the mouse as a user makes them.

import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { REPOSITORY, startServer } from '../serve.mjs';

export const BUILD_DIR = process.env.VALCOR_WASM_DIR || path.join(REPOSITORY, 'build-wasm');

// The installed Chromium: CHROMIUM names it, else the first chromium on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium), or set CHROMIUM');
}

export function checkPrerequisites() {
  for (const file of ['valcor.js', 'valcor.wasm']) {
    if (!fs.existsSync(path.join(BUILD_DIR, file))) throw new Error(`${BUILD_DIR}/${file} is missing: run "make wasm"`);
  }
  if (!fs.existsSync(path.join(REPOSITORY, 'web', 'vendor', 'chess.js'))) {
    throw new Error('web/vendor is missing: run "npm ci" in web/');
  }
}

export async function startBrowser() {
  checkPrerequisites();
  const { server, url } = await startServer({ port: 0 });
  // playwright adds --no-sandbox itself (its chromiumSandbox default), which
  // Chromium needs when the tests run as root.
  // A container's small /dev/shm would make Chromium's renderers crash.
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-dev-shm-usage'],
  });
  return {
    url,
    browser,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// A page with every console error and uncaught exception collected.
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 }, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  return { page, errors, context };
}

export async function waitForEngine(page, timeout = 30000) {
  await page.waitForFunction(() => ['idle', 'failed'].includes(document.body.dataset.engine), null, { timeout });
  const engineState = await page.evaluate(() => document.body.dataset.engine);
  if (engineState !== 'idle') throw new Error('engine failed: ' + (await page.textContent('#status-text')));
}

export async function squareCenter(page, square) {
  const locator = page.locator(`#board .board [data-square="${square}"]`);
  await locator.waitFor();
  const box = await locator.boundingBox();
  if (!box) throw new Error('no square ' + square);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses on from, moves across the board in steps and lets go on to.
// during(), when given, runs while the piece is held.
export async function drag(page, from, to, during = null) {
  // The board takes a new move once it has finished with the last one: its
  // held piece stays for a frame or two after the position has changed, and a
  // press in that time is lost.
  await page.waitForFunction(() => !document.querySelector('.cm-chessboard-draggable-piece'));
  const a = await squareCenter(page, from);
  const b = await squareCenter(page, to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + 6, a.y + 6, { steps: 3 });
  if (during) await during();
  await page.mouse.move(b.x, b.y, { steps: 8 });
  await page.mouse.up();
}

export const boardFen = (page) => page.evaluate(() => document.getElementById('board').dataset.fen);

// ---------------------------------------------------------------------------
// The page's lines and games, as several test files drive them.

export const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
export const SIZES = [['desktop', {}], ['phone', PHONE]];

// Records in the page every moment a line or a score is shown that does not
// belong to the board's position: window.staleLines lists them.
export async function watchLines(page) {
  await page.evaluate(() => {
    window.staleLines = [];
    const check = () => {
      const fen = document.getElementById('board').dataset.fen;
      const lines = [...document.querySelectorAll('#pv-lines li[data-pv]')];
      for (const li of lines) {
        if (li.dataset.fen !== fen) window.staleLines.push(`"${li.textContent}" of ${li.dataset.fen} on ${fen}`);
      }
      const own = lines.some((li) => li.dataset.fen === fen) || document.querySelector('#pv-lines li.outcome');
      const score = document.getElementById('eval-text').textContent;
      if (score && !own) window.staleLines.push(`score ${score} without a line of ${fen}`);
    };
    new MutationObserver(check).observe(document.getElementById('panel'),
      { childList: true, subtree: true, characterData: true });
    new MutationObserver(check).observe(document.getElementById('eval-bar'),
      { childList: true, subtree: true, characterData: true });
    new MutationObserver(check).observe(document.getElementById('board'),
      { attributes: true, attributeFilter: ['data-fen'] });
  });
}

export const staleLines = (page) => page.evaluate(() => window.staleLines);

// Waits until the engine has answered the last stop sent with its bestmove,
// so that whatever it printed in between has reached the page.
export async function waitForStopAnswered(page) {
  if (!(await page.evaluate(() => document.getElementById('log-box').open))) await page.click('#log-box summary');
  await page.waitForFunction(() => {
    const log = document.getElementById('log').textContent.split('\n');
    const stop = log.lastIndexOf('> stop');
    return stop >= 0 && log.slice(stop).some((l) => l.startsWith('bestmove '));
  }, null, { timeout: 10000 });
}

export async function setFen(page, fen) {
  await page.fill('#fen', fen);
  await page.click('#set-fen');
}

export const waitForDepth = (page, depth, timeout = 30000) => page.waitForFunction(
  (d) => Number(document.getElementById('depth').dataset.depth || 0) >= d, depth, { timeout });

export async function startGame(page, tc, side) {
  await page.click('#tab-play');
  await page.fill('#tc', tc);
  await page.selectOption('#side', side);
  await page.click('#new-game');
}
