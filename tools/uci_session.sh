#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A scripted UCI session with searches of every kind, for sanitizer and
# valgrind runs: identification, options, positions (good and bad), depth,
# node, time, clock, mate, restricted and infinite searches, a stalemate
# root, "isready" and "stop" during a search, "quit".
#
#   tools/uci_session.sh VALCOR
#
# Environment: SESSION_WRAPPER a command put in front of the program (e.g.
# "valgrind --error-exitcode=99"); SESSION_PAUSE seconds that the infinite
# search runs before "isready" and "stop" (default 1); SESSION_TIMEOUT
# seconds allowed for each step (default 300).
# Checks: exit status 0, nothing on standard error (where sanitizers
# report), "uciok", a "readyok" for every "isready", one well-formed
# "bestmove" per "go", "bestmove 0000" for the stalemate. Exit 1 on any
# failure.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 VALCOR" >&2
  exit 2
fi
valcor=$1
wrapper=${SESSION_WRAPPER:-}
pause=${SESSION_PAUSE:-1}
step_timeout=${SESSION_TIMEOUT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tools/session_lib.sh
source "$(dirname "$0")/session_lib.sh"

# shellcheck disable=SC2086
start_session $wrapper "$valcor"

# An unknown word is answered only once every search before it has ended.
sync_searches() {
  send "sessionsync"
  expect "info string token <sessionsync>"
}

session() {
  send uci
  expect uciok || return
  send "debug on" isready
  expect readyok || return
  send "setoption name Hash value 8" "setoption name Clear Hash" ucinewgame isready
  expect readyok || return
  send "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6" "go depth 6" \
    "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1" "go nodes 20000" \
    "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1" "go movetime 300" \
    "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1" "go depth 4" \
    "position startpos moves d2d4 d7d5 c2c4" "go wtime 2000 btime 2000 winc 20 binc 20" \
    "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1" "go depth 3"
  sync_searches || return
  send "position fen 8/8/8/8/8/8/8/8 w - - 0 1" "position startpos moves e2e4 bogus e7e5 e1e8" "go depth 3 wtime" \
    "setoption name Hash value 1" \
    "position fen 8/P6k/8/8/8/8/6p1/K7 w - - 0 1 moves a7a8n g2g1q" "go depth 5" \
    ucinewgame "position startpos" "go depth 5 searchmoves a2a3 h2h3 wtime 500"
  sync_searches || return
  send "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1" "go infinite"
  sleep "$pause"
  send isready
  expect readyok || return
  send stop
  sync_searches || return
  send "position fen 2k5/8/8/8/8/8/8/K1Q5 w - - 0 1" "go mate 2"
  sync_searches || return
  send quit
}

session || true
finish_session
# The stalemate search is the sixth.
stalemate=$(nth_bestmove 6)
[[ $stalemate == "bestmove 0000" ]] || problems+=("stalemate answered '$stalemate'")
report "uci session" "$gos searches, $bestmoves bestmove lines, clean exit" 60
