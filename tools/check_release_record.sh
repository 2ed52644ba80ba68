#!/usr/bin/env bash
# Checks that the release record names the version CMakeLists.txt sets, and the copyright line
# it sets: CHANGELOG.md has a dated entry for the version, the Debian changelog made from it
# (BUILD_DIR/changelog.gz) begins with it, the manual page's title line names it, and LICENSE,
# README.md, the manual page and the Debian copyright file carry the copyright line.
#
#   check_release_record.sh VERSION "Copyright (c) YEAR HOLDER" BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
version=$1
copyright=$2
build=$3
status=0
fail() {
  echo "$1"
  status=1
}

grep -qE "^## \[${version//./\\.}\] - [0-9]{4}-[0-9]{2}-[0-9]{2}$" CHANGELOG.md ||
  fail "CHANGELOG.md has no entry \"## [$version] - YYYY-MM-DD\""
first=$(gzip -dc "$build/changelog.gz" | head -1)
[ "$first" = "tallyrep ($version) unstable; urgency=medium" ] ||
  fail "the Debian changelog begins with \"$first\", not an entry for $version"
if command -v dpkg-parsechangelog >/dev/null; then
  parsed=$(gzip -dc "$build/changelog.gz" | dpkg-parsechangelog -l- -SVersion) || fail "dpkg-parsechangelog cannot read the Debian changelog"
  [ "$parsed" = "$version" ] || fail "dpkg-parsechangelog reads version $parsed"
fi
grep -q "^\.TH TALLYREP 1 \"[^\"]*\" \"tallyrep ${version//./\\.}\"" doc/tallyrep.1 ||
  fail "the title line of doc/tallyrep.1 does not name tallyrep $version"

for file in LICENSE README.md doc/tallyrep.1; do
  grep -qF "$copyright" "$file" || fail "$file does not carry \"$copyright\""
done
grep -qxF "Copyright: ${copyright#Copyright (c) }" packaging/debian/copyright ||
  fail "packaging/debian/copyright does not carry \"Copyright: ${copyright#Copyright (c) }\""

[ $status -ne 0 ] || echo "CHANGELOG.md, the Debian changelog and the manual name $version; the copyright line is everywhere"
exit $status
