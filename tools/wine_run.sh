#!/bin/sh
# Runs a Windows program under wine, headless, without standard input and without any dialog.
#   tools/wine_run.sh PROGRAM.exe [ARGUMENT...]
# The exit status is the program's. The wine prefix is private to the build: unless WINEPREFIX
# is set, it is "wineprefix" beside the program, created on first use (which takes a while),
# once even when several tests start together.
set -eu
if [ $# -eq 0 ]; then
  echo "usage: $0 PROGRAM.exe [ARGUMENT...]" >&2
  exit 2
fi
program_dir=$(cd "$(dirname "$1")" && pwd)
export WINEPREFIX="${WINEPREFIX:-$program_dir/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono and no Gecko: wine would otherwise offer to install them in a dialog.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
# wineboot's own files appear late (the registry is saved when the wine server ends), so a
# file of ours marks a finished start-up.
if [ ! -f "$WINEPREFIX/.tallyrep-ready" ]; then
  flock "$WINEPREFIX.lock" sh -c '
    [ -f "$WINEPREFIX/.tallyrep-ready" ] && exit 0
    wineboot -i >/dev/null 2>&1 </dev/null
    touch "$WINEPREFIX/.tallyrep-ready"'
fi
exec wine "$@" </dev/null
