# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives one engine process through a scripted UCI session; sourced by
# tools/uci_session.sh and .ci/tsan_session.sh.
#
#   start_session COMMAND [ARG...]   starts the engine; its standard error goes to $work/err
#   send LINE...                     writes lines, counting "go" and "isready"
#   expect PREFIX                    reads until a line starts with PREFIX
#   finish_session                   closes the input, reads what is left, waits,
#                                    and checks what every session must show
#   report NAME SUMMARY ERR_LINES    prints the verdict; exit 1 on any problem
#
# Every line read is kept in $work/out. The caller sets step_timeout (seconds
# per step) and work (a scratch folder, removed by the caller's trap).

# shellcheck disable=SC2154  # work and step_timeout come from the caller
problems=()
gos=0
readies=0

start_session() {
  : >"$work/out"
  coproc ENGINE { exec "$@" 2>"$work/err"; }
  # Copies of the pipes: bash closes its own as soon as the program exits,
  # which may come before its last lines have been read.
  if ! exec {engine_in}>&"${ENGINE[1]:-}" {engine_out}<&"${ENGINE[0]:-}" 2>/dev/null; then
    echo "session: FAILED: $* ended at once: $(head -c 2000 "$work/err")"
    exit 1
  fi
  eval "exec ${ENGINE[1]}>&- ${ENGINE[0]}<&-"
  # shellcheck disable=SC2153  # set by coproc
  engine_pid=$ENGINE_PID
}

send() {
  local line
  for line in "$@"; do
    printf '%s\n' "$line" >&"$engine_in"
    [[ $line == go* ]] && gos=$((gos + 1))
    [[ $line == isready ]] && readies=$((readies + 1))
  done
  return 0
}

expect() {
  local want=$1 line deadline=$((SECONDS + step_timeout))
  while ((SECONDS < deadline)); do
    if IFS= read -r -t $((deadline - SECONDS + 1)) line <&"$engine_out"; then
      printf '%s\n' "$line" >>"$work/out"
      [[ $line == "$want"* ]] && return 0
    else
      break
    fi
  done
  problems+=("no '$want' within ${step_timeout} s")
  return 1
}

# The n-th bestmove line of the session (1 = first), or nothing.
nth_bestmove() {
  { grep '^bestmove' "$work/out" || true; } | sed -n "$1p"
}

finish_session() {
  exec {engine_in}>&-
  local line rc=0
  while IFS= read -r -t "$step_timeout" line <&"$engine_out"; do printf '%s\n' "$line" >>"$work/out"; done || true
  wait "$engine_pid" || rc=$?

  [[ $rc -eq 0 ]] || problems+=("exit status $rc")
  if [[ -s $work/err ]]; then problems+=("output on standard error"); fi
  bestmoves=$(grep -c '^bestmove' "$work/out" || true)
  [[ $bestmoves -eq $gos ]] || problems+=("$bestmoves bestmove lines, $gos go commands")
  local readyoks
  readyoks=$(grep -c '^readyok' "$work/out" || true)
  [[ $readyoks -eq $readies ]] || problems+=("$readyoks readyok lines, $readies isready commands")
  if grep '^bestmove' "$work/out" | grep -qvE '^bestmove ([a-h][1-8][a-h][1-8][nbrq]?|0000)( ponder [a-h][1-8][a-h][1-8][nbrq]?)?$'; then
    problems+=("malformed bestmove line")
  fi
}

report() {
  local name=$1 summary=$2 err_lines=$3
  if [[ ${#problems[@]} -gt 0 ]]; then
    echo "$name: FAILED: $(IFS=';'; echo "${problems[*]}")"
    echo "--- standard output (last 40 lines)"
    tail -n 40 "$work/out"
    echo "--- standard error (first $err_lines lines)"
    head -n "$err_lines" "$work/err"
    exit 1
  fi
  echo "$name: $summary"
}
