#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the tuning build against the normal one, as a tuning session and a
# match runner see them.
#
#   .ci/tune_check.sh NORMAL TUNE [SIGNATURE]
#
# NORMAL and TUNE are the two programs (make, and make TUNE=1; or CMake
# without and with -DVALCOR_TUNE=ON). Checks that
#   - the normal build refuses "spsa" (exit 2) and its "uci" answer lists
#     only Hash and Clear Hash beyond what a tuning build adds: none of the
#     tuning parameters;
#   - "TUNE spsa" is valid SPSA input as OpenBench reads it: seven
#     comma-separated fields a line, type int, min <= value <= max, r_end > 0,
#     no blank line, unique names without spaces;
#   - every line names a spin option of the tuning build's "uci" answer with
#     the same default, min and max;
#   - both builds print the same bench signature (SIGNATURE, default
#     10860888), and the tuning build keeps it after every option is set to
#     its own default through "setoption".
# Exit status 0 when every check passes, 1 when one fails, 2 on bad usage.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 NORMAL TUNE [SIGNATURE]" >&2
  exit 2
fi
normal=$1
tune=$2
expected=${3:-10860888}
work=$(mktemp -d "${TMPDIR:-/tmp}/valcor-tune.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- The normal build -----------------------------------------------------------
status=0
"$normal" spsa >"$work/normal-spsa.txt" 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "'$normal spsa' exited with $status, expected 2"
printf 'uci\nquit\n' | "$normal" >"$work/normal-uci.txt"

# --- The SPSA input -------------------------------------------------------------
"$tune" spsa >"$work/spsa.txt" || fail "'$tune spsa' failed"
count=$(wc -l <"$work/spsa.txt")
[[ $count -gt 0 ]] || fail "'$tune spsa' printed nothing"
awk -F',' '
  function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  function number(s) { return s ~ /^-?[0-9]+(\.[0-9]+)?([eE]-?[0-9]+)?$/ }
  NF != 7 { printf "line %d: %d fields, expected 7: %s\n", NR, NF, $0; bad = 1; next }
  {
    name = trim($1)
    if (name == "" || name ~ /[ \t]/) { printf "line %d: bad name \"%s\"\n", NR, name; bad = 1 }
    if (seen[tolower(name)]++) { printf "line %d: %s named twice\n", NR, name; bad = 1 }
    if (trim($2) != "int") { printf "line %d: type \"%s\", expected int\n", NR, trim($2); bad = 1 }
    for (i = 3; i <= 7; i++) if (!number(trim($i))) {
      printf "line %d: field %d \"%s\" is no number\n", NR, i, trim($i); bad = 1
    }
    v = trim($3) + 0; lo = trim($4) + 0; hi = trim($5) + 0
    if (lo > hi || v < lo || v > hi) { printf "line %d: %s = %s outside [%s, %s]\n", NR, name, v, lo, hi; bad = 1 }
    if (trim($7) + 0 <= 0) { printf "line %d: r_end %s is not above 0\n", NR, trim($7); bad = 1 }
    print name, v, lo, hi > "/dev/stderr"
  }
  END { exit bad }
' "$work/spsa.txt" 2>"$work/params.txt" || fail "'$tune spsa' is not valid SPSA input (above)"
[[ $(tail -c 1 "$work/spsa.txt" | od -An -c | tr -d ' ') == '\n' ]] || fail "the last SPSA line has no newline"
if grep -q '^[[:space:]]*$' "$work/spsa.txt"; then fail "the SPSA input has a blank line"; fi

# --- Options ----------------------------------------------------------------
printf 'uci\nquit\n' | "$tune" >"$work/tune-uci.txt"
setoptions="$work/setoptions.txt"
: >"$setoptions"
missing=0
while read -r name value lo hi; do
  [[ -n $name ]] || continue
  if ! grep -qxF "option name $name type spin default $value min $lo max $hi" "$work/tune-uci.txt"; then
    ((missing < 5)) && echo "  no option line: option name $name type spin default $value min $lo max $hi"
    missing=$((missing + 1))
  fi
  if grep -q "^option name $name " "$work/normal-uci.txt"; then
    fail "the normal build offers the tuning option $name"
  fi
  echo "setoption name $name value $value" >>"$setoptions"
done <"$work/params.txt"
((missing == 0)) || fail "$missing parameter(s) are no spin option of the tuning build"
tune_options=$(grep -c '^option name' "$work/tune-uci.txt" || true)
normal_options=$(grep -c '^option name' "$work/normal-uci.txt" || true)
[[ $((tune_options - normal_options)) -eq $count ]] ||
  fail "the tuning build has $tune_options options, the normal $normal_options, and there are $count parameters"

# --- The same search --------------------------------------------------------
signature() {
  tail -n 1 "$1" | sed -n 's/^\([0-9][0-9]*\) nodes [0-9][0-9]* nps$/\1/p'
}
"$normal" bench >"$work/normal-bench.txt" 2>&1 || fail "'$normal bench' failed"
"$tune" bench >"$work/tune-bench.txt" 2>&1 || fail "'$tune bench' failed"
[[ $(signature "$work/normal-bench.txt") == "$expected" ]] ||
  fail "normal bench $(signature "$work/normal-bench.txt"), expected $expected"
[[ $(signature "$work/tune-bench.txt") == "$expected" ]] ||
  fail "tuning bench $(signature "$work/tune-bench.txt"), expected $expected"

# Every option set to its default, then a search: the same nodes and move as
# with no option set at all.
search() {
  { cat "$1"; printf 'position startpos moves e2e4 e7e5 g1f3\ngo depth 9\n'; } |
    "$tune" | grep -E '^(bestmove|info depth 9 )' | sed 's/ time [0-9]*//; s/ nps [0-9]*//'
}
printf 'ucinewgame\n' >"$work/none.txt"
{ cat "$setoptions"; printf 'ucinewgame\n'; } >"$work/all.txt"
plain=$(search "$work/none.txt")
with_defaults=$(search "$work/all.txt")
[[ -n $plain && $plain == "$with_defaults" ]] ||
  fail "setting every option to its default changed the search: '$plain' vs '$with_defaults'"

if ((failures > 0)); then
  echo "tune check: $failures failure(s)"
  exit 1
fi
echo "tune check: passed ($count parameters, signature $expected in both builds)"
