#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the bench signature of a build against the history: the newest
# commit whose message has a line `Bench: N` states the node count of the
# search since then, and the build's `valcor bench` must print exactly N.
# A commit that changes what the search computes and forgets its `Bench:`
# line, or states a wrong count, fails here (OpenBench and testers read
# the count from the message).
#
#   .ci/bench_commit.sh VALCOR
#
# The history is that of the checkout VALCOR was built from (the working
# folder's repository). In a shallow clone without any `Bench:` commit the
# script tries to fetch the rest of the history, and when that fails it
# skips the check with a note; in a full history the absence of any such
# commit fails. Exit 0 when the count matches (or the check is skipped),
# 1 when it does not, 2 on bad usage.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 VALCOR" >&2
  exit 2
fi
valcor=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$(dirname "$0")/.."

if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "bench_commit: no git history here (a source archive?); check skipped"
  exit 0
fi

# The newest commit first, and never a parent before its children.
newest_bench_commit() {
  git log -n 1 --date-order --format=%H -E --grep='^Bench: *[0-9]+ *$' HEAD
}

commit=$(newest_bench_commit)
shallow=$(git rev-parse --is-shallow-repository)
if [[ -z $commit && $shallow == true ]]; then
  echo "bench_commit: shallow clone ($(git rev-list --count HEAD) commits) without a Bench: line; fetching the rest"
  # Without a remote the fetch succeeds and fetches nothing.
  timeout 120 git fetch --quiet --unshallow 2>/dev/null || true
  shallow=$(git rev-parse --is-shallow-repository)
  commit=$(newest_bench_commit)
fi
if [[ -z $commit ]]; then
  if [[ $shallow == true ]]; then
    echo "bench_commit: shallow clone, no commit with a Bench: line is reachable and the rest of the history could not be fetched; check skipped"
    exit 0
  fi
  echo "bench_commit: no commit of the history ($(git rev-list --count HEAD) commits) has a Bench: line" >&2
  exit 1
fi

# The last such line of the message counts (it closes the message).
stated=$(git log -n 1 --format=%B "$commit" | sed -n 's/^Bench: *\([0-9][0-9]*\) *$/\1/p' | tail -n 1)
where="$(git log -n 1 --format='%h "%s"' "$commit"), $(git rev-list --count "$commit..HEAD") commit(s) before HEAD"
[[ $shallow == true ]] && where+="; a shallow clone: the newest of the commits present"

printed=$(tools/bench_signature.sh "$valcor")
if [[ $printed != "$stated" ]]; then
  echo "bench_commit: $valcor bench prints $printed nodes, but the newest Bench: line says $stated" >&2
  echo "  ($where)." >&2
  echo "  A commit that changes what the search computes ends its message with Bench: $printed." >&2
  exit 1
fi
echo "bench_commit: bench prints $stated nodes, as the newest Bench: line says ($where)"
