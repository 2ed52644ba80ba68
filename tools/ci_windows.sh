#!/bin/bash
# The Windows part of CI: installs the cross compiler and wine from Debian's packages, builds
# tallyrep.exe and its tests, runs the tests under wine, and compares the reports of the Linux
# and the Windows program. Needs root for apt-get and the Linux build in build/release (the
# "test" workflow preset) for the comparison. Headless and without standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64 wine wine64 >/dev/null
fi
echo "windows: packages ready after $((SECONDS - started)) s"

# A fresh wine prefix under the build tree, made on the first run (tools/wine_run.sh).
rm -rf build/windows/wineprefix build/windows/wineprefix.lock
started=$SECONDS
status=0
cmake --workflow --preset windows-test || status=$?
echo "windows: build and tests took $((SECONDS - started)) s"
if [ $status -eq 0 ]; then
  tools/compare_windows_report.sh || status=$?
fi
# The wine server would otherwise stay for a few seconds after the last program.
WINEPREFIX=$PWD/build/windows/wineprefix wineserver -k 2>/dev/null || true
exit $status
