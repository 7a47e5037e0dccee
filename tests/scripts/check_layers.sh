#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the modules of src/ form layers that only look down: every
# `#include "x.h"` of a module names its own header, a module of a lower
# layer, or io (the output leaf that any layer may use). Modules of one
# layer do not include each other. Exit 1 on any upward or sideways include.
#
#   tests/scripts/check_layers.sh [SRC_DIR]
set -euo pipefail

src=${1:-$(cd "$(dirname "$0")/../.." && pwd)/src}

# Layer of each module, lowest first (docs/architecture.md draws them).
declare -A layer=(
  [io]=0 [platform]=0 [text]=0
  [bitboard]=1 [weights]=1
  [psqt]=2
  [position]=3
  [movegen]=4 [eval]=4 [timeman]=4 [strength]=4 [tablefile]=4
  [movepick]=5 [tt]=5
  [movelist]=6
  [game]=7 [book]=7 [tablebase]=7
  [search]=8
  [threads]=9 [report]=9
  [engine]=10
  [tune]=11 [options]=11 [input]=11
  [uci]=12 [commands]=12
  [main]=13 [wasm_input]=13
)

failures=0
for file in "$src"/*.h "$src"/*.cpp; do
  [[ -e $file ]] || continue
  name=$(basename "$file")
  module=${name%.*}
  if [[ -z ${layer[$module]+set} ]]; then
    echo "check_layers: $name belongs to no layer; add its module to tests/scripts/check_layers.sh" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r included; do
    target=${included%.h}
    [[ $target == "$module" ]] && continue
    if [[ -z ${layer[$target]+set} ]]; then
      echo "check_layers: $name includes \"$included\", which is no module" >&2
      failures=$((failures + 1))
    elif [[ $target == io ]]; then
      continue
    elif (( layer[$target] >= layer[$module] )); then
      echo "check_layers: $name (layer ${layer[$module]}) includes \"$included\" (layer ${layer[$target]})" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done

if (( failures > 0 )); then
  echo "check_layers: $failures include(s) break the layers" >&2
  exit 1
fi
echo "check_layers: every include looks down"
