#!/bin/bash
# The Windows build: builds tallyrep.exe and its tests with MinGW-w64, runs the tests under
# wine, and compares the reports of the Linux and the Windows program. Needs the cross compiler
# and wine (Debian's g++-mingw-w64-x86-64, wine and wine64) and the Linux build in build/release
# (the "test" workflow preset) for the comparison. Headless and without standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

# A fresh wine prefix under the build tree, made on the first run (tools/wine_run.sh).
rm -rf build/windows/wineprefix build/windows/wineprefix.lock
started=$SECONDS
status=0
cmake --workflow --preset windows-test || status=$?
echo "windows: build and tests took $((SECONDS - started)) s"
if [ $status -eq 0 ]; then
  tools/compare_reports.sh examples/board tests/boards/* || status=$?
fi
# The wine server would otherwise stay for a few seconds after the last program.
WINEPREFIX=$PWD/build/windows/wineprefix wineserver -k 2>/dev/null || true
exit $status
