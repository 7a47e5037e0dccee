#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that two builds of the engine (x86-64 and i386, say) compute the
# same: identical `perft` output, move lines included, at the deepest depth of
# every suite position whose published count is at most MAX_NODES (and equal
# to that count); identical `eval` output for every FEN of the suite and of
# the openings; the same bench signature; the same UCI session
# (tests/data/transcript.uci) but for its time and nps fields.
#
#   tools/compare_builds.sh VALCOR_A VALCOR_B [EPD] [MAX_NODES]
#
# EPD defaults to tests/data/perft_suite.epd and tests/data/perft960.epd
# (Chess960 positions, their divide lines in king-takes-rook text), MAX_NODES
# to 1000000.
# PERFT_JOBS sets the parallel runs (default: number of cores).
# COMPARE_SESSION=0 leaves out the UCI session.
# Exit 1 on any difference, 2 on bad usage.
set -euo pipefail
set -f

here=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 2 || $# -gt 4 ]]; then
  echo "usage: $0 VALCOR_A VALCOR_B [EPD] [MAX_NODES]" >&2
  exit 2
fi
a=$1
b=$2
if [[ $# -ge 3 ]]; then
  epds=("$3")
else
  epds=("$here/tests/data/perft_suite.epd" "$here/tests/data/perft960.epd")
fi
max_nodes=${4:-1000000}
openings=$here/tests/data/openings.epd
jobs=${PERFT_JOBS:-$(nproc)}
for exe in "$a" "$b"; do
  if [[ ! -x $exe ]]; then echo "$0: $exe is not executable" >&2; exit 2; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "DIFFERENT: $*"
  failures=$((failures + 1))
}

# Perft with move lines -------------------------------------------------------
perft_pair() {
  local index=$1 depth=$2 expected=$3
  shift 3
  local fen="$*" out_a out_b rc_a=0 rc_b=0
  out_a=$("$a" perft "$depth" $fen 2>&1) || rc_a=$?
  out_b=$("$b" perft "$depth" $fen 2>&1) || rc_b=$?
  local total
  total=$(sed -n 's/^Nodes searched: \([0-9][0-9]*\)$/\1/p' <<<"$out_a")
  if [[ $rc_a -ne 0 || $rc_b -ne 0 ]]; then
    echo "perft $depth of $fen: exit status $rc_a and $rc_b" >"$work/perft.$index"
  elif [[ $out_a != "$out_b" ]]; then
    {
      echo "perft $depth of $fen differs:"
      diff <(echo "$out_a") <(echo "$out_b") | head -n 20 || true
    } >"$work/perft.$index"
  elif [[ $total != "$expected" ]]; then
    echo "perft $depth of $fen: both say ${total:-nothing}, published $expected" >"$work/perft.$index"
  fi
}

positions=0
running=0
fens=()
for epd in "${epds[@]}"; do
  if [[ ! -r $epd ]]; then echo "$0: cannot read $epd" >&2; exit 2; fi
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%$'\r'}
    [[ -z ${line// /} || $line == \#* ]] && continue
    positions=$((positions + 1))
    fen=$(echo ${line%%;*})
    fens+=("$fen")
    best_depth="" best_count=""
    IFS=';' read -ra fields <<<"${line#*;}"
    for field in "${fields[@]}"; do
      read -r tag count _ <<<"$field" || true
      [[ $tag =~ ^D([0-9]+)$ && $count -le $max_nodes ]] || continue
      best_depth=${BASH_REMATCH[1]}
      best_count=$count
    done
    [[ -n $best_depth ]] || continue
    perft_pair "$positions" "$best_depth" "$best_count" $fen &
    running=$((running + 1))
    if [[ $running -ge $jobs ]]; then
      wait -n || true
      running=$((running - 1))
    fi
  done <"$epd"
done
wait
perft_failures=$(find "$work" -name 'perft.*' | wc -l)
if [[ $perft_failures -gt 0 ]]; then
  find "$work" -name 'perft.*' -print0 | sort -zV | xargs -0 cat
  failures=$((failures + perft_failures))
fi
echo "compare: perft of $positions positions, $perft_failures differences"

# Static evaluation -----------------------------------------------------------
while IFS= read -r line || [[ -n $line ]]; do
  line=${line%%;*}
  line=$(echo ${line%$'\r'})
  [[ -n $line && $line != \#* ]] && fens+=("$line")
done <"$openings"
eval_failures=0
for fen in "${fens[@]}"; do
  ea=$("$a" eval $fen 2>&1) || { fail "eval of $fen fails on $a"; eval_failures=$((eval_failures + 1)); continue; }
  eb=$("$b" eval $fen 2>&1) || { fail "eval of $fen fails on $b"; eval_failures=$((eval_failures + 1)); continue; }
  if [[ $ea != "$eb" ]]; then
    fail "eval of $fen"
    diff <(echo "$ea") <(echo "$eb") | head -n 10 || true
    eval_failures=$((eval_failures + 1))
  fi
done
echo "compare: eval of ${#fens[@]} positions, $eval_failures differences"

# Bench signature ---------------------------------------------------------------
# The two benches run side by side; each is one thread.
"$here/tools/bench_signature.sh" "$a" >"$work/bench.a" 2>&1 &
bench_a=$!
"$here/tools/bench_signature.sh" "$b" >"$work/bench.b" 2>&1 &
bench_b=$!
if wait $bench_a; then sig_a=$(cat "$work/bench.a"); else fail "bench of $a: $(cat "$work/bench.a")"; sig_a=none; fi
if wait $bench_b; then sig_b=$(cat "$work/bench.b"); else fail "bench of $b: $(cat "$work/bench.b")"; sig_b=none; fi
if [[ $sig_a != "$sig_b" ]]; then
  fail "bench signature: $sig_a on $a, $sig_b on $b"
fi
echo "compare: bench signature $sig_a and $sig_b"

# A UCI session (COMPARE_SESSION=0 leaves it out: under emulation it takes
# minutes) ---------------------------------------------------------------------
# Searches of every kind on one thread (the bench positions at depth 9,
# searchmoves, MultiPV 3, node limits, Ponder, Chess960, a line cut by the
# fifty-move rule): every line the same but for the clock's fields.
transcript=$here/tests/data/transcript.uci
if [[ ${COMPARE_SESSION:-1} != 0 ]]; then
clockless() { sed -E 's/ nps [0-9]+//; s/ time [0-9]+//'; }
"$a" <"$transcript" 2>&1 | clockless >"$work/session.a" &
session_a=$!
"$b" <"$transcript" 2>&1 | clockless >"$work/session.b" &
session_b=$!
wait $session_a $session_b
if ! cmp -s "$work/session.a" "$work/session.b"; then
  fail "UCI session of $transcript"
  diff "$work/session.a" "$work/session.b" | head -n 10 || true
fi
echo "compare: UCI session of $(grep -c '^go' "$transcript") searches, $(wc -l <"$work/session.a") lines"
fi

if [[ $failures -gt 0 ]]; then
  echo "compare: $failures differences between $a and $b"
  exit 1
fi
echo "compare: $a and $b agree"
