#!/usr/bin/env bash
# Proves the release reproducible the way a distribution's builder checks it: every package is
# built twice from the same sources and SOURCE_DATE_EPOCH (the last commit's time) in two
# directories, and each file of the one build is compared byte for byte with the other's.
#
# The first build packages the build trees of the presets that the test suite has built already
# (build/release, and build/arm64, build/armhf and build/windows after the OtherBuilds tests; one
# that is missing is built fresh). The second unpacks the first's source tarball into another
# directory, under another umask, time zone and locale, and builds the programs there from
# scratch without their tests, which proves that the tarball builds too. The programs as the
# build trees hold them are compared as well as the packages. A package whose cross
# compiler is not installed is left out of both; without Debian's dpkg-dev, the test is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
command -v dpkg-shlibdeps >/dev/null || { echo "skipped: needs dpkg-shlibdeps for the .deb, apt-get install dpkg-dev"; exit 77; }

work=build/reproducible
rm -rf "$work"
mkdir -p "$work/second"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

started=$SECONDS
tools/build_release.sh --reuse-preset-builds "$work/first" "$work/first/trees"
echo "first build: $((SECONDS - started)) s"

started=$SECONDS
tar -xzf "$work"/first/tallyrep-*.tar.gz -C "$work/second"
source=$(ls -d "$work"/second/tallyrep-*/)
(umask 0027 && cd "$source" && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 tools/build_release.sh ../packages)
echo "second build: $((SECONDS - started)) s"

# The programs themselves too, as the build trees hold them (the packages hold them stripped).
mkdir -p "$work/first/programs" "$work/second/programs"
for build in "native release tallyrep" "arm64 arm64 tallyrep" "armhf armhf tallyrep" "windows windows tallyrep.exe"; do
  read -r name preset program <<<"$build"
  [ -f "$source/build/packages/$name/$program" ] || continue
  first=build/$preset/$program
  [ -f "$first" ] || first=$work/first/trees/$name/$program
  cp "$first" "$work/first/programs/$name-$program"
  cp "$source/build/packages/$name/$program" "$work/second/programs/$name-$program"
done

status=0
for name in $( (ls "$work/first"; ls "$work/second/packages"; ls "$work/second/programs" | sed 's|^|programs/|') |
               grep -v '^trees$\|^programs$' | sort -u); do
  first=$work/first/$name
  second=$work/second/packages/$name
  [[ $name != programs/* ]] || second=$work/second/$name
  hashes=""
  for file in "$first" "$second"; do
    if [ -f "$file" ]; then hashes+=" $(sha256sum < "$file" | cut -c1-64)"; else hashes+=" (missing)"; fi
  done
  if [ -f "$first" ] && [ -f "$second" ] && cmp -s "$first" "$second"; then
    echo "same:      $name$hashes"
  else
    echo "DIFFERENT: $name$hashes"
    status=1
  fi
done
[ $status -eq 0 ] || echo "the two builds differ: compare them in $work"
[ $status -ne 0 ] || rm -rf "$work"
exit $status
