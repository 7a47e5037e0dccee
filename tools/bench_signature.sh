#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the bench signature of a build: the node count of `valcor bench`.
#
#   tools/bench_signature.sh VALCOR [DEPTH]
#
# The count depends on nothing but the code, so every build of one commit
# (x86-64, i386, sanitizers) must print the same number, and a commit that
# changes the search states the new one as `Bench: N` at the end of its
# message. Checks the format of the closing lines (`Nodes searched  : N`,
# `Nodes/second    : M`, `N nodes M nps`); exit 1 when they are wrong or the
# program fails, 2 on bad usage.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 VALCOR [DEPTH]" >&2
  exit 2
fi
valcor=$1
out=$("$valcor" bench ${2:+"$2"} 2>&1) || {
  rc=$?
  echo "$0: '$valcor bench' failed with status $rc:" >&2
  tail -n 20 <<<"$out" >&2
  exit 1
}
tail3=$(tail -n 3 <<<"$out")
searched=$(sed -n '1s/^Nodes searched  : \([0-9][0-9]*\)$/\1/p' <<<"$tail3")
speed=$(sed -n '2s/^Nodes\/second    : \([0-9][0-9]*\)$/\1/p' <<<"$tail3")
last=$(sed -n '3p' <<<"$tail3")
if [[ -z $searched || -z $speed || $last != "$searched nodes $speed nps" ]]; then
  echo "$0: the closing lines of '$valcor bench' are not in the expected form:" >&2
  printf '%s\n' "$tail3" >&2
  exit 1
fi
echo "$searched"
