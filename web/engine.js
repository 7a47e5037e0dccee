// SPDX-License-Identifier: GPL-3.0-or-later
// The page's side of the engine: a Worker running the WebAssembly engine,
// the UCI start-up, and searches one at a time. A new search first stops
// the running one and waits for its bestmove, so that no info line of an
// old search is taken for the new one.

import { parseInfo, parseOption } from './uci-info.js';

export class Engine {
  // engineBase: folder of valcor.js/valcor.wasm relative to the page (null
  // for the default). onProgress(loaded, total), onLine(direction, line).
  constructor({ engineBase = null, onProgress = () => {}, onLine = () => {} } = {}) {
    this.onProgress = onProgress;
    this.onLine = onLine;
    this.options = new Map();
    this.name = '';
    this.listeners = [];
    this.search = null;           // {onInfo, resolve} of the running search
    this.queue = Promise.resolve();
    let url = new URL('engine-worker.js', import.meta.url);
    if (engineBase) url.searchParams.set('engine', new URL(engineBase, document.baseURI).href);
    this.worker = new Worker(url);
    this.failed = new Promise((_, reject) => { this.fail = reject; });
    this.failed.catch(() => {});
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail(new Error(event.message || 'the engine worker could not start'));
    };
  }

  receive(message) {
    switch (message.type) {
      case 'progress': this.onProgress(message.loaded, message.total); break;
      case 'error': this.fail(new Error(message.message)); break;
      case 'exit': this.fail(new Error(`the engine ended (status ${message.status})`)); break;
      case 'line': this.line(message.line); break;
      default: break;
    }
  }

  line(text) {
    this.onLine('out', text);
    for (const listener of this.listeners.slice()) listener(text);
    if (!this.search) return;
    if (text.startsWith('info ')) {
      const info = parseInfo(text);
      if (info) this.search.onInfo(info);
    } else if (text.startsWith('bestmove')) {
      const words = text.split(/\s+/);
      const done = this.search;
      this.search = null;
      done.resolve({ bestmove: words[1], ponder: words[3] });
    }
  }

  send(text) {
    this.onLine('in', text);
    this.worker.postMessage({ type: 'line', line: text });
  }

  // Resolves with the first line for which test holds.
  waitFor(test) {
    return Promise.race([this.failed, new Promise((resolve) => {
      const listener = (text) => {
        if (!test(text)) return;
        this.listeners.splice(this.listeners.indexOf(listener), 1);
        resolve(text);
      };
      this.listeners.push(listener);
    })]);
  }

  // "uci" up to "uciok", then "isready" up to "readyok".
  async start() {
    const options = (text) => {
      const option = parseOption(text);
      if (option) this.options.set(option.name.toLowerCase(), option);
      if (text.startsWith('id name ')) this.name = text.slice(8);
    };
    this.listeners.push(options);
    this.send('uci');
    await this.waitFor((t) => t === 'uciok');
    this.listeners.splice(this.listeners.indexOf(options), 1);
    await this.ready();
  }

  async ready() {
    this.send('isready');
    await this.waitFor((t) => t === 'readyok');
  }

  hasOption(name) {
    return this.options.has(name.toLowerCase());
  }

  setOption(name, value) {
    this.send(`setoption name ${name}` + (value === undefined ? '' : ` value ${value}`));
  }

  // Runs one search after the running one has ended: sends the position and
  // the go command; onInfo(info) for every info line; resolves with
  // {bestmove, ponder}. before() runs just ahead of the position, in turn.
  go({ startFen, moves = [], go, onInfo = () => {}, before = null }) {
    let result = null;
    // Only the start waits its turn; the search itself runs on until the
    // next start or stop halts it.
    const started = this.queue.then(async () => {
      await this.halt();
      if (before) before();
      const position = startFen ? `position fen ${startFen}` : 'position startpos';
      this.send(moves.length ? `${position} moves ${moves.join(' ')}` : position);
      result = new Promise((resolve) => { this.search = { onInfo, resolve }; });
      this.send(go);
    });
    this.queue = started.catch(() => {});
    return started.then(() => Promise.race([this.failed, result]));
  }

  // Ends the running search, if any; resolves once its bestmove is in.
  async halt() {
    if (!this.search) return;
    const running = this.search;
    const finished = new Promise((resolve) => {
      const resolveBefore = running.resolve;
      running.resolve = (r) => { resolveBefore(r); resolve(r); };
    });
    this.send('stop');
    await Promise.race([this.failed, finished]);
  }

  // Stops whatever runs, in turn with the searches asked for.
  stop() {
    const done = this.queue.then(() => this.halt());
    this.queue = done.catch(() => {});
    return done;
  }
}
