#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything that is handed out into DIST (default dist/):
#   - the static programs of `make PLATFORM`, each with Syzygy tables through
#     a static Fathom, and the browser bundle, named with the build's label
#     (tools/describe.sh: valcor-1.0.0-windows-x86-64.exe at the tag v1.0.0,
#     valcor-1.0.0-3-g0123456789ab-... elsewhere);
#   - beside each a text for its kind of system (Windows, Linux, Android and
#     ARM, browser), made from tools/release_files.txt;
#   - the source of exactly what was built: valcor-LABEL-source.tar.gz (a
#     `git archive` of the commit) and Debian's source package of Fathom
#     (its .dsc and two archives) with its licence, fathom-copyright.txt;
#   - LICENSE, RELEASE-NOTES.md (the newest entry of CHANGELOG.md) and
#     SHA256SUMS over all.
#
#   tools/release.sh [DIST]        (or: make release, make -jN release)
#
# Jobs: JOBS=N when given; else, under `make -jN release`, make's N (its job
# server); else the processor count, at most 8.
#
# The same commit gives the same bytes: every build starts from empty object
# folders in build-release/, the compilers see no path of the checkout and
# the linkers write no time stamp, and the archives take their times from
# SOURCE_DATE_EPOCH (default: the commit's time), with sorted names and no
# owners. Needs git, the compilers that the Makefile's Section 5 names,
# apt-get source for Fathom (tools/fathom_source.sh), emscripten (make wasm)
# and npm for the page's libraries.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
dist=${1:-dist}
stage=$root/build-release

if [[ -n ${JOBS:-} ]]; then
  jobs=(-j"$JOBS")
elif [[ " ${MAKEFLAGS:-} " == *" -j"* || ${MAKEFLAGS:-} == *jobserver-auth* ]]; then
  jobs=()
else
  n=$(nproc)
  ((n <= 8)) || n=8
  jobs=(-j"$n")
fi

if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  echo "release: needs a git checkout (the source archive is the commit's)" >&2
  exit 1
fi
version=$(sed -n 's/.*RELEASE_VERSION\[\] = "\([0-9][0-9.]*\)".*/\1/p' src/uci.h | head -n 1)
read -r label commit tag < <(tools/describe.sh)
if [[ $label == *-dirty ]]; then
  echo "release: tracked files differ from the commit: the files are named $label," >&2
  echo "release: and the source archive holds the tree as it is now" >&2
fi
# The newest entry of the change log is this version's.
newest=$(sed -n 's/^## \[\{0,1\}\([0-9][0-9.]*\)\]\{0,1\}.*/\1/p' CHANGELOG.md | head -n 1)
if [[ $newest != "$version" ]]; then
  echo "release: the newest entry of CHANGELOG.md is ${newest:-none}, the version $version" >&2
  exit 1
fi
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
# Anything the tools would take from the environment: one locale, one zone.
export LC_ALL=C TZ=UTC
umask 022

fathom=$(tools/fathom_source.sh "$root/build-make/fathom-source")
fathom_package=$(dirname "$fathom")
fathom_dsc=$(ls "$fathom_package"/fathom_*.dsc)

rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"
dist=$(cd "$dist" && pwd)

# ---------------------------------------------------------------------------
# The texts beside the files. Each file's row of tools/release_files.txt
# gives its facts; the kind gives the steps.

licence_text() {
  cat <<EOF
Licence: GNU General Public License, version 3 or later (LICENSE). The
source of this build, commit $commit:
  valcor-$label-source.tar.gz
It builds with the two commands at the top of its README's developer part.
EOF
  if [[ $1 == yes ]]; then
    cat <<EOF
The program holds Fathom, the Syzygy probing library (MIT licence, by Jon
Dart, basil and Ronald de Man: fathom-copyright.txt), built from Debian's
source package beside it: $(basename "$fathom_dsc") and its two archives.
EOF
  fi
}

options_text() {
  cat <<EOF
Options that matter:
  Hash           table size in MB (default 32; 64 to 1024 for long games)
  Threads        search threads (default 1; at most the cores you give it)
  Move Overhead  milliseconds kept back for the GUI and the connection
                 (default 30; raise it for online play or a slow machine)
  Ponder         thinks on the opponent's time when the GUI asks for it
  UCI_LimitStrength, UCI_Elo   play like a weaker player (540 to 2000)
EOF
  if [[ $1 == yes ]]; then
    cat <<EOF
  SyzygyPath     the folders of your Syzygy endgame tables (.rtbw, .rtbz);
                 several with "$2" between them: $3
EOF
  fi
}

# FILE PLATFORM KIND FOR PROCESSOR SYSTEM TABLES
describe() {
  local file=$1 platform=$2 kind=$3 for=$4 processor=$5 system=$6 tables=$7
  local system_name tables_text=no
  [[ $tables == yes ]] && tables_text="yes: SyzygyPath names their folders (Options below)"
  case $kind in
    windows) system_name=Windows ;;
    linux) system_name=Linux ;;
    android) system_name="Android and 64-bit ARM Linux" ;;
  esac
  cat <<EOF
Valcor $label for $system_name: $platform

File:       $file
For:        $for
Processor:  $processor
System:     $system
Syzygy:     $tables_text
Version:    $label, commit $commit

Valcor is a chess engine: a console program that a chess GUI starts and
talks to over UCI (the Universal Chess Interface). It has no board or
window of its own; started by itself it waits for UCI commands.

EOF
  case $kind in
    windows)
      cat <<EOF
Which file: valcor-$label-windows-x86-64.exe runs on every 64-bit
Windows PC; the -v3 one is a few per cent faster on a processor with AVX2
and BMI2 (where it does not start, take the plain one); the -i386 one is
for 32-bit Windows. All three need Windows Vista or later.

Windows SmartScreen: the program carries no publisher's signature, so at
its first start Windows may say "Windows protected your PC". Check the
file first (below), then click "More info" and "Run anyway". A GUI that
starts it may need you to do this once by double-clicking the file.

Checking the file: compare its SHA-256 with its line in SHA256SUMS.
  Command Prompt:  certutil -hashfile $file SHA256
  PowerShell:      Get-FileHash $file

Setting it up (choose the protocol UCI wherever a program asks):
  Arena:        Engines > Install New Engine, choose the file.
  Cute Chess:   Tools > Settings > Engines > "+", Command: the file.
  BanksiaGUI:   add an engine in the engine settings, choose the file.
  Fritz, ChessBase: Engine > Create UCI Engine, choose the file.
  En Croissant, Nibbler: add an engine, choose the file.

EOF
      options_text "$tables" ";" 'C:\Syzygy\345;D:\Syzygy\6'
      cat <<EOF

Check the program: in a Command Prompt in its folder,
  $file bench
ends with "10860888 nodes ... nps": the node count is the same for every
build of this version; the nps figure is the speed.

EOF
      ;;
    linux)
      cat <<EOF
Which file: valcor-$label-linux-x86-64 runs on every 64-bit x86 PC; the
-v3 one is a few per cent faster on a processor with AVX2 and BMI2 (where
it does not start, take the plain one); the -i386 one is for 32-bit x86.
Each is static: it needs no library of the system.

Checking the file: sha256sum --check --ignore-missing SHA256SUMS

Starting it: chmod +x $file, then ./$file --version.

Setting it up (choose the protocol UCI wherever a program asks):
  Cute Chess:   Tools > Settings > Engines > "+", Command: the file.
  BanksiaGUI:   add an engine in the engine settings, choose the file.
  En Croissant, Nibbler, Arena for Linux: add an engine, choose the file.
  cutechess-cli, fastchess: -engine cmd=/path/to/$file

EOF
      options_text "$tables" ":" /data/syzygy/345:/data/syzygy/6
      cat <<EOF

Check the program: ./$file bench
ends with "10860888 nodes ... nps": the node count is the same for every
build of this version; the nps figure is the speed.

EOF
      ;;
    android)
      cat <<EOF
Which file: this one for an Android phone or tablet with a 64-bit ARM
processor and system, a Raspberry Pi 3 or later with a 64-bit system, or
any other 64-bit ARM (aarch64) Linux. It is static: it needs no library.

Android: the program is not an app; a chess app that runs UCI engines
starts it.
  DroidFish:    copy the file into the folder DroidFish/uci of the
                device's storage (over USB or with a file manager); in
                DroidFish's menu, "Select engine" then lists it by name.
  Other apps (Chess for Android, ...): import it as a UCI engine in the
                app's engine settings.

Raspberry Pi and other ARM Linux: chmod +x $file, then
./$file --version; in a GUI (Cute Chess, BanksiaGUI, ...) add it as a UCI
engine, or give it to cutechess-cli or fastchess as -engine cmd=...

Checking the file: sha256sum --check --ignore-missing SHA256SUMS (on
Android, with an app that shows a file's SHA-256).

EOF
      options_text "$tables" ":" /sdcard/syzygy
      cat <<EOF

Check the program (Linux): ./$file bench
ends with "10860888 nodes ... nps": the node count is the same for every
build of this version; the nps figure is the speed.

EOF
      ;;
  esac
  licence_text "$tables"
}

describe_web() {
  local file=$1 for=$2 system=$3
  cat <<EOF
Valcor $label: the browser edition

File:       $file
For:        $for
System:     $system
Syzygy:     no (the browser edition reads no endgame tables)
Version:    $label, commit $commit

The same engine compiled to WebAssembly (one thread), with a page for
analysis, game review and play against it. Unpack the archive and put the
folder valcor-$label-web on any static web server (no special headers
needed); open the folder's address, which leads to web/. Browsers refuse
to start the engine from a page opened straight from the disk; to try it
on your own machine (a Mac too): python3 -m http.server -d valcor-$label-web,
then http://127.0.0.1:8000/

Contents: web/ (the page and its libraries: cm-chessboard and chess.js,
each with its licence under web/vendor/), build-wasm/valcor.js and
valcor.wasm (the engine), LICENSE.

Checking the file: sha256sum --check --ignore-missing SHA256SUMS (Linux,
macOS: shasum -a 256 $file; Windows: certutil -hashfile $file SHA256)

EOF
  licence_text no
}

# ---------------------------------------------------------------------------
# The programs.

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

web_for= web_system=
while IFS='|' read -r platform kind for processor system tables; do
  platform=$(trim "$platform") kind=$(trim "$kind") tables=$(trim "$tables")
  for=$(trim "$for") processor=$(trim "$processor") system=$(trim "$system")
  if [[ $kind == web ]]; then
    web_for=$for web_system=$system
    continue
  fi
  suffix=
  [[ $kind == windows ]] && suffix=.exe
  echo "release: $platform"
  syzygy=0
  [[ $tables == yes ]] && syzygy=1
  make -s "${jobs[@]}" "$platform" PLATFORM_DIR="$stage/bin" PLATFORM_OBJ_DIR="$stage/obj" \
    FATHOM_SRC="$fathom" SYZYGY=$syzygy >/dev/null
  name=valcor-$label-$platform
  cp "$stage/bin/valcor-$platform$suffix" "$dist/$name$suffix"
  describe "$name$suffix" "$platform" "$kind" "$for" "$processor" "$system" "$tables" >"$dist/$name.txt"
done < <(grep -v '^#' tools/release_files.txt)

# ---------------------------------------------------------------------------
# The browser bundle: the page, its libraries and the engine, as static
# files under one folder; the page finds the engine in ../build-wasm/.

echo "release: web"
if [[ ! -d web/vendor ]]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
make -s "${jobs[@]}" wasm WASM_DIR="$stage/wasm" >/dev/null
web_name=valcor-$label-web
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
describe_web "$web_name.tar.gz" "$web_for" "$web_system" >"$dist/$web_name.txt"

# ---------------------------------------------------------------------------
# The sources, the licences and the notes.

echo "release: sources"
# A tree with changes is archived as it is (a commit object that no branch
# points to), so that the archive is still what was built.
tree=$commit
if [[ $label == *-dirty ]]; then
  tree=$(git stash create)
fi
git archive --format=tar --prefix="valcor-$label/" "$tree" | gzip -9n >"$dist/valcor-$label-source.tar.gz"
for f in "$fathom_package"/fathom_*.dsc "$fathom_package"/fathom_*.orig.tar.* "$fathom_package"/fathom_*.debian.tar.*; do
  cp "$f" "$dist/"
done
cp "$fathom/debian/copyright" "$dist/fathom-copyright.txt"
cp LICENSE "$dist/LICENSE"
{
  echo "# Valcor $label"
  echo
  if [[ $tag != - ]]; then
    echo "Commit $commit, tag $tag."
  else
    echo "Commit $commit, no release tag."
  fi
  awk '/^## / { if (seen) exit; seen = 1; next } seen' CHANGELOG.md
} >"$dist/RELEASE-NOTES.md"

# ---------------------------------------------------------------------------

sums=$(cd "$dist" && find . -maxdepth 1 -type f -printf '%f\n' | sort | xargs sha256sum)
printf '%s\n' "$sums" >"$dist/SHA256SUMS"
echo "release: $(find "$dist" -maxdepth 1 -type f | wc -l) files in $dist"
(cd "$dist" && ls -l)
