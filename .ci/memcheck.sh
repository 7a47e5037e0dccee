#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the scripted UCI session of tools/uci_session.sh under valgrind's
# memcheck: no invalid read or write, no use of undefined values, no leak
# (the table block must be freed at the end too).
#
#   .ci/memcheck.sh VALCOR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 VALCOR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
rc=0
SESSION_PAUSE=${SESSION_PAUSE:-4} \
SESSION_WRAPPER="valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --log-file=$log" \
  "$here/tools/uci_session.sh" "$1" || rc=$?
summary=$(grep -E 'ERROR SUMMARY|in use at exit|definitely lost|indirectly lost|possibly lost|still reachable' "$log" || true)
echo "$summary" | sed 's/^==[0-9]*== */memcheck: /'
# The table is a block of megabytes: still reachable at exit means it was
# never freed.
reachable=$(sed -n 's/.*still reachable: \([0-9,]*\) bytes.*/\1/p' "$log" | tr -d , | head -n 1)
if [[ -n $reachable && $reachable -ge 1048576 ]]; then
  echo "memcheck: $reachable bytes still reachable at exit"
  rc=1
fi
if [[ $rc -ne 0 ]]; then
  echo "memcheck: FAILED (status $rc); valgrind log:"
  head -n 200 "$log"
  exit 1
fi
echo "memcheck: clean"
