#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks `valcor perft` against the published counts of an EPD suite.
#
#   tests/scripts/perft_suite.sh VALCOR EPD [MAX_NODES]
#
# EPD lines read `FEN ;D1 n ;D2 n ...`. Every depth whose published count is
# at most MAX_NODES is run; "all" runs every depth. The default, 100000000,
# takes 954 of the 974 depths of tests/data/perft_suite.epd (about 10^9
# leaves, a minute on two cores with a release build); "all" adds the 20
# deepest (5.4 * 10^9 leaves). Besides the total, the per-move lines must add
# up to it and their number must equal the position's depth-1 count.
#
# Environment: PERFT_JOBS parallel runs (default: number of cores);
# PERFT_WRAPPER a command put in front of the program (e.g. "valgrind -q").
# Prints one line per mismatch and a summary; exit 1 on any mismatch, 2 on
# bad usage.
set -euo pipefail
set -f  # FEN words are passed unquoted and must not glob

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 VALCOR EPD [MAX_NODES]" >&2
  exit 2
fi
valcor=$1
epd=$2
max_nodes=${3:-100000000}
[[ $max_nodes == all ]] && max_nodes=999999999999999
jobs=${PERFT_JOBS:-$(nproc)}
wrapper=${PERFT_WRAPPER:-}
if [[ ! -x $valcor ]]; then echo "$0: $valcor is not executable" >&2; exit 2; fi
if [[ ! -r $epd ]]; then echo "$0: cannot read $epd" >&2; exit 2; fi
if ! [[ $max_nodes =~ ^[0-9]+$ ]]; then echo "$0: MAX_NODES must be a number" >&2; exit 2; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: position number, depth, published count, depth-1 count, FEN.
check_one() {
  local index=$1 depth=$2 expected=$3 roots=$4
  shift 4
  local fen="$*" out rc=0
  # shellcheck disable=SC2086
  out=$($wrapper "$valcor" perft "$depth" $fen 2>&1) || rc=$?
  local total moves sum
  total=$(sed -n 's/^Nodes searched: \([0-9][0-9]*\)$/\1/p' <<<"$out")
  moves=$(grep -cE '^[a-h][1-8][a-h][1-8][nbrq]?: [0-9]+$' <<<"$out" || true)
  sum=$(sed -nE 's/^[a-h][1-8][a-h][1-8][nbrq]?: ([0-9]+)$/\1/p' <<<"$out" | awk '{s += $1} END {print s + 0}')
  local problem=""
  if [[ $rc -ne 0 ]]; then
    problem="exit status $rc"
  elif [[ -z $total ]]; then
    problem="no 'Nodes searched' line"
  elif [[ $total != "$expected" ]]; then
    problem="expected $expected, got $total"
  elif [[ $sum != "$total" ]]; then
    problem="move lines add up to $sum, total says $total"
  elif [[ -n $roots && $moves != "$roots" ]]; then
    problem="$moves move lines, $roots legal moves"
  fi
  if [[ -n $problem ]]; then
    printf 'MISMATCH position %s depth %s: %s: %s\n' "$index" "$depth" "$problem" "$fen" >"$work/fail.$index.$depth"
    if [[ $rc -ne 0 ]]; then head -c 2000 <<<"$out" >>"$work/fail.$index.$depth"; echo >>"$work/fail.$index.$depth"; fi
  fi
  echo "$expected" >"$work/done.$index.$depth"
}

start=$(date +%s.%N)
index=0
running=0
positions=0
while IFS= read -r line || [[ -n $line ]]; do
  line=${line%$'\r'}
  [[ -z ${line// /} || $line == \#* ]] && continue
  index=$((index + 1))
  positions=$((positions + 1))
  fen=${line%%;*}
  fen=$(echo $fen)  # squeeze blanks
  rest=${line#*;}
  roots=""
  IFS=';' read -ra fields <<<"$rest"
  for field in "${fields[@]}"; do
    read -r tag count _ <<<"$field" || true
    [[ $tag =~ ^D([0-9]+)$ ]] || continue
    depth=${BASH_REMATCH[1]}
    [[ $depth == 1 ]] && roots=$count
    [[ $count -le $max_nodes ]] || continue
    check_one "$index" "$depth" "$count" "$roots" $fen &
    running=$((running + 1))
    if [[ $running -ge $jobs ]]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
done <"$epd"
wait

depths=$(find "$work" -name 'done.*' | wc -l)
nodes=$(find "$work" -name 'done.*' -exec cat {} + | awk '{s += $1} END {print s + 0}')
failures=$(find "$work" -name 'fail.*' | wc -l)
if [[ $failures -gt 0 ]]; then
  find "$work" -name 'fail.*' -print0 | sort -zV | xargs -0 cat
fi
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
echo "perft suite: $positions positions, $depths depths up to $max_nodes nodes, $nodes leaves, $failures mismatches, $seconds s"
if [[ $positions -eq 0 || $depths -eq 0 ]]; then
  echo "perft suite: nothing was checked" >&2
  exit 1
fi
[[ $failures -eq 0 ]]
