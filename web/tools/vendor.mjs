// SPDX-License-Identifier: GPL-3.0-or-later
// Copies the page's libraries from node_modules into web/vendor, so that the
// page is plain static files that any static server can hand out. Runs
// after every "npm install" / "npm ci" in web/ (the postinstall script).

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const modules = path.join(web, 'node_modules');
const vendor = path.join(web, 'vendor');

// [package folder, what to take, where it goes under vendor/]
const copies = [
  ['cm-chessboard', 'src', 'cm-chessboard/src'],
  ['cm-chessboard', 'assets', 'cm-chessboard/assets'],
  ['cm-chessboard', 'LICENSE', 'cm-chessboard/LICENSE'],
  ['chess.js', 'dist/esm', 'chess.js'],
  ['chess.js', 'LICENSE', 'chess.js/LICENSE'],
];

fs.rmSync(vendor, { recursive: true, force: true });
for (const [pkg, from, to] of copies) {
  const source = path.join(modules, pkg, from);
  if (!fs.existsSync(source)) {
    process.stderr.write(`vendor: ${source} is missing (run npm ci in web/)\n`);
    process.exit(1);
  }
  fs.cpSync(source, path.join(vendor, to), { recursive: true });
}
process.stdout.write(`vendor: ${copies.length} items copied to ${path.relative(process.cwd(), vendor) || '.'}\n`);
