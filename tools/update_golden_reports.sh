#!/usr/bin/env bash
# Writes expected.Rpt anew for every golden board from the tallyrep binary given (default:
# build/release/tallyrep). Read every changed report before you commit it: the golden test
# only proves that the program still writes what was once judged right.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$top/build/release/tallyrep}")
for board in "$top/examples/board" "$top"/tests/boards/*/; do
  board=${board%/}
  work=$(mktemp -d)
  cp -r "$board/logs" "$work/logs"
  args=()
  if [ -f "$board/arguments" ]; then mapfile -t args < "$board/arguments"; fi
  (cd "$work" && "$binary" "${args[@]}")
  cp "$work/Tallyrep.Rpt" "$board/expected.Rpt"
  rm -rf "$work"
  echo "updated $board/expected.Rpt"
done
