#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// A small static file server for the page: serves the repository's folder
// (the page in web/, the engine in build-wasm/) and sends "/" to "/web/".
//
//   node web/serve.mjs [--port N] [--host H]     (default 127.0.0.1:8080)
//
// Only GET and HEAD, only files inside the served folder; no server logic
// belongs to the page, any static server of the repository's folder works.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
  '.json': 'application/json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
  '.ico': 'image/x-icon',
};

export const REPOSITORY = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function answer(response, status, text) {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
  response.end(text + '\n');
}

// Starts serving root; resolves with the server and its base URL once it
// listens (port 0 picks a free port).
export function startServer({ root = REPOSITORY, port = 8080, host = '127.0.0.1' } = {}) {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') return answer(response, 405, 'method not allowed');
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch {
      return answer(response, 400, 'bad request');
    }
    if (pathname === '/') {
      response.writeHead(302, { Location: '/web/' });
      return response.end();
    }
    let file = path.resolve(base, '.' + pathname);
    if (file !== base && !file.startsWith(base + path.sep)) return answer(response, 403, 'forbidden');
    fs.stat(file, (err, stat) => {
      if (!err && stat.isDirectory()) {
        if (!pathname.endsWith('/')) {
          response.writeHead(301, { Location: pathname + '/' });
          return response.end();
        }
        file = path.join(file, 'index.html');
      }
      fs.stat(file, (err2, stat2) => {
        if (err2 || !stat2.isFile()) return answer(response, 404, 'not found: ' + pathname);
        response.writeHead(200, {
          'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
          'Content-Length': stat2.size,
          'Cache-Control': 'no-cache',
        });
        if (request.method === 'HEAD') return response.end();
        fs.createReadStream(file).pipe(response);
      });
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const address = server.address();
      resolve({ server, url: `http://${host}:${address.port}/` });
    });
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
  };
  const { url } = await startServer({ port: Number(option('--port', process.env.PORT || 8080)), host: option('--host', '127.0.0.1') });
  process.stdout.write(`serving ${REPOSITORY} at ${url} (the page: ${url}web/)\n`);
}
