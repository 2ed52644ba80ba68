#!/usr/bin/env bash
# Renders the manual page as plain ASCII text with CR LF line ends, for the Windows .zip
# (doc/tallyrep.txt), with the register W set: Windows paths and the paragraphs of that system.
# With --check, only tells whether doc/tallyrep.txt is up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v groff >/dev/null && command -v col >/dev/null || { echo "skipped: needs groff and col, apt-get install groff bsdextrautils"; exit 77; }
text=$(groff -man -Tascii -P-c -rW1 doc/tallyrep.1 2>/dev/null | col -bx | sed 's/$/\r/')
if [ "${1:-}" = --check ]; then
  [ "$text" = "$(cat doc/tallyrep.txt)" ] || { echo "doc/tallyrep.txt is out of date: run $0"; exit 1; }
  echo "doc/tallyrep.txt is up to date"
else
  printf '%s\n' "$text" > doc/tallyrep.txt
fi
