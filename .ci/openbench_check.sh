#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and benches Valcor the way an OpenBench worker does, and checks the
# bench signature it would read.
#
#   .ci/openbench_check.sh [SIGNATURE] [COMPILER...]
#
# SIGNATURE defaults to 10860888; the compilers default to g++ and clang++,
# each skipped when it is not installed (at least one must be). For each
# compiler, in a clean copy of the tracked files (a worker builds from the
# commit's source archive, which has no .git and no build folders), with
# cmake, ctest and cpack hidden from PATH:
#
#   make -j EXE=out/<compiler>/valcor-x CXX=<compiler>     (out/ does not exist)
#
# then runs `./valcor-x bench` in BENCH_COPIES copies at once (default 2; a
# worker runs one per game thread) and reads each output as the worker does:
# every character that is not a letter, digit or space becomes a space, the
# lines are searched from the last one up, case-insensitively, and the first
# match of each pattern counts:
#
#   nodes: (\d+\s+nodes)|(nodes\s+\d+)|(nodes searched\s+\d+)
#   nps:   (\d+\s+nps)|(nps\s+\d+)|(nodes second\s+\d+)
#
# (the third nps form is the newer workers'; older ones have only the first
# two). Every copy's node count must equal SIGNATURE. The files copied are
# the working tree's tracked files, uncommitted edits included; new files
# count once they are added to git. Exit status 0 when every check passes,
# 1 when one fails, 2 on bad usage.
set -euo pipefail

usage() {
  echo "usage: $0 [SIGNATURE] [COMPILER...]" >&2
  exit 2
}

expected=10860888
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  expected=$1
  shift
elif [[ $# -gt 0 && $1 == -* ]]; then
  usage
fi
compilers=("$@")
[[ ${#compilers[@]} -gt 0 ]] || compilers=(g++ clang++)
copies=${BENCH_COPIES:-2}
[[ $copies =~ ^[1-9][0-9]*$ ]] || usage

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/valcor-openbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- The clean copy -----------------------------------------------------------
# `git stash create` makes a commit of the tracked files as they are now
# without touching the working tree or the stash; it prints nothing when
# there is nothing uncommitted, and HEAD is the same then.
mkdir "$work/src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  if ! snapshot=$(git -C "$root" stash create 2>/dev/null); then
    echo "note: uncommitted edits could not be captured (no git identity?); checking HEAD"
    snapshot=
  fi
  git -C "$root" archive --format=tar "${snapshot:-HEAD}" | tar -x -C "$work/src"
else
  # Already an unpacked source archive: copy it without build output.
  (cd "$root" && tar -c --exclude='./build*' --exclude='./b-*' .) | tar -x -C "$work/src"
fi

# --- A PATH without CMake -------------------------------------------------------
# Stand-ins that fail loudly come first in PATH, so that a build which still
# reached for CMake would stop here.
mkdir "$work/no-cmake"
for tool in cmake ctest cpack; do
  printf '#!/bin/sh\necho "%s is not available in this check" >&2\nexit 127\n' "$tool" \
    >"$work/no-cmake/$tool"
  chmod +x "$work/no-cmake/$tool"
done
build_path="$work/no-cmake:$PATH"

# --- Reading bench output as a worker does --------------------------------------
# Prints the first match of the pattern ($2, extended regular expression),
# searching the lines of file $1 from the last one up; nothing when none.
last_match() {
  sed 's/[^a-zA-Z0-9 ]/ /g' "$1" | tac | grep -iEo -- "$2" | head -n 1 || true
}
nodes_pattern='([0-9]+[[:space:]]+nodes)|(nodes[[:space:]]+[0-9]+)|(nodes searched[[:space:]]+[0-9]+)'
nps_pattern='([0-9]+[[:space:]]+nps)|(nps[[:space:]]+[0-9]+)|(nodes second[[:space:]]+[0-9]+)'
first_number() { grep -Eo '[0-9]+' | head -n 1; }

failures=0
checked=0
for cxx in "${compilers[@]}"; do
  if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "== $cxx: not installed, skipped"
    continue
  fi
  checked=$((checked + 1))
  version=$("$cxx" --version 2>/dev/null | grep -Eo '[0-9]+\.[0-9]+(\.[0-9]+)?' | head -n 1)
  echo "== $cxx $version"
  tree="$work/build-$checked"
  cp -a "$work/src" "$tree"
  exe="out/$cxx/valcor-x"
  if ! (cd "$tree" && PATH="$build_path" make -j EXE="$exe" CXX="$cxx") >"$tree/make.log" 2>&1; then
    echo "FAIL: make -j EXE=$exe CXX=$cxx failed:"
    tail -n 20 "$tree/make.log"
    failures=$((failures + 1))
    continue
  fi
  if grep -q 'is not available in this check' "$tree/make.log"; then
    echo "FAIL: the build called CMake"
    failures=$((failures + 1))
    continue
  fi
  echo "built $exe with: make -j EXE=$exe CXX=$cxx (cmake hidden)"

  # Several copies at once, from the binary's own folder, as the worker runs it.
  bin_dir="$tree/$(dirname "$exe")"
  pids=()
  started=$SECONDS
  for ((i = 1; i <= copies; i++)); do
    (cd "$bin_dir" && exec ./valcor-x bench) >"$tree/bench-$i.txt" 2>&1 &
    pids+=($!)
  done
  for ((i = 1; i <= copies; i++)); do
    if ! wait "${pids[$((i - 1))]}"; then
      echo "FAIL: copy $i of ./valcor-x bench exited with an error:"
      tail -n 5 "$tree/bench-$i.txt"
      failures=$((failures + 1))
    fi
  done
  elapsed=$((SECONDS - started))

  for ((i = 1; i <= copies; i++)); do
    out="$tree/bench-$i.txt"
    nodes_text=$(last_match "$out" "$nodes_pattern")
    nps_text=$(last_match "$out" "$nps_pattern")
    nodes=$(first_number <<<"$nodes_text" || true)
    nps=$(first_number <<<"$nps_text" || true)
    if [[ -z $nodes || -z $nps ]]; then
      echo "FAIL: copy $i: the patterns found nodes '${nodes_text}' and nps '${nps_text}' in:"
      tail -n 3 "$out"
      failures=$((failures + 1))
    elif [[ $nodes != "$expected" ]]; then
      echo "FAIL: copy $i: bench $nodes, expected $expected"
      failures=$((failures + 1))
    else
      echo "copy $i: bench $nodes, $nps nps (read from \"$nodes_text\" and \"$nps_text\")"
    fi
  done
  # A worker gives up on a bench that takes longer than a minute.
  if ((elapsed > 60)); then
    echo "note: $copies copies of bench took $elapsed s, more than a worker waits (60 s)"
  fi
done

if ((checked == 0)); then
  echo "FAIL: none of the compilers is installed: ${compilers[*]}"
  exit 1
fi
if ((failures > 0)); then
  echo "openbench check: $failures failure(s)"
  exit 1
fi
echo "openbench check: passed ($checked compiler(s), signature $expected)"
