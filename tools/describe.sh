#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a build is: the version of src/uci.h, the commit and, when the commit
# carries the release tag, that tag. From git where this folder is a
# checkout of its own; from tools/archive_version.txt in a `git archive` of
# the commit (.gitattributes has git fill it in); "unknown" otherwise.
#
#   tools/describe.sh                 prints LABEL COMMIT TAG (TAG "-" if none)
#   tools/describe.sh --label         prints LABEL only
#   tools/describe.sh --header FILE   writes the program's build_id.h into
#                                     FILE when its text changes
#
# LABEL names the files of a release and starts `valcor --version`:
#   1.0.0                   the commit is tagged v1.0.0
#   1.0.0-3-g0123456789ab   3 commits after the tag v0.9.0 (or any v* tag)
#   1.0.0-g0123456789ab     no release tag in its history (a clone
#                           without tags, as CI's)
#   1.0.0-unknown           neither git nor an archive told the commit
# with "-dirty" appended while tracked files differ from the commit.
# A commit tagged with another version than the source's is an error.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/.*RELEASE_VERSION\[\] = "\([0-9][0-9.]*\)".*/\1/p' "$root/src/uci.h" | head -n 1)
if [[ -z $version ]]; then
  echo "describe: no RELEASE_VERSION in src/uci.h" >&2
  exit 1
fi

commit=unknown
described=
dirty=
toplevel=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)
if [[ -n $toplevel && $(cd "$toplevel" && pwd -P) == $(cd "$root" && pwd -P) ]]; then
  commit=$(git -C "$root" rev-parse HEAD)
  described=$(git -C "$root" describe --tags --match 'v[0-9]*' --abbrev=12 HEAD 2>/dev/null || true)
  git -C "$root" update-index -q --refresh >/dev/null 2>&1 || true
  git -C "$root" diff-index --quiet HEAD -- 2>/dev/null || dirty=-dirty
elif [[ -f $root/tools/archive_version.txt ]]; then
  # Two lines: the commit, then `git describe` of it (empty without a tag).
  { read -r archived_commit || true; read -r archived_described || true; } <"$root/tools/archive_version.txt"
  if [[ $archived_commit =~ ^[0-9a-f]{40}$ ]]; then
    commit=$archived_commit
    described=${archived_described:-}
  fi
fi

tag=-
short=${commit:0:12}
if [[ $commit == unknown ]]; then
  label=$version-unknown
elif [[ $described =~ ^v[0-9][0-9.]*$ ]]; then
  tag=$described
  if [[ $tag != "v$version" ]]; then
    echo "describe: the commit is tagged $tag, but src/uci.h says version $version" >&2
    exit 1
  fi
  label=$version
elif [[ $described =~ ^v[0-9][0-9.]*-([0-9]+)-g[0-9a-f]+$ ]]; then
  label=$version-${BASH_REMATCH[1]}-g$short
else
  label=$version-g$short
fi
label=$label$dirty

case ${1:-} in
  "")
    echo "$label $commit $tag"
    ;;
  --label)
    echo "$label"
    ;;
  --header)
    file=${2:?usage: tools/describe.sh --header FILE}
    text="// Written by tools/describe.sh for this build: what --version says.
#define VALCOR_BUILD_LABEL \"$label\"
#define VALCOR_BUILD_COMMIT \"$commit$dirty\"
#define VALCOR_BUILD_TAG \"${tag#-}\""
    mkdir -p "$(dirname "$file")"
    if [[ ! -f $file ]] || [[ $(cat "$file") != "$text" ]]; then
      printf '%s\n' "$text" >"$file"
    fi
    ;;
  *)
    echo "usage: tools/describe.sh [--label | --header FILE]" >&2
    exit 2
    ;;
esac
