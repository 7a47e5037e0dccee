// SPDX-License-Identifier: GPL-3.0-or-later
// chess.js, the rules library of the harness. It lives in this folder's
// node_modules; a fresh clone installs it from the committed lock file on
// first use.
'use strict';

const childProcess = require('child_process');

function loadChess(who) {
  try {
    return require('chess.js').Chess;
  } catch (err) {
    if (err.code !== 'MODULE_NOT_FOUND') throw err;
  }
  process.stderr.write(who + ': installing chess.js (npm ci) in ' + __dirname + '\n');
  childProcess.execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'], {
    cwd: __dirname,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  return require('chess.js').Chess;
}

module.exports = { loadChess };
