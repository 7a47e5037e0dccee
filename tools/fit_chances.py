#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The scale of the review's winning-chances curve, fitted to Valcor's own
# scores and the results of the games they came from: every move's score in
# a match manager's PGN ("{+0.35/9 0.04s}", the mover's view) is paired with
# the game's result for that mover (1, 1/2 or 0), and the k of
#
#     expected result = 1 / (1 + e^(-k cp))
#
# that makes those results most likely is found (Newton's method on the
# log-likelihood; a draw counts half a win and half a loss). The review's
# chances on the -1..1 scale are then 2 / (1 + e^(-k cp)) - 1.
#
#   tools/fit_chances.py GAMES.pgn [--skip-plies N] [--cut CP]
#
# Scores beyond --cut (default 1000) and mate scores are left out, as are the
# first --skip-plies plies of every game (default 0; a match's openings
# already start past the book). Prints k, the number of scores and games, and
# a table of expected against observed result by score band.
import math
import re
import sys

RESULT = re.compile(r'\[Result "([^"]+)"\]')
COMMENT = re.compile(r'\{\s*([+-]?\d+\.\d+|[+-]?M\d+)/\d+[^}]*\}')


def games(text):
    """(result, [mover-view cp of each move, None for a mate]) per game."""
    for block in re.split(r'\n(?=\[Event )', text):
        m = RESULT.search(block)
        if not m or m.group(1) not in ('1-0', '0-1', '1/2-1/2'):
            continue
        body = block[block.rfind(']') + 1:]
        scores = []
        for s in COMMENT.findall(body):
            scores.append(None if 'M' in s else round(float(s) * 100))
        white_moves_first = '[FEN' not in block or re.search(r'\[FEN "[^"]* w ', block)
        yield m.group(1), scores, bool(white_moves_first)


def samples(text, skip, cut):
    pairs, count = [], 0
    for result, scores, white_first in games(text):
        count += 1
        white = {'1-0': 1.0, '0-1': 0.0, '1/2-1/2': 0.5}[result]
        for ply, cp in enumerate(scores):
            if ply < skip or cp is None or abs(cp) > cut:
                continue
            mover_white = (ply % 2 == 0) == white_first
            pairs.append((cp, white if mover_white else 1.0 - white))
    return pairs, count


def fit(pairs):
    k = 0.004
    for _ in range(50):
        grad = hess = 0.0
        for cp, y in pairs:
            p = 1.0 / (1.0 + math.exp(-k * cp))
            grad += (y - p) * cp
            hess -= p * (1 - p) * cp * cp
        step = grad / hess
        k -= step
        if abs(step) < 1e-10:
            break
    return k


def main(argv):
    if len(argv) < 2:
        sys.exit('usage: fit_chances.py GAMES.pgn [--skip-plies N] [--cut CP]')
    skip = int(argv[argv.index('--skip-plies') + 1]) if '--skip-plies' in argv else 0
    cut = int(argv[argv.index('--cut') + 1]) if '--cut' in argv else 1000
    with open(argv[1], encoding='utf-8', errors='replace') as f:
        pairs, count = samples(f.read(), skip, cut)
    k = fit(pairs)
    print(f'k = {k:.8f} from {len(pairs)} scores of {count} games')
    print('  score band      n   observed  expected')
    for lo in range(-1000, 1000, 100):
        band = [(cp, y) for cp, y in pairs if lo <= cp < lo + 100]
        if not band:
            continue
        observed = sum(y for _, y in band) / len(band)
        expected = sum(1 / (1 + math.exp(-k * cp)) for cp, _ in band) / len(band)
        print(f'  {lo:+5d}..{lo + 100:+5d} {len(band):6d}   {observed:.3f}     {expected:.3f}')


if __name__ == '__main__':
    main(sys.argv)
