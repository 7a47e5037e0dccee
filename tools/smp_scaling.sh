#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How the search scales with threads: for each thread count, `valcor bench
# DEPTH THREADS` over the bench positions, then the nodes per second and
# the time to finish the fixed depth, each against one thread.
#
#   tools/smp_scaling.sh VALCOR [DEPTH] [THREADS...]
#
# DEPTH defaults to 11, the thread counts to 1 2 4 8 (1 is always run
# first, as the reference). RUNS=n repeats every bench n times and takes
# each position's median time and the median speed (default 1).
#
# Columns: nodes per second over the whole bench and its ratio to one
# thread; the total time to depth and its ratio; the median over the
# positions of each position's time-to-depth ratio (one thread's time over
# this count's), over all positions and over those that take one thread at
# least 100 ms (below that the millisecond clock and the start of the
# threads weigh too much).
#
# The figures depend on what else the machine runs: measure on a quiet one.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 VALCOR [DEPTH] [THREADS...]" >&2
  exit 2
fi
valcor=$1
depth=${2:-11}
shift $(($# >= 2 ? 2 : 1))
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(1 2 4 8)
runs=${RUNS:-1}
if [[ ! -x $valcor ]]; then echo "$0: $valcor is not executable" >&2; exit 2; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Bench at one thread count; writes per-position times ("index ms") to
# $work/times.THREADS.RUN and the speed to $work/nps.THREADS.RUN.
bench() {
  local threads=$1 run=$2 out
  out=$("$valcor" bench "$depth" "$threads" 2>&1) || {
    echo "$0: '$valcor bench $depth $threads' failed:" >&2
    tail -n 20 <<<"$out" >&2
    exit 1
  }
  awk '$1 == "position" { split($2, p, "/"); for (i = 1; i < NF; ++i) if ($i == "time") print p[1] + 0, $(i + 1) }' \
    <<<"$out" >"$work/times.$threads.$run"
  sed -n 's/^\([0-9][0-9]*\) nodes \([0-9][0-9]*\) nps$/\2/p' <<<"$out" | tail -n 1 >"$work/nps.$threads.$run"
  [[ -s $work/times.$threads.$run && -s $work/nps.$threads.$run ]] || {
    echo "$0: unexpected bench output from $valcor" >&2
    exit 1
  }
}

# Median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Per-position median time over the runs: "index ms" lines.
position_times() {
  local threads=$1
  cat "$work"/times."$threads".* | sort -k1,1n -k2,2g |
    awk '{ t[$1] = t[$1] " " $2; n[$1]++ }
         END { for (i in t) { c = split(substr(t[i], 2), v, " "); m = (c % 2) ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2; print i, m } }' |
    sort -k1,1n
}

all=(1)
for t in "${counts[@]}"; do [[ $t == 1 ]] || all+=("$t"); done
for ((run = 1; run <= runs; ++run)); do
  for t in "${all[@]}"; do bench "$t" "$run"; done
done

position_times 1 >"$work/base"
base_nps=$(cat "$work"/nps.1.* | median)
base_total=$(awk '{ s += $2 } END { print s }' "$work/base")
positions=$(wc -l <"$work/base")
echo "smp scaling: $valcor, bench depth $depth, $positions positions, $runs run(s) per count"
printf '%7s %12s %7s %11s %7s %13s %13s\n' threads nps speed-up "time (ms)" speed-up "median all" "median >=100ms"
for t in "${all[@]}"; do
  position_times "$t" >"$work/this"
  nps=$(cat "$work"/nps."$t".* | median)
  total=$(awk '{ s += $2 } END { print s }' "$work/this")
  # Each position's speed-up; a time of 0 ms counts as 1 ms.
  join "$work/base" "$work/this" >"$work/pairs"
  med_all=$(awk '{ a = $2 > 0 ? $2 : 1; b = $3 > 0 ? $3 : 1; print a / b }' "$work/pairs" | median)
  med_long=$(awk '$2 >= 100 { b = $3 > 0 ? $3 : 1; print $2 / b }' "$work/pairs" | median)
  long=$(awk '$2 >= 100' "$work/pairs" | wc -l)
  printf '%7d %12d %7.2f %11d %7.2f %13.2f %9.2f (%d)\n' "$t" "$nps" "$(awk -v a="$nps" -v b="$base_nps" 'BEGIN { print a / b }')" \
    "$total" "$(awk -v a="$base_total" -v b="$total" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$med_all" "$med_long" "$long"
done
