#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The table of released files in README.md and docs/platforms.md, made from
# tools/release_files.txt, between the lines
#   <!-- release-table: start (tools/release_table.sh writes this) -->
#   <!-- release-table: end -->
#
#   tools/release_table.sh            prints the table
#   tools/release_table.sh --write    puts it into both files
#   tools/release_table.sh --check    exit 1 when a file holds another table
#                                     (the release_table test)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/.*RELEASE_VERSION\[\] = "\([0-9][0-9.]*\)".*/\1/p' "$root/src/uci.h" | head -n 1)
start='<!-- release-table: start (tools/release_table.sh writes this) -->'
end='<!-- release-table: end -->'
files=("$root/README.md" "$root/docs/platforms.md")

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}

table() {
  echo '| File | For | Processor | System | Syzygy tables |'
  echo '|------|-----|-----------|--------|---------------|'
  grep -v '^#' "$root/tools/release_files.txt" | while IFS='|' read -r platform kind for processor system tables; do
    platform=$(trim "$platform") kind=$(trim "$kind")
    local name=valcor-$version-$platform
    case $kind in
      windows) name=$name.exe ;;
      web) name=$name.tar.gz ;;
    esac
    printf '| `%s` | %s | %s | %s | %s |\n' "$name" "$(trim "$for")" "$(trim "$processor")" "$(trim "$system")" \
      "$(trim "$tables")"
  done
}

# FILE with the lines between the markers replaced by TABLE.
replaced() {
  local file=$1 text=$2
  if ! grep -qxF "$start" "$file" || ! grep -qxF "$end" "$file"; then
    echo "release_table: $file has no release-table markers" >&2
    return 1
  fi
  awk -v start="$start" -v end="$end" -v text="$text" '
    $0 == start { print; print text; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }' "$file"
}

text=$(table)
case ${1:-} in
  "") printf '%s\n' "$text" ;;
  --write)
    for f in "${files[@]}"; do
      new=$(replaced "$f" "$text")
      printf '%s\n' "$new" >"$f"
    done
    ;;
  --check)
    failed=0
    for f in "${files[@]}"; do
      if ! diff <(replaced "$f" "$text") "$f" >/dev/null; then
        echo "release_table: the table in ${f#"$root"/} is not that of tools/release_files.txt; tools/release_table.sh --write" >&2
        failed=1
      fi
    done
    exit $failed
    ;;
  *) echo "usage: tools/release_table.sh [--write | --check]" >&2; exit 2 ;;
esac
