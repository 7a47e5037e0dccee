#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures Valcor's UCI_Elo levels: each match plays one level against a
# reference with fastchess, and tools/calibrate_fit.py turns the results
# into measured Elo with 95% error bars, the table of docs/strength.md and
# its plot. References are Stockfish with its own UCI_LimitStrength/UCI_Elo
# (rated at its UCI_Elo, from the bottom of its range up: Debian's
# Stockfish 15.1 plays every UCI_Elo below 1350 as 1350, so a reference
# outside the range the program advertises is refused) and Valcor levels
# (rated by the fit: a chain down from the levels that played Stockfish).
#
#   tools/calibrate.sh VALCOR [options] MATCH...
#
# A MATCH is LEVEL:REFERENCE, REFERENCE being sf-ELO or valcor-ELO, e.g.
#   1280:sf-1350 1070:valcor-1280.
#
# Options (defaults in brackets):
#   --games N          games per match, an even number [200]
#   --tc TC            time control, fastchess syntax [10+0.1]
#   --concurrency N    games at once [4]
#   --stockfish CMD    the Stockfish program [/usr/games/stockfish]
#   --fastchess CMD    the fastchess program you installed [$FASTCHESS, else
#                      the one on PATH]
#   --openings FILE    EPD openings [tests/data/openings.epd]
#   --out DIR          results, PGNs and logs [calibration]
#   --plot FILE        the plot to write from all results in DIR [none]
#
# Results accumulate: DIR/results.txt gets one line per match ("LEVEL
# REFERENCE TC WINS DRAWS LOSSES FAULTS", from the level's side), so a plan
# can be run in parts. FAULTS counts the games that did not end on the board
# (time, illegal move, crash, stall) and the warnings fastchess printed about
# a Valcor player; the script exits 1 when any match had one.
#
# The calibration of docs/strength.md: its Stockfish anchors, then the
# chain below them (every link between levels at most 250 Elo apart; the fit
# leaves wider ones out). Levels play at once, so a chain link of 1000 games
# takes seconds; a Stockfish match of 200, ten to fifteen minutes.
#   tools/calibrate.sh build/valcor --games 200 --tc 10+0.1 \
#     1290:sf-1350 1290:sf-1500 1450:sf-1400 1570:sf-1500 1770:sf-1700 1870:sf-2000
#   tools/calibrate.sh build/valcor --games 1000 --tc 10+0.1 --plot docs/strength.png \
#     1080:valcor-1290 940:valcor-1080 730:valcor-940 670:valcor-730 540:valcor-670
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
games=200
tc=10+0.1
concurrency=4
stockfish=/usr/games/stockfish
fastchess=${FASTCHESS:-$(command -v fastchess || true)}
openings=$here/tests/data/openings.epd
out=calibration
plot=
matches=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --games | --tc | --concurrency | --stockfish | --fastchess | --openings | --out | --plot)
      [[ $# -ge 2 ]] || usage
      case $1 in
        --games) games=$2 ;;
        --tc) tc=$2 ;;
        --concurrency) concurrency=$2 ;;
        --stockfish) stockfish=$2 ;;
        --fastchess) fastchess=$2 ;;
        --openings) openings=$2 ;;
        --out) out=$2 ;;
        --plot) plot=$2 ;;
      esac
      shift 2
      ;;
    *:sf-* | *:valcor-*)
      matches+=("$1")
      shift
      ;;
    *) usage ;;
  esac
done
[[ $games =~ ^[0-9]+$ && $((games % 2)) -eq 0 && $concurrency =~ ^[0-9]+$ ]] || usage
[[ -x $valcor ]] || { echo "calibrate.sh: no program at $valcor" >&2; exit 2; }
[[ -n $fastchess && -x $fastchess ]] || { echo "calibrate.sh: no fastchess: install one on PATH or name it with --fastchess or \$FASTCHESS" >&2; exit 2; }
valcor=$(cd "$(dirname "$valcor")" && pwd)/$(basename "$valcor")
mkdir -p "$out"
out=$(cd "$out" && pwd)
touch "$out/results.txt"

# Stockfish clamps a UCI_Elo outside its range without a word: the games
# would be played against another level than the one they are labelled with.
sf_range=$( (echo uci; echo quit) | "$stockfish" 2>/dev/null |
  awk '/^option name UCI_Elo / { for (i = 1; i < NF; i++) { if ($i == "min") lo = $(i + 1); if ($i == "max") hi = $(i + 1) } }
       END { if (lo != "" && hi != "") print lo, hi }') || true
for match in "${matches[@]}"; do
  level=${match%%:*}
  reference=${match#*:}
  [[ $level =~ ^[0-9]+$ && ${reference#*-} =~ ^[0-9]+$ ]] || usage
  case $reference in
    sf-*)
      [[ -n $sf_range ]] || { echo "calibrate.sh: $stockfish gives no UCI_Elo range" >&2; exit 2; }
      read -r sf_min sf_max <<<"$sf_range"
      elo=${reference#sf-}
      if ((elo < sf_min || elo > sf_max)); then
        echo "calibrate.sh: $match: Stockfish plays UCI_Elo $sf_min to $sf_max only (it would play $elo as" \
          "$((elo < sf_min ? sf_min : sf_max))); ask for that" >&2
        exit 2
      fi
      ;;
  esac
done

faulty=0
for match in "${matches[@]}"; do
  level=${match%%:*}
  reference=${match#*:}
  name=$level-vs-$reference-$tc
  players=(-engine "cmd=$valcor" "name=valcor-$level" option.UCI_LimitStrength=true "option.UCI_Elo=$level")
  case $reference in
    sf-*)
      players+=(-engine "cmd=$stockfish" "name=$reference" option.UCI_LimitStrength=true
        "option.UCI_Elo=${reference#sf-}")
      ;;
    valcor-*)
      players+=(-engine "cmd=$valcor" "name=$reference" option.UCI_LimitStrength=true
        "option.UCI_Elo=${reference#valcor-}")
      ;;
  esac
  echo "calibrate.sh: $games games, valcor-$level against $reference at $tc"
  rm -f "$out/$name.pgn" "$out/$name.log"
  status=0
  (cd "$out" && "$fastchess" "${players[@]}" -each "tc=$tc" option.Hash=16 option.Threads=1 \
    -rounds $((games / 2)) -games 2 -repeat -concurrency "$concurrency" \
    -openings "file=$openings" format=epd order=random -srand "$RANDOM" \
    -pgnout "file=$out/$name.pgn" -log "file=$out/$name.log" level=warn) >"$out/$name.out" 2>&1 || status=$?
  touch "$out/$name.log"
  # From the level's side; the PGN's results tell who won each game.
  read -r wins draws losses < <(awk -v me="valcor-$level" '
    /^\[White "/ { w = $0; sub(/^\[White "/, "", w); sub(/"\]$/, "", w) }
    /^\[Result "/ {
      r = $0; sub(/^\[Result "/, "", r); sub(/"\]$/, "", r)
      if (r == "1/2-1/2") d++
      else if ((r == "1-0") == (w == me)) win++
      else if (r == "1-0" || r == "0-1") loss++
    }
    END { printf "%d %d %d\n", win, d, loss }' "$out/$name.pgn")
  # Valcor's warnings and every game that did not end on the board count;
  # Stockfish's limited levels warn of their own (their bestmove is not
  # their pv's first move), which is its business.
  # A game's own result line names both players; the Termination tag below
  # counts that game once, whoever lost it.
  faults=$(grep -hE "loses on time|[Ii]llegal|disconnect|stall|crash|Warning" "$out/$name.out" "$out/$name.log" |
    grep -v "^Finished game" | grep -cE "valcor-" || true)
  faults=$((faults + $(grep -E '^\[Termination "' "$out/$name.pgn" | grep -cv '"normal"' || true)))
  [[ $status -eq 0 ]] || faults=$((faults + 1))
  ((faults == 0)) || faulty=1
  echo "$level $reference $tc $wins $draws $losses $faults" | tee -a "$out/results.txt"
done

# Debian's python3 is the one with python3-matplotlib for the plot.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
"$python" "$here/tools/calibrate_fit.py" "$out/results.txt" ${plot:+--plot "$plot"}
exit $faulty
