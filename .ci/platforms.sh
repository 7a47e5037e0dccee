#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs that are handed out, each run where it runs: the Windows ones
# under wine, the aarch64 one under qemu-aarch64, the Linux ones as they
# are. Each must print the native bench signature, list the four Syzygy
# options and answer the table positions of tools/syzygy_check.sh as the
# native program does; the Windows programs import only what Windows Vista
# has (.ci/windows-imports.txt). The 64-bit Windows and the aarch64 programs
# also go through the scripted UCI sessions (isready and stop during a
# search, ponderhit, quit during a search, bad input), refereed games on one
# and two threads, and the Windows one through the UCI conduct check
# (tests/games/conduct.js; fastchess's own too when one is installed).
# Then `make release`, whose programs must be byte for byte the ones built
# here before from other object folders, with every other file of a release
# beside them. A few minutes on two cores; run by .ci/run after the native
# build and the browser edition.
#
#   .ci/platforms.sh NATIVE BUILD_DIR
#
# NATIVE is the native program (with Syzygy: libfathom-dev) whose answers
# the others must give; BUILD_DIR a scratch folder (wrappers, the wine
# prefix, the programs). FASTCHESS names an installed fastchess program;
# without one on PATH either its check is skipped (tools/fastchess.sh says so).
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
# The programs of tools/release_files.txt: every row but the browser's.
mapfile -t platforms < <(grep -v '^#' tools/release_files.txt | awk -F' *[|] *' '$2 != "web" { print $1 }')
make -s -j"$jobs" "${platforms[@]}" PLATFORM_DIR="$bin" PLATFORM_OBJ_DIR="$out/obj"
file "$bin"/* | sed "s|$bin/||"
for exe in "$bin"/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | sort -u | tr '\n' ' ')
  echo "$(basename "$exe"): $dlls"
  if [[ $dlls != "KERNEL32.dll msvcrt.dll " ]]; then
    echo "platforms: $(basename "$exe") imports from $dlls, not only KERNEL32.dll and msvcrt.dll" >&2
    exit 1
  fi
  new_imports=$(x86_64-w64-mingw32-objdump -p "$exe" |
    awk '/DLL Name: KERNEL32/ { k = 1; next } /DLL Name/ { k = 0 } k && /^\t/ && $NF != "Bound-To" { print $NF }' |
    sort -u | comm -23 - <(grep -v '^#' .ci/windows-imports.txt | sort -u))
  if [[ -n $new_imports ]]; then
    echo "platforms: $(basename "$exe") imports what .ci/windows-imports.txt does not list:" $new_imports >&2
    echo "platforms: check each one's minimum Windows version (the release texts say Vista)" >&2
    exit 1
  fi
done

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

# The table positions, as the native program answers them.
tables=$root/tests/data/syzygy
tools/syzygy_check.sh "$native" "$tables" >"$out/syzygy-native.txt"
if [[ $(grep -c '^option name Syzygy' "$out/syzygy-native.txt") -ne 4 ]]; then
  echo "platforms: $native lists no Syzygy options (built without libfathom-dev?)" >&2
  exit 1
fi
check_tables() {
  local name=$1 program=$2 path=${3:-$tables}
  tools/syzygy_check.sh "$program" "$tables" "$path" >"$out/syzygy-$name.txt"
  if ! diff "$out/syzygy-native.txt" "$out/syzygy-$name.txt"; then
    echo "platforms: $name answers the table positions otherwise than the native program (above)" >&2
    exit 1
  fi
  echo "$name: $(grep -c '^option name Syzygy' "$out/syzygy-$name.txt") Syzygy options, the native answers in" \
    "$(grep -c '^bestmove' "$out/syzygy-$name.txt") table positions"
}

# The -v3 programs need BMI2 and AVX2 of the processor running them.
has_v3=false
grep -qw bmi2 /proc/cpuinfo && grep -qw avx2 /proc/cpuinfo && has_v3=true

section "Linux programs"
check_signature linux-x86-64 "$bin/valcor-linux-x86-64"
check_signature linux-i386 "$bin/valcor-linux-i386"
if $has_v3; then check_signature linux-x86-64-v3 "$bin/valcor-linux-x86-64-v3"; fi
check_tables linux-x86-64 "$bin/valcor-linux-x86-64"
check_tables linux-i386 "$bin/valcor-linux-i386"
if $has_v3; then check_tables linux-x86-64-v3 "$bin/valcor-linux-x86-64-v3"; fi

# ---------------------------------------------------------------------------
# Wrappers: one path that GUIs' and harnesses' "engine command" can name.

export WINEPREFIX=$out/wineprefix WINEDEBUG=-all
wine_wrapper() {
  printf '#!/bin/sh\nexport WINEPREFIX="%s" WINEDEBUG=-all\nexec wine "%s" "$@"\n' "$WINEPREFIX" "$1" >"$2"
  chmod +x "$2"
}
wine_wrapper "$bin/valcor-windows-x86-64.exe" "$out/valcor-windows"
wine_wrapper "$bin/valcor-windows-x86-64-v3.exe" "$out/valcor-windows-v3"
wine_wrapper "$bin/valcor-windows-i386.exe" "$out/valcor-windows-i386"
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
check_signature windows-i386 "$out/valcor-windows-i386"
if $has_v3; then check_signature windows-x86-64-v3 "$out/valcor-windows-v3"; fi
# The tables' folder as a Windows program names it (Z:\...).
windows_tables=$(winepath -w "$tables" 2>/dev/null)
check_tables windows-x86-64 "$out/valcor-windows" "$windows_tables"
check_tables windows-i386 "$out/valcor-windows-i386" "$windows_tables"
if $has_v3; then check_tables windows-x86-64-v3 "$out/valcor-windows-v3" "$windows_tables"; fi
tools/uci_session.sh "$out/valcor-windows"
.ci/tsan_session.sh "$out/valcor-windows" 2
node tests/games/conduct.js --engine "$out/valcor-windows" --runs 2 --grace 1000
tools/fastchess.sh "$out/valcor-windows" --runs 2 --games 0
games "$out/valcor-windows" windows 1 4 2+0.05 2
games "$out/valcor-windows" windows 2 2 2+0.05 1

# ---------------------------------------------------------------------------
section "aarch64 under qemu"
check_tables linux-aarch64 "$out/valcor-aarch64"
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
label=$(tools/describe.sh --label)
for p in "${platforms[@]}"; do
  suffix=
  [[ $p == windows-* ]] && suffix=.exe
  cmp "$bin/valcor-$p$suffix" "$dist/valcor-$label-$p$suffix"
  [[ -s $dist/valcor-$label-$p.txt ]]
done
for f in LICENSE RELEASE-NOTES.md fathom-copyright.txt "valcor-$label-source.tar.gz" "valcor-$label-web.txt"; do
  [[ -s $dist/$f ]] || { echo "platforms: the release lacks $f" >&2; exit 1; }
done
ls "$dist"/fathom_*.dsc "$dist"/fathom_*.orig.tar.gz "$dist"/fathom_*.debian.tar.xz >/dev/null
# Each text is its own system's.
grep -q certutil "$dist/valcor-$label-windows-x86-64.txt"
! grep -q -i -e droidfish -e certutil "$dist/valcor-$label-linux-x86-64.txt"
! grep -q -e Arena -e SmartScreen "$dist/valcor-$label-linux-aarch64.txt"
listing=$(tar -tzf "$dist/valcor-$label-web.tar.gz")
# Every module of the page (wasm-pre.js is linked into valcor.js instead).
page_modules=$(cd web && printf 'web/%s\n' *.js | grep -vx web/wasm-pre.js)
for f in index.html web/index.html $page_modules web/vendor/chess.js/chess.js build-wasm/valcor.js build-wasm/valcor.wasm; do
  grep -qx "valcor-$label-web/$f" <<<"$listing" || { echo "platforms: the web bundle lacks $f" >&2; exit 1; }
done
# The source archive knows what it is without git.
rm -rf "$out/source" && mkdir -p "$out/source"
tar -xzf "$dist/valcor-$label-source.tar.gz" -C "$out/source"
archived=$("$out/source/valcor-$label/tools/describe.sh" --label)
# (A tree with changes is archived as a commit of its own, with its own name.)
if [[ $label != *-dirty && $archived != "$label" ]]; then
  echo "platforms: the source archive describes itself as $archived, the checkout as $label" >&2
  exit 1
fi
echo "release: programs identical to the builds above; the source archive is $archived"

section "all platforms passed"
