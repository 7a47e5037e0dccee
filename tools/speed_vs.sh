#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compares the single-thread speed of two UCI engines on the same positions:
# each engine in turn (never both at once) searches every position with
# `go movetime MS` on one thread, and its speed on a position is the nodes x
# 1000 / time of the last info line that carries both. Prints the speed of
# each engine per position and the ratio A / B: per position, their median,
# and over the summed nodes and times.
#
#   tools/speed_vs.sh "ENGINE_A [ARGS]" "ENGINE_B [ARGS]" POSITIONS [MOVETIME] [COUNT]
#
# POSITIONS is a file of FEN or EPD lines (the fields after the fourth, or
# after a ';', are ignored; '#' lines are skipped). MOVETIME defaults to 2000
# ms, COUNT (positions used from the top of the file) to 10. Both engines get
# "setoption name Threads value 1" and "OwnBook value false" (engines without
# these options ignore them) and a "ucinewgame" before each position.
# Exit 1 when an engine gives no usable info line, 2 on bad usage.
#
# Example: tools/speed_vs.sh build/valcor /usr/games/glaurung tests/data/openings.epd
set -euo pipefail
set -f

if [[ $# -lt 3 || $# -gt 5 ]]; then
  echo "usage: $0 ENGINE_A ENGINE_B POSITIONS [MOVETIME] [COUNT]" >&2
  exit 2
fi
engine_a=$1
engine_b=$2
positions=$3
movetime=${4:-2000}
count=${5:-10}
if [[ ! -r $positions ]]; then echo "$0: cannot read $positions" >&2; exit 2; fi
if ! [[ $movetime =~ ^[0-9]+$ && $count =~ ^[0-9]+$ ]]; then
  echo "$0: MOVETIME and COUNT are numbers" >&2
  exit 2
fi

fens=()
while IFS= read -r line || [[ -n $line ]]; do
  line=${line%$'\r'}
  line=${line%%;*}
  [[ -z ${line// /} || $line == \#* ]] && continue
  read -r f1 f2 f3 f4 _ <<<"$line"
  fens+=("$f1 $f2 $f3 $f4")
  [[ ${#fens[@]} -ge $count ]] && break
done <"$positions"
if [[ ${#fens[@]} -eq 0 ]]; then echo "$0: no positions in $positions" >&2; exit 2; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one engine over all positions; writes "NODES TIME" per position to $2.
run_engine() {
  local command=$1 out=$2 line nodes time
  local deadline_step=$((movetime / 1000 + 30))
  : >"$out"
  # shellcheck disable=SC2086
  coproc ENGINE { exec $command 2>/dev/null; }
  local to=${ENGINE[1]} from=${ENGINE[0]} pid=$ENGINE_PID
  wait_for() {
    while IFS= read -r -t "$deadline_step" line <&"$from"; do
      [[ $line == $1* ]] && return 0
      if [[ $line == info* && $line == *" nodes "* && $line == *" time "* ]]; then
        last_info=$line
      fi
    done
    return 1
  }
  printf 'uci\n' >&"$to"
  wait_for uciok || { echo "$0: $command gave no uciok" >&2; return 1; }
  printf 'setoption name Threads value 1\nsetoption name OwnBook value false\nisready\n' >&"$to"
  wait_for readyok || { echo "$0: $command gave no readyok" >&2; return 1; }
  local fen
  for fen in "${fens[@]}"; do
    last_info=""
    printf 'ucinewgame\nposition fen %s\nisready\n' "$fen" >&"$to"
    wait_for readyok || { echo "$0: $command gave no readyok" >&2; return 1; }
    printf 'go movetime %s\n' "$movetime" >&"$to"
    wait_for bestmove || { echo "$0: $command gave no bestmove on $fen" >&2; return 1; }
    nodes=$(sed -n 's/.* nodes \([0-9][0-9]*\).*/\1/p' <<<"$last_info")
    time=$(sed -n 's/.* time \([0-9][0-9]*\).*/\1/p' <<<"$last_info")
    if [[ -z $nodes || -z $time || $time -eq 0 ]]; then
      echo "$0: $command: no info line with nodes and time on $fen" >&2
      return 1
    fi
    echo "$nodes $time" >>"$out"
  done
  printf 'quit\n' >&"$to"
  wait "$pid" || true
}

run_engine "$engine_a" "$work/a" || exit 1
run_engine "$engine_b" "$work/b" || exit 1

paste -d' ' "$work/a" "$work/b" | awk -v a="$engine_a" -v b="$engine_b" -v n="${#fens[@]}" '
  {
    nps_a = $1 * 1000 / $2; nps_b = $3 * 1000 / $4
    ratio[NR] = nps_a / nps_b
    na += $1; ta += $2; nb += $3; tb += $4
    printf "position %2d  %12.0f nps  %12.0f nps  ratio %.3f\n", NR, nps_a, nps_b, ratio[NR]
  }
  END {
    for (i = 1; i <= NR; ++i)
      for (j = i + 1; j <= NR; ++j)
        if (ratio[j] < ratio[i]) { t = ratio[i]; ratio[i] = ratio[j]; ratio[j] = t }
    median = NR % 2 ? ratio[(NR + 1) / 2] : (ratio[NR / 2] + ratio[NR / 2 + 1]) / 2
    printf "A: %s\nB: %s\n", a, b
    printf "total        %12.0f nps  %12.0f nps  ratio %.3f\n", na * 1000 / ta, nb * 1000 / tb,
           (na / ta) / (nb / tb)
    printf "median ratio of %d positions: %.3f\n", NR, median
  }'
