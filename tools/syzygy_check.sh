#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A program's answers in positions the tables of TABLES decide: the four
# Syzygy options of "uci", the tables found, and for each position the
# root's table line, the last info line (without time and speed) and
# bestmove. Two builds that read the tables alike print the same text.
#
#   tools/syzygy_check.sh ENGINE TABLES [ENGINE_PATH]
#
# ENGINE_PATH is TABLES as the program names it (a Windows program under
# wine: `winepath -w TABLES`); default TABLES.
set -euo pipefail

engine=$1
tables=$2
engine_path=${3:-$tables}

# Wins, a draw, a loss, a hanging rook, a pawn ending, the fifty-move rule
# near, and five pieces whose captures lead into the tables.
positions=(
  "8/8/8/8/8/8/1Q6/K6k w - - 0 1"
  "8/8/8/8/8/1k6/8/KQ6 b - - 0 1"
  "8/8/3k4/8/3r4/8/3R4/3K4 w - - 0 1"
  "8/8/3k4/3r4/8/8/3R4/4K3 w - - 0 1"
  "8/8/8/8/8/8/4P3/4K2k w - - 0 1"
  "8/8/8/8/8/8/7R/1k1K4 w - - 90 1"
  "8/8/3k4/3r4/8/8/3R4/3QK3 w - - 0 1"
)

# Each command after its answer, so that no search is cut short.
coproc ENGINE { "$engine" 2>&1; }
send() { printf '%s\n' "$1" >&"${ENGINE[1]}"; }
# Prints the lines up to the one that starts with $1, that line too.
until_line() {
  local line
  while IFS= read -r -t 120 line <&"${ENGINE[0]}"; do
    line=${line%$'\r'}
    printf '%s\n' "$line"
    [[ $line == "$1"* ]] && return 0
  done
  echo "syzygy_check: no '$1' from $engine" >&2
  return 1
}

transcript=$(mktemp)
trap 'rm -f "$transcript"' EXIT
{
  send uci
  until_line uciok
  send "setoption name SyzygyPath value $engine_path"
  for fen in "${positions[@]}"; do
    send ucinewgame
    send "position fen $fen"
    send "go depth 7"
    until_line bestmove
  done
  send quit
} >"$transcript"
wait "$ENGINE_PID" 2>/dev/null || true
awk '
  /^option name Syzygy/ { print; next }
  /^info string Syzygy/ { print; next }
  /^info depth/ { gsub(/ (time|nps) [0-9]+/, ""); last = $0; next }
  /^bestmove/ { print last; print; last = ""; next }' "$transcript"
