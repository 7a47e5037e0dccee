#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Continuous integration of the browser edition: installs what is missing
# (emscripten, node-acorn, chromium), builds build-wasm/valcor.{js,wasm},
# checks its bench signature and speed against the native program, runs the
# browser and Node tests (web/test), the hostile-input table, a few whole
# games and the UCI conduct check (tests/games/conduct.js) against the
# Node-wrapped engine.
# A few minutes on two cores.
#
#   .ci/ci_web.sh [NATIVE]
#
# NATIVE is the native program to compare with (default build/valcor; built
# into build-wasm/native when missing).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
native=${1:-build/valcor}
jobs=$(nproc)
started=$SECONDS
wasm_engine=$root/web/valcor-wasm

section() {
  printf '\n=== web: %s (%d s)\n' "$*" $((SECONDS - started))
}

# ---------------------------------------------------------------------------
section "packages"
export DEBIAN_FRONTEND=noninteractive
# fonts-liberation is only a recommendation of chromium: without it the page has
# no font to draw its text with.
packages=(emscripten node-acorn chromium fonts-liberation cmake g++ libgtest-dev make)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [[ ${#missing[@]} -gt 0 ]]; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
(cd web && npm ci --no-audit --no-fund --loglevel=error)
(cd tests/games && npm ci --no-audit --no-fund --loglevel=error)
em++ --version | head -n 1
chromium --version 2>/dev/null || true

# ---------------------------------------------------------------------------
section "make wasm"
make wasm -j"$jobs"
ls -l build-wasm/valcor.js build-wasm/valcor.wasm

section "bench: the same signature as the native program, and the speed"
if [[ ! -x $native ]]; then
  native=build-wasm/native/valcor
  make -j"$jobs" EXE="$native"
fi
native_line=$("$native" bench 2>&1 | tail -n 1)
wasm_line=$("$wasm_engine" bench 2>&1 | tail -n 1)
echo "native: $native_line"
echo "wasm:   $wasm_line"
native_nodes=${native_line%% nodes*}
wasm_nodes=${wasm_line%% nodes*}
if [[ $native_nodes != "$wasm_nodes" ]]; then
  echo "bench signatures differ: native $native_nodes, wasm $wasm_nodes" >&2
  exit 1
fi
tools/bench_signature.sh "$wasm_engine" >/dev/null
awk -v n="${native_line#* nodes }" -v w="${wasm_line#* nodes }" \
  'BEGIN { printf "wasm speed: %.2f of native\n", (w + 0) / (n + 0) }'

# ---------------------------------------------------------------------------
section "browser and Node tests (web/test)"
node --test --test-concurrency=1 web/test/*.test.mjs

# ---------------------------------------------------------------------------
section "hostile input against the wasm engine"
# The table's program path is fixed when it is compiled: compiled here
# against the wrapper.
modules=()
for f in src/*.cpp; do [[ $f == src/main.cpp ]] || modules+=("$f"); done
g++ -std=c++17 -O2 -Isrc -DVALCOR_BINARY="\"$wasm_engine\"" tests/hostile_test.cpp tests/engine_process.cpp \
  "${modules[@]}" -lgtest -lgtest_main -pthread -o build-wasm/hostile_tests
build-wasm/hostile_tests --gtest_brief=1

section "UCI transcripts against the wasm engine"
# Some cases do not apply: the option list names the browser build's hash
# limit, an address-space limit small enough for the native fallback
# leaves Node no room to start, and the debug log's file lives in the
# engine's own file system, not on the disk the test reads.
g++ -std=c++17 -O2 -Isrc -DVALCOR_BINARY="\"$wasm_engine\"" -DVALCOR_TEST_DATA="\"$root/tests/data\"" -DVALCOR_ENGINE_MAX_HASH_MB=256 -DVALCOR_ENGINE_MAX_THREADS=1 \
  tests/uci_test.cpp tests/engine_process.cpp "${modules[@]}" -lgtest -lgtest_main -pthread -o build-wasm/uci_tests
build-wasm/uci_tests --gtest_brief=1 \
  --gtest_filter=-UciTranscript.IdentifiesItselfAndItsOptions:UciOptions.HashThatCannotBeHadFallsBack:UciLog.EachLineOnceWithItsDirection

section "whole games of the wasm engine"
node tests/games/selfplay.js --engine "$wasm_engine" --games 4 --tc 1+0.05 --concurrency 2 --quiet \
  --pgn build-wasm/games.pgn

# ---------------------------------------------------------------------------
section "UCI conduct of the wasm engine"
node tests/games/conduct.js --engine "$wasm_engine" --runs 2 --grace 1500

section "web: all passed"
