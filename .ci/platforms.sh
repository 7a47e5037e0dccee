#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs that are handed out, each run where it runs: the Windows one
# under wine, the aarch64 one under qemu-aarch64, the Linux ones as they
# are. Each must print the native bench signature; the Windows and aarch64
# ones also go through the scripted UCI sessions (isready and stop during a
# search, ponderhit, quit during a search, bad input), refereed games on one
# and two threads, and the Windows one through fastchess's compliance check.
# Then `make release`, whose programs must be byte for byte the ones built
# here before from other object folders. A few minutes on two cores; run
# by .ci/run after the native build and the browser edition.
#
#   .ci/platforms.sh NATIVE BUILD_DIR
#
# NATIVE is the native program whose bench signature the others must print;
# BUILD_DIR a scratch folder (wrappers, the wine prefix, the programs).
# FASTCHESS names a fastchess program; without it the compliance check is
# skipped (tools/fastchess.sh says so).
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
native=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)
jobs=$(nproc)
((jobs <= 8)) || jobs=8
started=$SECONDS

section() {
  printf '\n=== platforms: %s (%d s)\n' "$*" $((SECONDS - started))
}

signature_of() {
  tools/bench_signature.sh "$1"
}

# ---------------------------------------------------------------------------
section "builds"
bin=$out/bin
platforms=(linux-x86-64 linux-x86-64-v3 linux-i386 linux-aarch64 windows-x86-64 windows-x86-64-v3)
make -s -j"$jobs" "${platforms[@]}" PLATFORM_DIR="$bin" PLATFORM_OBJ_DIR="$out/obj"
file "$bin"/* | sed "s|$bin/||"
x86_64-w64-mingw32-objdump -p "$bin/valcor-windows-x86-64.exe" | grep 'DLL Name' | sort -u

want=$(signature_of "$native")
echo "native signature: $want"
check_signature() {
  local name=$1 program=$2 got
  got=$(signature_of "$program")
  if [[ $got != "$want" ]]; then
    echo "platforms: $name prints bench signature $got, the native program $want" >&2
    exit 1
  fi
  echo "$name: $got"
}

# The -v3 programs need BMI2 and AVX2 of the processor running them.
has_v3=false
grep -qw bmi2 /proc/cpuinfo && grep -qw avx2 /proc/cpuinfo && has_v3=true

section "Linux programs"
check_signature linux-x86-64 "$bin/valcor-linux-x86-64"
check_signature linux-i386 "$bin/valcor-linux-i386"
if $has_v3; then check_signature linux-x86-64-v3 "$bin/valcor-linux-x86-64-v3"; fi

# ---------------------------------------------------------------------------
# Wrappers: one path that GUIs' and harnesses' "engine command" can name.

export WINEPREFIX=$out/wineprefix WINEDEBUG=-all
wine_wrapper() {
  printf '#!/bin/sh\nexport WINEPREFIX="%s" WINEDEBUG=-all\nexec wine "%s" "$@"\n' "$WINEPREFIX" "$1" >"$2"
  chmod +x "$2"
}
wine_wrapper "$bin/valcor-windows-x86-64.exe" "$out/valcor-windows"
wine_wrapper "$bin/valcor-windows-x86-64-v3.exe" "$out/valcor-windows-v3"
printf '#!/bin/sh\nexec qemu-aarch64 "%s" "$@"\n' "$bin/valcor-linux-aarch64" >"$out/valcor-aarch64"
chmod +x "$out/valcor-aarch64"

games() {
  local engine=$1 name=$2 threads=$3 count=$4 tc=$5 concurrency=$6
  node tests/games/selfplay.js --engine "$engine" --threads "$threads" --games "$count" --tc "$tc" \
    --concurrency "$concurrency" --quiet --pgn "$out/games-$name-threads$threads.pgn"
}

# ---------------------------------------------------------------------------
section "Windows under wine"
# The first start makes the prefix (some 13 s); every later one takes about 1 s.
wine cmd /c exit >/dev/null 2>&1 || true
check_signature windows-x86-64 "$out/valcor-windows"
if $has_v3; then check_signature windows-x86-64-v3 "$out/valcor-windows-v3"; fi
tools/uci_session.sh "$out/valcor-windows"
.ci/tsan_session.sh "$out/valcor-windows" 2
tools/fastchess.sh "$out/valcor-windows" --runs 2 --games 0
games "$out/valcor-windows" windows 1 4 2+0.05 2
games "$out/valcor-windows" windows 2 2 2+0.05 1

# ---------------------------------------------------------------------------
section "aarch64 under qemu"
tools/uci_session.sh "$out/valcor-aarch64"
.ci/tsan_session.sh "$out/valcor-aarch64" 2
# Perft, eval and the bench signature, all equal to the native program's.
COMPARE_SESSION=0 PERFT_JOBS=$jobs tools/compare_builds.sh "$native" "$out/valcor-aarch64" "$root/tests/data/perft_suite.epd" 100000
games "$out/valcor-aarch64" aarch64 1 4 3+0.05 2
games "$out/valcor-aarch64" aarch64 2 2 3+0.05 1

# ---------------------------------------------------------------------------
section "make release: every file, and the same programs as above"
dist=$out/dist
tools/release.sh "$dist"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS)
version=$(sed -n 's/.*ENGINE_VERSION\[\] = "\([0-9][0-9.]*\)".*/\1/p' src/uci.h | head -n 1)
for p in "${platforms[@]}"; do
  suffix=
  [[ $p == windows-* ]] && suffix=.exe
  cmp "$bin/valcor-$p$suffix" "$dist/valcor-$version-$p$suffix"
  [[ -s $dist/valcor-$version-$p.txt ]]
done
listing=$(tar -tzf "$dist/valcor-$version-web.tar.gz")
for f in index.html web/index.html web/app.js web/vendor/chess.js/chess.js build-wasm/valcor.js build-wasm/valcor.wasm; do
  grep -qx "valcor-$version-web/$f" <<<"$listing" || { echo "platforms: the web bundle lacks $f" >&2; exit 1; }
done
echo "release: programs identical to the builds above"

section "all platforms passed"
