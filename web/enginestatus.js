// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's loading, its status line and its log.

import { $ } from './dom.js';
import { gameRunning, setEngineReady, state } from './state.js';

const LOG_LINES = 1000;

const logLines = [];
let notedGame = null;         // the game whose log says its thoughts are hidden

export function showLoadProgress(loaded, total) {
  const bar = $('load-progress');
  if (total > 0) {
    bar.value = loaded / total;
    $('status-text').textContent = `Loading the engine… ${Math.min(100, Math.round((100 * loaded) / total))}%`;
  } else {
    bar.removeAttribute('value');
  }
}

export function logEngineLine(direction, line) {
  // In a game the engine's thoughts are the player's to find out on the
  // board: its info lines (but for its notes, "info string") and the reply
  // it expects are kept out.
  if (direction !== 'in' && gameRunning()) {
    if (/^info\b(?! string)/.test(line)) {
      if (notedGame !== state.game) logLines.push('(the engine\'s thoughts are not shown during a game)');
      notedGame = state.game;
      return;
    }
    line = line.replace(/ ponder \S+/, '');
  }
  logLines.push((direction === 'in' ? '> ' : '') + line);
  if (logLines.length > LOG_LINES) logLines.splice(0, logLines.length - LOG_LINES);
  if ($('log-box').open) showLog();
}

// The log shows its newest lines, and follows them unless scrolled back.
function showLog(follow = false) {
  const log = $('log');
  const atEnd = follow || log.scrollTop + log.clientHeight >= log.scrollHeight - 2;
  log.textContent = logLines.join('\n');
  if (atEnd) log.scrollTop = log.scrollHeight;
}

// Starts the engine; onReady(engine) once it has said what it offers.
export function initEngineStatus(engine, { onReady }) {
  $('log-box').addEventListener('toggle', () => showLog(true));

  engine.failed.catch((err) => {
    setEngineReady(false);
    document.body.dataset.engine = 'failed';
    $('status').classList.add('error');
    $('status-text').textContent = `The engine failed to load: ${err.message}`;
    $('load-progress').hidden = true;
    for (const id of ['analyse', 'new-game', 'resign', 'review', 'offer-draw', 'game-takeback']) $(id).disabled = true;
  });

  engine.start().then(() => {
    setEngineReady(true);
    document.body.dataset.engine = 'idle';
    $('status-text').textContent = `${engine.name || 'Engine'} ready`;
    $('load-progress').hidden = true;
    for (const id of ['analyse', 'new-game', 'review']) $(id).disabled = false;
    onReady(engine);
  }, () => {});
}
