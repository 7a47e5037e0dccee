#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A UCI session with several search threads, for the ThreadSanitizer build
# (cmake -DVALCOR_TSAN=ON): searches of every kind with Threads 4, the
# thread count changed between searches, "isready" and "stop" during an
# infinite search, "ponderhit" during a ponder search, and "quit" while
# every thread is searching.
#
#   .ci/tsan_session.sh VALCOR [THREADS]
#
# THREADS defaults to 4. Environment: SESSION_TIMEOUT seconds allowed for
# each step (default 300). Checks: exit status 0, nothing on standard error
# (where ThreadSanitizer reports), "uciok", a "readyok" for every
# "isready", one well-formed "bestmove" per "go". Exit 1 on any failure.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 VALCOR [THREADS]" >&2
  exit 2
fi
valcor=$1
threads=${2:-4}
step_timeout=${SESSION_TIMEOUT:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tools/session_lib.sh
source "$(dirname "$0")/../tools/session_lib.sh"

# A report stops the program at once with its own status.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 exitcode=66 second_deadlock_stack=1}

start_session "$valcor"

session() {
  send uci
  expect uciok || return
  send "setoption name Threads value $threads" "setoption name Hash value 16" isready
  expect readyok || return
  send ucinewgame "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6" "go depth 9"
  expect bestmove || return
  send "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1" "go nodes 300000"
  expect bestmove || return
  send "position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1" "go movetime 500"
  expect bestmove || return
  send "position startpos moves d2d4 d7d5 c2c4" "go wtime 3000 btime 3000 winc 50 binc 50"
  expect bestmove || return
  # Answered while every thread searches.
  send "position startpos" "go infinite"
  sleep 1
  send isready
  expect readyok || return
  send stop
  expect bestmove || return
  send "position startpos moves e2e4 c7c5" "go ponder wtime 4000 btime 4000"
  sleep 0.5
  send ponderhit
  expect bestmove || return
  # Fewer threads and more again between searches.
  send "setoption name Threads value 2" "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1" "go depth 8"
  expect bestmove || return
  send "setoption name Threads value $threads" "setoption name Clear Hash" \
    "position fen 2k5/8/8/8/8/8/8/K1Q5 w - - 0 1" "go mate 2"
  expect bestmove || return
  send "position startpos" "go depth 8 searchmoves a2a3 h2h3"
  expect bestmove || return
  send "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1" "go depth 5"
  expect bestmove || return
  # The program ends with every thread in the middle of a search.
  send "position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4" "go infinite"
  sleep 1
  send quit
  expect bestmove || return
}

session || true
finish_session
# The searchmoves search may play nothing else; the stalemate plays nothing.
restricted=$(nth_bestmove 9)
[[ $restricted == "bestmove a2a3" || $restricted == "bestmove h2h3" ]] ||
  problems+=("restricted search answered '$restricted'")
stalemate=$(nth_bestmove 10)
[[ $stalemate == "bestmove 0000" ]] || problems+=("stalemate answered '$stalemate'")
report "tsan session" "$threads threads, $gos searches, $bestmoves bestmove lines, clean exit" 80
