#!/usr/bin/env bash
# Builds the Debian package of a configured build tree and checks it with lintian, Debian's own
# checker: no error and no warning may remain (informational tags are shown, and allowed).
#
#   check_lintian.sh BUILD_DIR
set -euo pipefail
build=$1
command -v lintian >/dev/null || { echo "skipped: needs lintian, apt-get install lintian"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/tallyrep_*.deb)
echo "lintian $(basename "$deb"):"
status=0
output=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || status=$?
printf '%s\n' "$output" | grep -v "^running with root privileges" || true
if [ $status -ne 0 ]; then
  echo "lintian found errors or warnings (status $status)"
  exit 1
fi
echo "no error, no warning"
