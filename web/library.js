// SPDX-License-Identifier: GPL-3.0-or-later
// The player's games, kept in the browser (IndexedDB): every game played
// here and every game imported, each with what the list shows of it
// (players, result, date, opening). A game imported again is not kept twice.

const DB_NAME = 'valcor';
const STORE = 'games';

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

export class Library {
  constructor(db) {
    this.db = db;
  }

  // The library, or null where the browser keeps nothing (private modes,
  // storage switched off): the page works without it.
  static async open(name = DB_NAME) {
    if (typeof indexedDB === 'undefined') return null;
    try {
      const open = indexedDB.open(name, 1);
      open.onupgradeneeded = () => {
        const store = open.result.createObjectStore(STORE, { keyPath: 'id', autoIncrement: true });
        store.createIndex('pgn', 'pgn', { unique: false });
      };
      return new Library(await request(open));
    } catch {
      return null;
    }
  }

  store(mode = 'readonly') {
    return this.db.transaction(STORE, mode).objectStore(STORE);
  }

  // Keeps a game ({pgn, white, black, result, date, event, opening,
  // source}); returns its id, that of the same game kept before when there
  // is one.
  async add(game) {
    const same = await request(this.store().index('pgn').getKey(game.pgn));
    if (same !== undefined) return same;
    return request(this.store('readwrite').add({ ...game, added: Date.now() }));
  }

  // Every game, the latest kept first.
  async list() {
    const games = await request(this.store().getAll());
    return games.sort((a, b) => b.added - a.added || b.id - a.id);
  }

  get(id) {
    return request(this.store().get(id));
  }

  remove(id) {
    return request(this.store('readwrite').delete(id));
  }

  // Every game as one PGN file, the oldest first.
  async exportPgn() {
    const games = await this.list();
    return games.reverse().map((g) => g.pgn.trimEnd()).join('\n\n') + (games.length ? '\n' : '');
  }
}
