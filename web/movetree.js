// SPDX-License-Identifier: GPL-3.0-or-later
// The game as the page keeps it: a tree of moves with variations, comments
// and annotation glyphs, and its PGN both ways. Each node keeps the FEN after
// its move, so that playing a child needs one Chess from that FEN rather than
// a replay from the start; a whole-history Chess is only built for the node
// on the board.

import { Chess, DEFAULT_POSITION, validateFen } from './vendor/chess.js/chess.js';

const UCI_MOVE = /^([a-h][1-8])([a-h][1-8])([qrbn]?)$/;
const SEVEN_TAG_ROSTER = [
  ['Event', '?'], ['Site', '?'], ['Date', '????.??.??'], ['Round', '?'],
  ['White', '?'], ['Black', '?'], ['Result', '*'],
];
// NAGs 1..6 are written as the familiar suffixes; the others as "$n".
const SUFFIXES = ['', '!', '?', '!!', '??', '!?', '?!'];
const LINE_WIDTH = 80;

// SAN as people type it ("0-0", "e8Q", "exd8q", a check mark or not) -> SAN
// chess.js reads.
function cleanSan(text) {
  const san = text.replace(/[+#]+$/, '');
  const castle = /^([O0o])-\1(-\1)?$/.exec(san);
  if (castle) return castle[2] ? 'O-O-O' : 'O-O';
  const promotion = /^([a-h](?:x[a-h])?[18])=?([QRBNqrbn])$/.exec(san);
  if (promotion) return `${promotion[1]}=${promotion[2].toUpperCase()}`;
  return san;
}

// A move in any form play() takes -> what chess.js's move() takes, or null
// when it cannot be a move at all.
function chessMove(move) {
  if (typeof move === 'string') {
    const uci = UCI_MOVE.exec(move);
    if (uci) return { from: uci[1], to: uci[2], promotion: uci[3] || undefined, uci: true };
    const san = cleanSan(move.trim());
    // chess.js reads "--" as a null move, which is no move of a game.
    return san && san !== '--' ? san : null;
  }
  if (move && typeof move.from === 'string' && typeof move.to === 'string') {
    return { from: move.from, to: move.to, promotion: move.promotion || undefined };
  }
  return null;
}

// ---------------------------------------------------------------------------
// Chess960. chess.js knows castling from e1 and e8 only, so a Chess960 tree
// keeps every position for chess.js without castling rights (node.fen) and
// the rights itself (node.rights, as Shredder-FEN letters: the files of the
// rooks that may still castle, "HAha"); castling is made here, and written
// as the king taking its own rook ("e1h1"), as an engine in Chess960 mode
// reads it.

const FILES = 'abcdefgh';

// A FEN's placement -> 64 squares (a8 first, as the FEN lists them).
function squaresOf(placement) {
  const squares = [];
  for (const ch of placement.replace(/\//g, '')) {
    if (/\d/.test(ch)) squares.push(...Array(Number(ch)).fill(null));
    else squares.push(ch);
  }
  return squares;
}

function placementOf(squares) {
  let text = '';
  for (let rank = 0; rank < 8; rank++) {
    let empty = 0;
    for (let file = 0; file < 8; file++) {
      const piece = squares[rank * 8 + file];
      if (!piece) {
        empty++;
        continue;
      }
      if (empty) text += empty;
      empty = 0;
      text += piece;
    }
    if (empty) text += empty;
    if (rank < 7) text += '/';
  }
  return text;
}

const indexOf = (square) => (8 - Number(square[1])) * 8 + FILES.indexOf(square[0]);
const squareAt = (index) => FILES[index % 8] + String(8 - Math.floor(index / 8));

// A FEN's castling field (X-FEN "KQkq" for the outermost rooks, or
// Shredder-FEN files "HAha") -> the rights as files, "HAha" or "-".
function readRights(squares, field) {
  const rights = { w: new Set(), b: new Set() };
  if (field === '-') return '-';
  for (const ch of field) {
    const color = ch === ch.toUpperCase() ? 'w' : 'b';
    const rank = color === 'w' ? 7 : 0;
    const rook = color === 'w' ? 'R' : 'r';
    const king = squares.slice(rank * 8, rank * 8 + 8).indexOf(color === 'w' ? 'K' : 'k');
    if (king < 0) throw new Error(`castling rights without the ${color === 'w' ? 'white' : 'black'} king on its first rank`);
    let file = -1;
    const lower = ch.toLowerCase();
    if (lower === 'k' || lower === 'q') {
      const step = lower === 'k' ? -1 : 1;
      for (let f = lower === 'k' ? 7 : 0; f !== king; f += step) {
        if (squares[rank * 8 + f] === rook) {
          file = f;
          break;
        }
      }
    } else if (FILES.includes(lower)) {
      file = FILES.indexOf(lower);
    }
    if (file < 0 || squares[rank * 8 + file] !== rook) throw new Error(`castling right ${ch} has no rook`);
    rights[color].add(file);
  }
  return rightsText(rights);
}

function rightsText(rights) {
  const side = (set, upper) => [...set].sort((a, b) => b - a).map((f) => (upper ? FILES[f].toUpperCase() : FILES[f]))
    .join('');
  return side(rights.w, true) + side(rights.b, false) || '-';
}

function rightsSets(text) {
  const rights = { w: new Set(), b: new Set() };
  for (const ch of text === '-' ? '' : text) {
    rights[ch === ch.toUpperCase() ? 'w' : 'b'].add(FILES.indexOf(ch.toLowerCase()));
  }
  return rights;
}

// The rights left after a move from one square to another by piece.
function rightsAfterMove(text, piece, from, to) {
  const rights = rightsSets(text);
  if (piece === 'K') rights.w.clear();
  if (piece === 'k') rights.b.clear();
  for (const square of [from, to]) {
    if (square[1] === '1') rights.w.delete(FILES.indexOf(square[0]));
    if (square[1] === '8') rights.b.delete(FILES.indexOf(square[0]));
  }
  return rightsText(rights);
}

// The castling that move names in the position of parent, as
// {king, rook, kingTo, rookTo} squares, or null when it names none: O-O and
// O-O-O, the king onto its own rook (SAN "Kxh1" or "Kh1", UCI "e1h1", or
// {from, to}).
function castlingOf(parent, move) {
  const [placement, turn] = parent.fen.split(' ');
  const squares = squaresOf(placement);
  const rank = turn === 'w' ? '1' : '8';
  const kingIndex = squares.indexOf(turn === 'w' ? 'K' : 'k');
  if (kingIndex < 0 || squareAt(kingIndex)[1] !== rank) return null;
  const king = squareAt(kingIndex);
  const rookFiles = [...rightsSets(parent.rights)[turn]];
  let rookFile = null;
  const text = typeof move === 'string' ? move.trim().replace(/[+#!?]+$/, '') : null;
  const castle = text && /^([O0o])-\1(-\1)?$/.exec(text);
  if (castle) {
    const long = Boolean(castle[2]);
    rookFile = rookFiles.find((f) => (long ? f < FILES.indexOf(king[0]) : f > FILES.indexOf(king[0]))) ?? null;
  } else {
    let from = king;
    let to = null;
    const san = text && /^Kx?([a-h][18])$/.exec(text);
    const uci = text && /^([a-h][1-8])([a-h][1-8])$/.exec(text);
    if (san) to = san[1];
    else if (uci) [from, to] = [uci[1], uci[2]];
    else if (move && typeof move.from === 'string') [from, to] = [move.from, move.to];
    if (from !== king || !to || to[1] !== rank) return null;
    if (squares[indexOf(to)] !== (turn === 'w' ? 'R' : 'r')) return null;
    rookFile = FILES.indexOf(to[0]);
    if (!rookFiles.includes(rookFile)) return null;
  }
  if (rookFile === null) return null;
  const long = rookFile < FILES.indexOf(king[0]);
  return { king, rook: FILES[rookFile] + rank, kingTo: (long ? 'c' : 'g') + rank, rookTo: (long ? 'd' : 'f') + rank,
    long, squares, turn };
}

// The node parent's castling c makes, or null when the rules forbid it:
// every square the king and the rook cross or land on empty but for those
// two, and no square of the king's from its start to its end attacked.
function castledPosition(parent, c) {
  const { squares, turn } = c;
  const them = turn === 'w' ? 'b' : 'w';
  const king = turn === 'w' ? 'K' : 'k';
  const rook = turn === 'w' ? 'R' : 'r';
  const span = (a, b) => {
    const [lo, hi] = [Math.min(indexOf(a), indexOf(b)), Math.max(indexOf(a), indexOf(b))];
    return Array.from({ length: hi - lo + 1 }, (_, k) => lo + k);
  };
  const bare = squares.slice();
  bare[indexOf(c.king)] = null;
  bare[indexOf(c.rook)] = null;
  for (const i of [...span(c.king, c.kingTo), ...span(c.rook, c.rookTo)]) if (bare[i]) return null;
  for (const i of span(c.king, c.kingTo)) {
    const trial = bare.slice();
    trial[i] = king;
    const board = new Chess(`${placementOf(trial)} ${turn} - - 0 1`, { skipValidation: true });
    if (board.isAttacked(squareAt(i), them)) return null;
  }
  const after = bare.slice();
  after[indexOf(c.kingTo)] = king;
  after[indexOf(c.rookTo)] = rook;
  const [, , , , halfmove, fullmove] = parent.fen.split(' ');
  const fen = `${placementOf(after)} ${them} - - ${Number(halfmove) + 1} ${Number(fullmove) + (turn === 'b' ? 1 : 0)}`;
  const rights = rightsSets(parent.rights);
  rights[turn].clear();
  return { fen, rights: rightsText(rights) };
}

export class MoveTree {
  // chess960: the game follows the Chess960 castling rules; its FEN may
  // give the rights as X-FEN or Shredder-FEN.
  constructor(startFen = DEFAULT_POSITION, { chess960 = false } = {}) {
    let rights = null;
    let boardFen = startFen;
    if (chess960) {
      const fields = String(startFen).trim().split(/\s+/);
      if (fields.length < 4) throw new Error('a FEN has at least four fields');
      rights = readRights(squaresOf(fields[0]), fields[2]);
      fields[2] = '-';
      boardFen = fields.join(' ');
    }
    const start = new Chess(boardFen);
    // chess.js takes a position whose side not to move is in check; no game
    // can reach it, and the engine refuses it.
    const other = start.turn() === 'w' ? 'b' : 'w';
    const king = start.findPiece({ type: 'k', color: other })[0];
    if (king && start.isAttacked(king, start.turn())) throw new Error('the side not to move is in check');
    this.chess960 = chess960;
    this.nextId = 0;
    this.nodes = new Map();
    this.root = this.makeNode(null, { fen: start.fen() });
    this.root.rights = rights;
    // The start as an engine or another program reads it: in Chess960 with
    // its castling rights.
    this.startFen = this.fullFen(this.root);
    this.current = this.root;
  }

  // node's FEN with its castling rights (those of chess.js, but in a
  // Chess960 game).
  fullFen(node = this.current) {
    if (!this.chess960) return node.fen;
    const fields = node.fen.split(' ');
    fields[2] = node.rights;
    return fields.join(' ');
  }

  makeNode(parent, fields) {
    const node = {
      id: this.nextId++, parent, children: [], fen: fields.fen,
      san: fields.san ?? null, uci: fields.uci ?? null,
      ply: parent ? parent.ply + 1 : 0,
      moveNumber: fields.moveNumber ?? null, color: fields.color ?? null,
      comment: '', startComment: '', nags: [],
      // What the comment's commands said: "[%clk 0:02:59.9]" as clock
      // (seconds left to the mover), "[%eval -1.25]" as evaluation (white's
      // view, {cp} or {mate}); every command, read or not, in commands, so
      // that a PGN written out says them again.
      commands: [], clock: null, evaluation: null,
    };
    this.nodes.set(node.id, node);
    return node;
  }

  // The child of parent that move makes (an existing one when that move was
  // played before), or null for an illegal move. current stays. A reader
  // going down a line passes its board (at parent, moved on by a legal
  // move), which spares a board built from the FEN for every move.
  child(parent, move, board = new Chess(parent.fen)) {
    if (this.chess960) {
      const castling = castlingOf(parent, move);
      if (castling) return this.castle(parent, castling, board);
    }
    const wanted = chessMove(move);
    if (!wanted) return null;
    const color = board.turn();
    const moveNumber = board.moveNumber();
    let made;
    try {
      made = board.move(wanted);
    } catch {
      return null;
    }
    // chess.js lets an object's promotion piece ride along on any move; a
    // UCI string with one names a different move.
    if (wanted.uci && wanted.promotion && !made.promotion) {
      board.undo();
      return null;
    }
    const known = parent.children.find((c) => c.uci === made.lan);
    if (known) return known;
    const node = this.makeNode(parent, {
      fen: made.after, san: made.san, uci: made.lan, moveNumber, color,
    });
    if (this.chess960) {
      const piece = color === 'w' ? made.piece.toUpperCase() : made.piece;
      node.rights = rightsAfterMove(parent.rights, piece, made.from, made.to);
    }
    parent.children.push(node);
    return node;
  }

  // A Chess960 castling from parent, or null when it is not legal; board
  // (at parent) is moved on with it.
  castle(parent, castling, board) {
    const made = castledPosition(parent, castling);
    if (!made) return null;
    const uci = castling.king + castling.rook;
    board.load(made.fen);
    const known = parent.children.find((c) => c.uci === uci);
    if (known) return known;
    const check = board.isCheckmate() ? '#' : board.inCheck() ? '+' : '';
    const [, turn, , , , fullmove] = parent.fen.split(' ');
    const node = this.makeNode(parent, {
      fen: made.fen, san: (castling.long ? 'O-O-O' : 'O-O') + check, uci, moveNumber: Number(fullmove), color: turn,
    });
    node.rights = made.rights;
    node.castle = true;
    parent.children.push(node);
    return node;
  }

  play(move) {
    const node = this.child(this.current, move);
    if (node) this.current = node;
    return node;
  }

  owns(node) {
    return Boolean(node) && this.nodes.get(node.id) === node;
  }

  goTo(node) {
    if (!this.owns(node)) throw new Error('not a node of this tree');
    const moved = node !== this.current;
    this.current = node;
    return moved;
  }

  back() {
    if (!this.current.parent) return false;
    this.current = this.current.parent;
    return true;
  }

  forward() {
    if (!this.current.children.length) return false;
    this.current = this.current.children[0];
    return true;
  }

  toStart() {
    return this.goTo(this.root);
  }

  toEnd() {
    let moved = false;
    while (this.forward()) moved = true;
    return moved;
  }

  nodeById(id) {
    return this.nodes.get(id) ?? null;
  }

  path(node = this.current) {
    const nodes = [];
    for (let n = node; n.parent; n = n.parent) nodes.push(n);
    return nodes.reverse();
  }

  uciMoves(node = this.current) {
    return this.path(node).map((n) => n.uci);
  }

  // A Chess960 castling is set up from its FEN: the history before it is
  // gone, which no repetition needs (castling cannot be undone).
  chess(node = this.current) {
    const board = new Chess(this.root.fen);
    for (const n of this.path(node)) {
      if (n.castle) board.load(n.fen);
      else board.move({ from: n.uci.slice(0, 2), to: n.uci.slice(2, 4), promotion: n.uci[4] });
    }
    return board;
  }

  mainline() {
    const nodes = [];
    for (let n = this.root.children[0]; n; n = n.children[0]) nodes.push(n);
    return nodes;
  }

  // The main line's evaluations from its comments, one a position as the
  // review's scores are laid out: [0] the start (always null), [i] the
  // position after the i-th move; null where the game gave none.
  mainlineEvals() {
    return [null, ...this.mainline().map((n) => n.evaluation)];
  }

  isMainline(node) {
    for (let n = node; n.parent; n = n.parent) {
      if (n.parent.children[0] !== n) return false;
    }
    return true;
  }

  remove(node) {
    if (!this.owns(node) || !node.parent) return false;
    const siblings = node.parent.children;
    siblings.splice(siblings.indexOf(node), 1);
    let holdsCurrent = false;
    const drop = [node];
    while (drop.length) {
      const n = drop.pop();
      if (n === this.current) holdsCurrent = true;
      this.nodes.delete(n.id);
      drop.push(...n.children);
    }
    if (holdsCurrent) this.current = node.parent;
    return true;
  }

  promote(node) {
    if (!this.owns(node)) return false;
    for (let n = node; n.parent; n = n.parent) {
      const siblings = n.parent.children;
      const i = siblings.indexOf(n);
      if (i > 0) {
        [siblings[0], siblings[i]] = [siblings[i], siblings[0]];
        return true;
      }
    }
    return false;
  }

  indexPath(node = this.current) {
    return this.path(node).map((n) => n.parent.children.indexOf(n));
  }

  nodeAtIndexPath(indices) {
    let node = this.root;
    for (const i of indices) {
      const next = node.children[i];
      if (!next) break;
      node = next;
    }
    return node;
  }
}

// One move's tokens; returns whether the move after it needs its number
// again (a black move after a comment).
function pushMove(tokens, node, numberDue) {
  if (node.startComment) tokens.push({ kind: 'comment', text: node.startComment, node, start: true });
  if (node.color === 'w') {
    tokens.push({ kind: 'number', text: `${node.moveNumber}.` });
  } else if (numberDue || node.startComment) {
    tokens.push({ kind: 'number', text: `${node.moveNumber}...` });
  }
  let suffix = '';
  const others = [];
  for (const nag of node.nags) {
    if (!suffix && nag >= 1 && nag < SUFFIXES.length) suffix = SUFFIXES[nag];
    else others.push(nag);
  }
  tokens.push({ kind: 'move', node, text: node.san + suffix });
  for (const nag of others) tokens.push({ kind: 'nag', text: `$${nag}`, nag });
  const commands = node.commands.map(({ name, value }) => `[%${name} ${value.replace(/[\]}]/g, '')}]`).join(' ');
  const text = [commands, node.comment].filter(Boolean).join(' ');
  if (text) tokens.push({ kind: 'comment', text, node, start: false, commands, remark: node.comment });
  return Boolean(text);
}

export function movetextTokens(tree) {
  const tokens = [];
  if (tree.root.comment) tokens.push({ kind: 'comment', text: tree.root.comment, node: tree.root, start: false });
  const line = (from, depth, firstNumberDue) => {
    let numberDue = firstNumberDue;
    for (let parent = from; parent.children.length; parent = parent.children[0]) {
      const [next, ...alternatives] = parent.children;
      numberDue = pushMove(tokens, next, numberDue);
      // The alternatives to next come after it (and its comment), before
      // the line goes on.
      for (const alt of alternatives) {
        tokens.push({ kind: 'open', depth: depth + 1 });
        line(alt, depth + 1, pushMove(tokens, alt, true));
        tokens.push({ kind: 'close', depth: depth + 1 });
        numberDue = true;
      }
    }
  };
  line(tree.root, 0, true);
  return tokens;
}

// A tag pair holds one line.
function tagValue(value) {
  return String(value).replace(/\s+/g, ' ').replace(/\\/g, '\\\\').replace(/"/g, '\\"');
}

// Words joined by spaces and broken into lines of at most LINE_WIDTH
// characters; a word longer than that gets a line of its own.
function wrap(words) {
  const lines = [];
  let line = '';
  for (const word of words) {
    if (line && line.length + 1 + word.length > LINE_WIDTH) {
      lines.push(line);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(line);
  return lines.join('\n');
}

export function treeToPgn(tree, { headers = {}, result = '*' } = {}) {
  const tags = [];
  for (const [name, fallback] of SEVEN_TAG_ROSTER) {
    const given = name === 'Result' ? result : headers[name];
    tags.push([name, given ?? fallback]);
  }
  const roster = new Set(SEVEN_TAG_ROSTER.map(([name]) => name));
  for (const [name, value] of Object.entries(headers)) {
    if (roster.has(name) || name === 'SetUp' || name === 'FEN' || value == null) continue;
    if (!TAG_NAME.test(name)) continue;
    tags.push([name, value]);
  }
  // The start position is the tree's, whatever the headers say.
  if (tree.chess960 && !headers.Variant) tags.push(['Variant', 'Chess960']);
  if (tree.startFen !== DEFAULT_POSITION) tags.push(['SetUp', '1'], ['FEN', tree.startFen]);

  // A "(" and a move number stay with the word after them, a ")" with the
  // word before, so that the wrap never leaves them alone at a line's end.
  const words = [];
  let prefix = '';
  const add = (word) => {
    words.push(prefix + word);
    prefix = '';
  };
  for (const token of movetextTokens(tree)) {
    if (token.kind === 'open') {
      prefix += '(';
    } else if (token.kind === 'close') {
      words[words.length - 1] += ')';
    } else if (token.kind === 'number') {
      prefix += `${token.text} `;
    } else if (token.kind === 'comment') {
      // A '}' would end the comment early; the wrap may break a comment
      // between its words, which readers take as a space.
      // A command stays whole on one line.
      const commands = token.commands ? token.commands.match(/\[%[^\]]*\]/g) || [] : [];
      const rest = token.commands !== undefined ? token.remark : token.text;
      const parts = [...commands, ...rest.split(/\s+/)].map((p) => p.replace(/}/g, '')).filter(Boolean);
      if (!parts.length) continue;
      parts[0] = `{${parts[0]}`;
      parts[parts.length - 1] += '}';
      parts.forEach(add);
    } else {
      add(token.text);
    }
  }
  add(result);
  const tagLines = tags.map(([name, value]) => `[${name} "${tagValue(value)}"]`);
  return `${tagLines.join('\n')}\n\n${wrap(words)}\n`;
}

const RESULTS = new Set(['1-0', '0-1', '1/2-1/2', '*']);
const TAG_NAME = /^[A-Za-z0-9_+#=:-]+$/;
const TAG_PAIR = /^\[\s*([A-Za-z0-9_+#=:-]+)\s*"((?:[^"\\\n]|\\.)*)"\s*\]/;

// The PGN's tokens, one at a time, so that a second game after the first
// is never read (nor its faults reported).
function* pgnTokens(text) {
  let i = 0;
  let lineStart = true;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '\n') {
      i++;
      lineStart = true;
      continue;
    }
    if (/\s/.test(ch)) {
      i++;
      continue;
    }
    const atLineStart = lineStart;
    lineStart = false;
    if (ch === '%' && atLineStart) {
      // An escape line: for other programs' use, not part of the game.
      const end = text.indexOf('\n', i);
      i = end < 0 ? text.length : end;
    } else if (ch === '[') {
      const m = TAG_PAIR.exec(text.slice(i, i + 100000));
      if (!m) {
        const end = text.indexOf('\n', i);
        throw new Error(`bad tag pair: ${text.slice(i, end < 0 ? undefined : end).trim()}`);
      }
      yield { kind: 'tag', name: m[1], value: m[2].replace(/\\(.)/g, '$1') };
      i += m[0].length;
    } else if (ch === '{') {
      const end = text.indexOf('}', i + 1);
      if (end < 0) throw new Error('unclosed comment');
      yield { kind: 'comment', text: text.slice(i + 1, end) };
      i = end + 1;
    } else if (ch === ';') {
      const end = text.indexOf('\n', i);
      yield { kind: 'comment', text: text.slice(i + 1, end < 0 ? undefined : end) };
      i = end < 0 ? text.length : end;
    } else if (ch === '(' || ch === ')') {
      yield { kind: ch };
      i++;
    } else if (ch === '$') {
      const m = /^\$(\d+)/.exec(text.slice(i, i + 12));
      if (!m) throw new Error('"$" without a number');
      yield { kind: 'nag', nag: Number(m[1]) };
      i += m[0].length;
    } else {
      const m = /^[^\s(){}[\];$]+/.exec(text.slice(i, i + 200));
      i += m[0].length;
      yield* wordTokens(m[0]);
    }
  }
}

// A word of the movetext: a result, a move number (perhaps with its move
// glued on: "12.Nf3"), a move with its suffix, or a suffix on its own.
function* wordTokens(word) {
  if (RESULTS.has(word)) {
    yield { kind: 'result', result: word };
    return;
  }
  if (/^\.+$/.test(word)) return;
  const number = /^(\d+)(\.*)(.*)$/.exec(word);
  if (number && !/^[0O]-[0O]/.test(word)) {
    yield { kind: 'number', number: Number(number[1]) };
    if (number[3]) yield* wordTokens(number[3]);
    return;
  }
  const m = /^(.*?)([!?]*)$/.exec(word);
  if (m[1]) yield { kind: 'move', san: m[1] };
  if (m[2]) {
    const nag = SUFFIXES.indexOf(m[2]);
    if (nag > 0) yield { kind: 'nag', nag };
  }
}

// A comment's commands ("[%clk 1:02:03.4]", "[%eval 0.25,18]", "[%csl
// Ga4]") taken out of its text into node; returns the text left.
const COMMAND = /\[%(\w+)\s+([^\]]*?)\s*\]/g;
function readCommands(text, node) {
  const rest = text.replace(COMMAND, (whole, name, value) => {
    node.commands.push({ name, value });
    if (name === 'clk') node.clock = clockSeconds(value) ?? node.clock;
    else if (name === 'eval') node.evaluation = evaluation(value) ?? node.evaluation;
    return ' ';
  });
  return rest.replace(/\s+/g, ' ').trim();
}

// "1:02:03.4", "2:59" -> seconds, or null.
export function clockSeconds(text) {
  const m = /^(?:(\d+):)?(\d+):(\d+(?:\.\d+)?)$/.exec(text.trim());
  if (!m) return null;
  return Number(m[1] || 0) * 3600 + Number(m[2]) * 60 + Number(m[3]);
}

// "0.25", "-1.3,21" (pawns, white's view; a depth may follow), "#3", "#-2"
// -> {cp} or {mate}, or null.
export function evaluation(text) {
  const m = /^(#)?([+-]?\d+(?:\.\d+)?)(?:,\d+)?$/.exec(text.trim());
  if (!m) return null;
  const value = Number(m[2]);
  if (m[1]) return Number.isInteger(value) ? { mate: value } : null;
  return { cp: Math.round(value * 100) };
}

// How a NAG is shown: the glyphs of the common ones; others as "$n".
const NAG_GLYPHS = {
  1: '!', 2: '?', 3: '!!', 4: '??', 5: '!?', 6: '?!', 7: '□', 10: '=', 13: '∞', 14: '⩲', 15: '⩱',
  16: '±', 17: '∓', 18: '+−', 19: '−+', 20: '+−', 21: '−+', 22: '⨀', 23: '⨀', 32: '⟳', 33: '⟳',
  36: '→', 37: '→', 40: '↑', 41: '↑', 132: '⇆', 133: '⇆', 138: '⊕', 139: '⊕', 140: '∆', 142: '⌓',
  145: 'RR', 146: 'N',
};
const NAG_NAMES = {
  7: 'only move', 10: 'equal position', 13: 'unclear position', 14: 'white is slightly better',
  15: 'black is slightly better', 16: 'white is better', 17: 'black is better', 18: 'white is winning',
  19: 'black is winning', 20: 'white is crushing', 21: 'black is crushing', 22: 'zugzwang', 23: 'zugzwang',
  32: 'development advantage', 33: 'development advantage', 36: 'initiative', 37: 'initiative',
  40: 'attack', 41: 'attack', 132: 'counterplay', 133: 'counterplay', 138: 'time trouble',
  139: 'time trouble', 140: 'with the idea', 142: 'better is', 145: 'editorial comment', 146: 'novelty',
};
export function nagGlyph(nag) {
  return { glyph: NAG_GLYPHS[nag] || `$${nag}`, name: NAG_NAMES[nag] || `annotation ${nag}` };
}

function addComment(text, to) {
  return to ? `${to} ${text}` : text;
}

export function parsePgn(text) {
  const source = String(text ?? '').replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
  if (validateFen(source.trim()).ok) throw new Error('this is a FEN, not a PGN');
  const headers = {};
  let result = null;
  let tree = null;
  let tagCount = 0;
  let moveCount = 0;
  // One line of play per open variation: the node its next move is played
  // from, its last move (null before the first), and a comment waiting for
  // the next move (one at the start of the line or after a variation).
  const lines = [];
  let fileNumber = null;

  // A comment after a line's last variation with no move to go before
  // stays with the line's last move.
  const settle = (line) => {
    if (line.waiting && line.last) line.last.comment = addComment(line.waiting, line.last.comment);
  };
  const start = () => {
    // Chess960 by its Variant tag, or by a FEN whose castling rights name
    // rook files.
    const castling = (headers.FEN || '').trim().split(/\s+/)[2] || '';
    const chess960 = /960|fischer ?random/i.test(headers.Variant || '') || /[A-Ha-h]/.test(castling);
    tree = new MoveTree(headers.FEN || DEFAULT_POSITION, { chess960 });
    lines.push({ from: tree.root, last: null, waiting: '' });
  };

  for (const token of pgnTokens(source)) {
    if (token.kind === 'tag') {
      // Tags after the movetext belong to the next game.
      if (tree) break;
      headers[token.name] = token.value;
      tagCount++;
      continue;
    }
    if (!tree) start();
    const line = lines[lines.length - 1];
    if (token.kind === 'result') {
      // A result inside a variation says nothing about the game.
      if (lines.length === 1) {
        result = token.result;
        break;
      }
    } else if (token.kind === 'number') {
      fileNumber = token.number;
    } else if (token.kind === 'move') {
      line.board ??= new Chess(line.from.fen);
      const node = tree.child(line.from, token.san, line.board);
      if (!node) {
        const n = fileNumber ?? line.board.moveNumber();
        throw new Error(`move ${n}${line.board.turn() === 'w' ? '.' : '...'} ${token.san} is not legal`);
      }
      if (line.waiting) node.startComment = addComment(line.waiting, node.startComment);
      line.waiting = '';
      line.last = node;
      line.from = node;
      line.afterVariation = false;
      fileNumber = null;
      moveCount++;
    } else if (token.kind === 'nag') {
      if (line.last && !line.afterVariation) line.last.nags.push(token.nag);
    } else if (token.kind === 'comment') {
      let comment = token.text.replace(/\s+/g, ' ').trim();
      if (!comment) continue;
      if (line.last && !line.afterVariation) {
        comment = readCommands(comment, line.last);
        if (comment) line.last.comment = addComment(comment, line.last.comment);
      } else {
        line.waiting = addComment(comment, line.waiting);
      }
    } else if (token.kind === '(') {
      if (!line.last) throw new Error('variation before any move');
      // The variation replaces the line's last move.
      lines.push({ from: line.last.parent, last: null, waiting: '' });
      fileNumber = null;
    } else if (token.kind === ')') {
      if (lines.length === 1) throw new Error('")" without its "("');
      settle(lines.pop());
      lines[lines.length - 1].afterVariation = true;
      fileNumber = null;
    }
  }
  if (lines.length > 1) throw new Error('unclosed variation');
  if (lines.length) settle(lines[0]);
  // A game without moves keeps its comment on the root ("{White resigns} 0-1").
  if (lines.length && !lines[0].last && lines[0].waiting) tree.root.comment = lines[0].waiting;
  if (!tagCount && !moveCount && !result) throw new Error('no moves or tags found');
  if (!tree) start();
  tree.toEnd();
  if (!result) result = RESULTS.has(headers.Result) ? headers.Result : '*';
  return { tree, headers, result };
}
