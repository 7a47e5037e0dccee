#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Valcor under the match manager fastchess: its UCI compliance check, run
# several times (the check plays short clocks, so a fault that shows only now
# and then needs more than one run), then a short match in which every game
# must end normally.
#
#   tools/fastchess.sh VALCOR [options]
#
# Options (defaults in brackets):
#   --runs N           compliance runs [3]
#   --games N          match games, an even number [8]
#   --tc TC            time control of the match, fastchess syntax [1+0.01]
#   --concurrency N    games at once [cores, at most 4]
#   --opponent CMD     the other player [Valcor itself]
#   --opponent-option NAME=VALUE
#                      a UCI option of the opponent (repeatable), e.g. Threads=1
#   --hash MB          "Hash" of every player [16]
#   --pgn FILE         where the match's games go [a scratch file]
#   --openings FILE    EPD openings [tests/data/openings.epd]
#
# The script runs the fastchess you installed: $FASTCHESS names it, else the
# one on PATH. Without either it says so and exits 0: the check is skipped,
# not failed (tests/games/conduct.js and tests/games/selfplay.js check the
# same conduct and play refereed games without any match manager).
#
# The match fails when fastchess exits non-zero, prints a warning that names
# a Valcor player (illegal move or pv, pv past a game's end, bestmove not the
# pv's first move, a score it cannot read, no info line), reports a time
# loss, a stall or a disconnect, when a game is missing from the PGN or ends
# other than normally, or when a move of a Valcor player carries no score in
# the PGN. Exit 0 when all passed, 1 on a failure, 2 on bad usage.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[[ $# -ge 1 ]] || usage
case $1 in -h | --help) usage ;; esac
valcor=$1
shift
runs=3
games=8
tc=1+0.01
cores=$(nproc 2>/dev/null || echo 2)
concurrency=$((cores < 4 ? cores : 4))
opponent=
opponent_options=()
hash=16
pgn=
openings=$here/tests/data/openings.epd
while [[ $# -gt 0 ]]; do
  [[ $# -ge 2 ]] || usage
  case $1 in
    --runs) runs=$2 ;;
    --games) games=$2 ;;
    --tc) tc=$2 ;;
    --concurrency) concurrency=$2 ;;
    --opponent) opponent=$2 ;;
    --opponent-option) opponent_options+=("option.$2") ;;
    --hash) hash=$2 ;;
    --pgn) pgn=$2 ;;
    --openings) openings=$2 ;;
    *) usage ;;
  esac
  shift 2
done
for n in "$runs" "$games" "$concurrency" "$hash"; do
  [[ $n =~ ^[0-9]+$ ]] || usage
done
((games % 2 == 0)) || usage
[[ -x $valcor ]] || { echo "fastchess.sh: no program at $valcor" >&2; exit 2; }
valcor=$(cd "$(dirname "$valcor")" && pwd)/$(basename "$valcor")
[[ -f $openings ]] || { echo "fastchess.sh: no openings at $openings" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -n $pgn ]] || pgn=$work/match.pgn
rm -f "$pgn"

# ---------------------------------------------------------------------------
# fastchess itself

find_fastchess() {
  fastchess=${FASTCHESS:-$(command -v fastchess || true)}
  if [[ -z $fastchess ]]; then
    echo "fastchess.sh: skipped: no fastchess on PATH and \$FASTCHESS unset"
    exit 0
  fi
}

find_fastchess
echo "fastchess.sh: $("$fastchess" --version 2>&1 | head -n 1)"

failures=()

# ---------------------------------------------------------------------------
# Compliance: fastchess writes config.json into its working folder, so each
# run gets a scratch one.

passed=0
for ((i = 1; i <= runs; i++)); do
  dir=$work/compliance-$i
  mkdir -p "$dir"
  if (cd "$dir" && "$fastchess" --compliance "$valcor") >"$dir/out" 2>&1 &&
    grep -q 'passed all compliance checks' "$dir/out"; then
    passed=$((passed + 1))
  else
    failures+=("compliance run $i failed")
    echo "--- compliance run $i"
    sed 's/\x1b\[[0-9;]*m//g' "$dir/out" | grep -v 'Passed' | tail -n 20
  fi
done
echo "fastchess.sh: compliance passed $passed of $runs runs"

# ---------------------------------------------------------------------------
# The match

if ((games > 0)); then
  players=(-engine "cmd=$valcor" name=valcor-1)
  valcor_names='valcor-1|valcor-2'
  if [[ -n $opponent ]]; then
    players+=(-engine "cmd=$opponent" "name=$(basename "$opponent")" "${opponent_options[@]}")
    valcor_names='valcor-1'
  else
    players+=(-engine "cmd=$valcor" name=valcor-2)
  fi
  log=$work/match.log
  out=$work/match.out
  status=0
  (cd "$work" && "$fastchess" "${players[@]}" -each "tc=$tc" "option.Hash=$hash" \
    -rounds $((games / 2)) -games 2 -repeat -concurrency "$concurrency" \
    -openings "file=$openings" format=epd order=random -srand 1 \
    -pgnout "file=$pgn" -log "file=$log" level=warn) >"$out" 2>&1 || status=$?
  [[ $status -eq 0 ]] || failures+=("fastchess exited with status $status")
  touch "$log"

  # Warnings that name a Valcor player, and the engine faults fastchess logs.
  if grep -hE "Warning|loses on time|stalls|disconnects|[Ii]llegal move" "$out" "$log" | grep -v "^Finished game" |
    grep -E "$valcor_names" >"$work/ours"; then
    failures+=("$(wc -l <"$work/ours") warnings about Valcor")
    echo "--- warnings about Valcor (first 20)"
    head -n 20 "$work/ours"
  fi
  if grep -hE "Warning" "$out" | grep -vE "$valcor_names" >"$work/theirs"; then
    echo "fastchess.sh: note: $(wc -l <"$work/theirs") warnings about the opponent, e.g.:"
    head -n 3 "$work/theirs"
  fi

  # Every game in the PGN, each ended normally, and a score in the comment
  # of every move a Valcor player made ("{+0.31/9 0.120s}"; "{/9 ...}" when
  # fastchess found no score).
  if [[ -f $pgn ]]; then
    awk -v names="^($valcor_names)\$" -v wanted="$games" '
      function finish() {
        if (!inGame) return
        n = split(moves, parts, "{")
        side = whiteStarts ? 0 : 1
        for (k = 2; k <= n; k++) {
          comment = substr(parts[k], 1, index(parts[k], "}") - 1)
          player = side == 0 ? white : black
          if (comment != "book" && player ~ names && comment !~ /^([+-]?[0-9]+\.[0-9][0-9]|[+-]M[0-9]+)\//) {
            unscored++
            if (unscored <= 5) printf "game %d: move %d of %s without a score: {%s}\n", games, k - 1, player, comment
          }
          side = 1 - side
        }
        if (termination != "normal" || result == "*") {
          abnormal++
          printf "game %d: %s, termination \"%s\"\n", games, result, termination
        }
        inGame = 0
      }
      /^\[Event / { finish(); inGame = 1; games++; moves = ""; whiteStarts = 1; termination = ""; result = "*" }
      /^\[White "/ { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white) }
      /^\[Black "/ { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black) }
      /^\[FEN "/ { if ($0 ~ / b [KQkq-]+ /) whiteStarts = 0 }
      /^\[Result "/ { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result) }
      /^\[Termination "/ { termination = $0; sub(/^\[Termination "/, "", termination); sub(/"\]$/, "", termination) }
      !/^\[/ { moves = moves " " $0 }
      END {
        finish()
        printf "fastchess.sh: PGN: %d games, %d ended abnormally, %d Valcor moves without a score\n", games, abnormal, unscored
        exit (games == wanted && abnormal == 0 && unscored == 0) ? 0 : 1
      }' "$pgn" || failures+=("PGN check failed")
  else
    failures+=("no PGN written")
  fi
  sed -n '/^Results of/,/^Games:/p' "$out"
fi

if [[ ${#failures[@]} -gt 0 ]]; then
  echo "fastchess.sh: FAILED: $(IFS=';'; echo "${failures[*]}")"
  [[ -f $work/match.out ]] && { echo "--- fastchess output (last 30 lines)"; tail -n 30 "$work/match.out"; }
  exit 1
fi
echo "fastchess.sh: all passed"
