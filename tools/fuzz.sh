#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs both libFuzzer targets of a fuzz build for a bounded time each,
# starting from the seed corpora in tests/fuzz.
#
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVALCOR_FUZZ=ON \
#         -DVALCOR_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
#   cmake --build build-fuzz -j
#   tools/fuzz.sh build-fuzz [SECONDS_PER_TARGET]
#
# SECONDS_PER_TARGET defaults to 60. New inputs go to a scratch corpus in
# BUILD/fuzz-corpus-*, crash inputs to BUILD/fuzz-artifacts/. A crash input
# belongs in tests/fuzz/corpus_* once fixed, where every test run replays it.
# Exit 1 when a target found a crash, 2 on bad usage.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [SECONDS_PER_TARGET]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-60}
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
status=0
for target in uci fen book; do
  exe=$build/tests/fuzz/fuzz_$target
  if [[ ! -x $exe ]]; then
    echo "$0: $exe not built (configure with -DVALCOR_FUZZ=ON)" >&2
    exit 2
  fi
  corpus=$build/fuzz-corpus-$target
  mkdir -p "$corpus"
  case $target in
    uci) max_len=4096 ;;
    fen) max_len=512 ;;
    book) max_len=4096 ;;
  esac
  # The book's bytes need no dictionary.
  dict=()
  [[ -f $here/tests/fuzz/$target.dict ]] && dict=(-dict="$here/tests/fuzz/$target.dict")
  log=$build/fuzz-$target.log
  rc=0
  "$exe" -max_total_time="$seconds" -max_len=$max_len -timeout=20 -rss_limit_mb=4096 \
    "${dict[@]}" -artifact_prefix="$artifacts/$target-" \
    -print_final_stats=1 "$corpus" "$here/tests/fuzz/corpus_$target" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cover=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
  if [[ $rc -ne 0 ]]; then
    echo "fuzz_$target: FAILED (status $rc) after ${runs:-?} runs; log $log:"
    grep -vE '^#[0-9]+ +(NEW|REDUCE|pulse|RELOAD)' "$log" | tail -n 60
    status=1
  else
    echo "fuzz_$target: ${runs:-?} runs in ${seconds} s (${speed:-?}/s), $cover, no crash"
  fi
done
exit $status
