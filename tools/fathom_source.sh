#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Brings Debian's source package of Fathom, the Syzygy probing library, into
# DIR and unpacks it there; prints the unpacked folder. The programs that are
# handed out link a static Fathom built from it (the Makefile's Section 5),
# and the release ships the package's three files beside them as the
# library's source and licence (debian/copyright: MIT).
#
#   tools/fathom_source.sh DIR
#
# The version is pinned (FATHOM_VERSION, Debian 12's), so that the same
# commit always builds the same library; a DIR that already holds it is
# used as it is, after its checksums are checked against the .dsc.
# `apt-get source` needs a deb-src line for the suite in APT's sources; a
# machine without one gets told the line to add (.ci/run adds it).
set -euo pipefail

dir=${1:?usage: tools/fathom_source.sh DIR}
version=${FATHOM_VERSION:-1.0+git.20190811.97fb5c-1}
upstream=${version%-*}
dsc=fathom_$version.dsc
unpacked=fathom-$upstream

mkdir -p "$dir"
cd "$dir"

if [[ ! -f $dsc ]]; then
  # apt-get writes the files where it stands; _apt may not read a folder
  # of root's, and says so on every download.
  if ! apt-get source --download-only "fathom=$version" >apt-source.log 2>&1; then
    cat apt-source.log >&2
    cat >&2 <<EOF
fathom_source: apt-get source fathom=$version failed. It needs Debian's
source index: add /etc/apt/sources.list.d/debian-src.sources with

Types: deb-src
URIs: (the mirror of your deb lines, ending in /debian)
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

then apt-get update (or give an unpacked source as FATHOM_SRC to make).
EOF
    exit 1
  fi
  rm -f apt-source.log
fi

# The .dsc names each file with its SHA-256: the files must be those.
files=()
while read -r sum size name; do
  [[ -n $name ]] || continue
  files+=("$name")
  if ! echo "$sum  $name" | sha256sum --check --quiet --status 2>/dev/null; then
    echo "fathom_source: $dir/$name is not the file $dsc names (SHA-256 $sum, $size bytes)" >&2
    exit 1
  fi
done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
if [[ ${#files[@]} -ne 2 ]]; then
  echo "fathom_source: $dsc names ${#files[@]} files, not an .orig.tar.gz and a .debian.tar.xz" >&2
  exit 1
fi

# Format 3.0 (quilt) without patches: the upstream archive, then debian/.
if [[ ! -f $unpacked/src/tbprobe.c ]]; then
  rm -rf "$unpacked"
  tar -xzf "fathom_$upstream.orig.tar.gz"
  tar -xJf "fathom_$version.debian.tar.xz" -C "$unpacked"
  if [[ -d $unpacked/debian/patches ]]; then
    echo "fathom_source: $version brings patches (debian/patches); this script applies none" >&2
    exit 1
  fi
fi
echo "$PWD/$unpacked"
