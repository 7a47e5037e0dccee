#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything that is handed out into DIST (default dist/): the static
# programs of `make PLATFORM` and the browser bundle, each named with the
# version (valcor-0.9.7-windows-x86-64.exe), a short text beside each that
# says what it is and how to set it up in a GUI, and SHA256SUMS over all.
#
#   tools/release.sh [DIST]        (or: make release)
#
# The same commit gives the same bytes: every build starts from empty object
# folders in build-release/, the compilers see no path of the checkout and
# the linkers write no time stamp, and the bundle's archive takes its times
# from SOURCE_DATE_EPOCH (default: the commit's time), with sorted names and
# no owners. Needs the compilers that the Makefile's Section 5 names,
# emscripten (make wasm) and npm for the page's libraries.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
dist=${1:-dist}
stage=$root/build-release
jobs=${JOBS:-$(nproc)}
((jobs <= 8)) || jobs=8

version=$(sed -n 's/.*ENGINE_VERSION\[\] = "\([0-9][0-9.]*\)".*/\1/p' src/uci.h | head -n 1)
if [[ -z $version ]]; then
  echo "release: no ENGINE_VERSION found in src/uci.h" >&2
  exit 1
fi
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
# Anything the tools would take from the environment: one locale, one zone.
export LC_ALL=C TZ=UTC
umask 022

rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"
dist=$(cd "$dist" && pwd)

# ---------------------------------------------------------------------------
# The text beside each file.

describe() {
  local file=$1 what=$2 pick=$3 run=$4
  cat <<EOF
Valcor $version: $what

File: $file

Valcor is a chess engine: a console program that a chess GUI or a match
manager starts and talks to over UCI (the Universal Chess Interface). It
has no board of its own; started by itself it waits for UCI commands.

$pick

Setting it up (choose the protocol UCI wherever a program asks):
  Arena:        Engines > Install New Engine, choose the file.
  Cute Chess:   Tools > Settings > Engines > "+", Command: the file.
  BanksiaGUI:   add an engine in the engine settings, choose the file.
  Android apps: copy the file to the device and load it as a UCI engine;
                DroidFish, for one, lists the files of the DroidFish/uci
                folder under "Select engine".

Options that matter:
  Hash           table size in MB (default 32; 64 to 1024 for long games)
  Threads        search threads (default 1; at most the cores you give it)
  Move Overhead  milliseconds kept back for the GUI and the connection
                 (default 30; raise it for online play or a slow machine)
  Ponder         thinks on the opponent's time when the GUI asks for it

Check the file: $run bench
ends with "10860888 nodes ... nps": the node count is the same for every
build of this version; the nps line is the speed.

Licence: GNU General Public License, version 3 or later; the source is
the Valcor repository at version $version.
EOF
}

# ---------------------------------------------------------------------------
# The programs.

# Which file of the family to take.
pick_for() {
  case $1 in
    windows-x86-64* | linux-x86-64*)
      local family=${1%-v3}
      cat <<EOF
Which file: valcor-$version-$family-v3 is for x86-64 processors with BMI2
and AVX2 (Intel since 2013, Haswell on; AMD since 2015, every Ryzen) and
is the faster one there; valcor-$version-$family runs on every x86-64
processor. Where the -v3 one does not start, take the other.
EOF
      ;;
    linux-i386)
      echo "Which file: this one only for a 32-bit x86 system; a 64-bit one runs linux-x86-64."
      ;;
    linux-aarch64)
      cat <<EOF
Which file: this one for an Android phone or tablet with a 64-bit ARM
processor (nearly every one since 2015), a Raspberry Pi 3 or later with a
64-bit system, or any other aarch64 Linux.
EOF
      ;;
  esac
}

# platform | what it is
platforms=(
  "windows-x86-64|Windows (10, 11 and older) on any x86-64 processor"
  "windows-x86-64-v3|Windows on x86-64 processors with BMI2 and AVX2"
  "linux-x86-64|Linux on any x86-64 processor, statically linked"
  "linux-x86-64-v3|Linux on x86-64 processors with BMI2 and AVX2, statically linked"
  "linux-i386|Linux on 32-bit x86 processors with SSE2, statically linked"
  "linux-aarch64|Linux and Android on 64-bit ARM (ARMv8-A), statically linked"
)

for entry in "${platforms[@]}"; do
  IFS='|' read -r platform what <<<"$entry"
  suffix=
  [[ $platform == windows-* ]] && suffix=.exe
  echo "release: $platform"
  make -s -j"$jobs" "$platform" PLATFORM_DIR="$stage/bin" PLATFORM_OBJ_DIR="$stage/obj" >/dev/null
  name=valcor-$version-$platform
  cp "$stage/bin/valcor-$platform$suffix" "$dist/$name$suffix"
  if [[ -n $suffix ]]; then
    run="$name$suffix"
  else
    run="./$name"
  fi
  describe "$name$suffix" "$what." "$(pick_for "$platform")" "$run" >"$dist/$name.txt"
done

# ---------------------------------------------------------------------------
# The browser bundle: the page, its libraries and the engine, as static
# files under one folder; the page finds the engine in ../build-wasm/.

echo "release: web"
if [[ ! -d web/vendor ]]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
make -s -j"$jobs" wasm WASM_DIR="$stage/wasm" >/dev/null
web_name=valcor-$version-web
bundle=$stage/bundle/$web_name
mkdir -p "$bundle/web" "$bundle/build-wasm"
# Everything of web/ but what builds, serves or tests the page.
for item in web/*; do
  case ${item#web/} in
    README.md | node_modules | package.json | package-lock.json | serve.mjs | test | tools | uci.mjs | \
      valcor-wasm | wasm-pre.js) ;;
    *) cp -r "$item" "$bundle/web/" ;;
  esac
done
cp "$stage/wasm/valcor.js" "$stage/wasm/valcor.wasm" "$bundle/build-wasm/"
chmod 644 "$bundle/build-wasm/valcor.wasm"
cp LICENSE "$bundle/LICENSE"
cat >"$bundle/index.html" <<'EOF'
<!DOCTYPE html>
<meta charset="utf-8">
<meta http-equiv="refresh" content="0; url=web/">
<title>Valcor</title>
<a href="web/">Valcor</a>
EOF
find "$bundle" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --mode='u+rwX,go+rX,go-w' --format=gnu -C "$stage/bundle" -cf - "$web_name" | gzip -9n >"$dist/$web_name.tar.gz"
describe_web() {
  cat <<EOF
Valcor $version: the browser edition

File: $web_name.tar.gz

The same engine compiled to WebAssembly (one thread), with a page for
analysis and for play against it. Unpack the archive and put the folder
$web_name on any static web server (no special headers needed); open the
folder's address, which leads to web/. Most browsers refuse to start the
engine from a page opened straight from the disk; to try it on your own
machine: python3 -m http.server -d $web_name, then http://127.0.0.1:8000/

Contents: web/ (the page and its libraries: cm-chessboard and chess.js,
each with its licence under web/vendor/), build-wasm/valcor.js and
valcor.wasm (the engine), LICENSE.

Licence: GNU General Public License, version 3 or later; the source is
the Valcor repository at version $version.
EOF
}
describe_web >"$dist/$web_name.txt"

# ---------------------------------------------------------------------------

sums=$(cd "$dist" && find . -maxdepth 1 -type f -printf '%f\n' | sort | xargs sha256sum)
printf '%s\n' "$sums" >"$dist/SHA256SUMS"
echo "release: $(find "$dist" -maxdepth 1 -type f | wc -l) files in $dist"
(cd "$dist" && ls -l)
