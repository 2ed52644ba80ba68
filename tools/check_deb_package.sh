#!/usr/bin/env bash
# Builds the Debian package from a configured build tree and checks it: its dependencies are
# installed packages of this system, it installs the program and its manual page, the
# installed program makes a report of the example board, and removal leaves nothing behind.
# Everything happens in a private dpkg root; the system itself is not changed.
#
#   check_deb_package.sh BUILD_DIR EXAMPLE_BOARD [EMULATOR]
#
# With an EMULATOR (qemu-aarch64, qemu-arm), the package is one for that CPU, made by a
# cross-build: its static program depends on nothing, dpkg installs it despite its foreign
# architecture, and the installed program runs under the emulator.
set -euo pipefail
build=$1
board=$2
emulator=${3:-}
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || { echo "skipped: needs dpkg-deb and dpkg-shlibdeps, apt-get install dpkg-dev"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/tallyrep_*.deb)
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Architecture: $(dpkg-deb -f "$deb" Architecture), Depends: $depends"
if [ -n "$emulator" ]; then
  [ -z "$depends" ] || { echo "a static program needs no dependency"; exit 1; }
else
  [ -n "$depends" ] || { echo "the package names no dependency"; exit 1; }
  for dependency in $(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
    dpkg -s "$dependency" >/dev/null 2>&1 || { echo "dependency $dependency is not an installed package"; exit 1; }
  done
fi

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-architecture -i "$deb"
for file in usr/bin/tallyrep usr/share/man/man1/tallyrep.1.gz; do
  [ -f "$root/$file" ] || { echo "missing after install: /$file"; exit 1; }
done
if command -v man >/dev/null; then
  man -l "$root/usr/share/man/man1/tallyrep.1.gz" 2>&1 | grep -q "EXIT STATUS" || { echo "the manual page does not render"; exit 1; }
fi

home="$work/home"
mkdir -p "$home"
cp -r "$board/logs" "$home/"
(cd "$home" && $emulator "$root/usr/bin/tallyrep" Example Board)
tail -c 200 "$home/Tallyrep.Rpt" | grep -q "End of Report" || { echo "the installed program wrote no complete report"; exit 1; }

dpkg --root="$root" --force-not-root -r tallyrep
if [ -d "$root/usr" ] && [ -n "$(find "$root/usr" -type f)" ]; then
  echo "files left after removal:"
  find "$root/usr" -type f
  exit 1
fi
echo "installed, ran and removed cleanly"
