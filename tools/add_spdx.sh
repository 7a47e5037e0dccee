#!/usr/bin/env bash
# Gives every source file of the repository its licence line,
#
#   // SPDX-License-Identifier: GPL-3.0-or-later     (C++ and JavaScript)
#   # SPDX-License-Identifier: GPL-3.0-or-later      (shell, make, CMake)
#
# as its first line, or its second after a "#!" line.
#
#   tools/add_spdx.sh           adds the line where it is missing
#   tools/add_spdx.sh --check   only lists the files without it; exit 1 if any
#
# Idempotent: a file that has the identifier in its first five lines is left
# alone. The files are the tracked ones (git ls-files) of these kinds:
# src/, tests/, tools/ and .ci/ sources, the build files and .ci/run; data,
# corpora, JSON and documents have none.
set -euo pipefail

mode=add
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

cd "$(dirname "$0")/.."
identifier='SPDX-License-Identifier: GPL-3.0-or-later'

# The comment leader for a path, or nothing when the file takes no line.
leader_for() {
  case "$1" in
    tests/fuzz/corpus_*/* | tests/data/*) ;;
    *.h | *.cpp | *.js) echo '//' ;;
    *.sh | *.cmake | */CMakeLists.txt | CMakeLists.txt | Makefile | .ci/run) echo '#' ;;
  esac
}

missing=0
while IFS= read -r -d '' path; do
  [[ -f $path ]] || continue
  leader=$(leader_for "$path")
  [[ -n $leader ]] || continue
  if head -n 5 "$path" | grep -q 'SPDX-License-Identifier:'; then
    continue
  fi
  missing=$((missing + 1))
  if [[ $mode == check ]]; then
    echo "$path"
    continue
  fi
  line="$leader $identifier"
  tmp=$(mktemp "$path.spdx.XXXXXX")
  if [[ $(head -c 2 "$path") == '#!' ]]; then
    { head -n 1 "$path"; echo "$line"; tail -n +2 "$path"; } >"$tmp"
  else
    { echo "$line"; cat "$path"; } >"$tmp"
  fi
  # Keep the file's mode (executable scripts stay executable).
  chmod --reference="$path" "$tmp"
  mv "$tmp" "$path"
  echo "added: $path"
done < <(git ls-files -z)

if [[ $mode == check ]]; then
  if ((missing > 0)); then
    echo "$missing file(s) without the licence line; tools/add_spdx.sh adds it" >&2
    exit 1
  fi
  echo "every source file has the licence line"
fi
