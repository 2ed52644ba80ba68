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
# Under a lock, so that tests started together do it once: make the prefix (wineboot's own
# files appear late, as the registry is saved when the wine server ends, so a file of ours
# marks a finished start-up), and start the wine server with the system processes it keeps
# (services, devices) if it is not running. They start with no output of ours open: a test
# runner waits for every process that holds a test's output, and they outlive the test.
# The server is kept for ten seconds after its last program, since a fresh one takes about
# two seconds to start; "wineserver -k" ends it at once. (--close: the lock is not handed down
# to those lasting processes.)
flock --close "$WINEPREFIX.lock" sh -c '
  if [ ! -f "$WINEPREFIX/.tallyrep-ready" ]; then
    wineboot -i && touch "$WINEPREFIX/.tallyrep-ready"
  fi
  if wineserver -p10; then
    wine cmd /c exit
  fi' >/dev/null 2>&1 </dev/null
exec wine "$@" </dev/null
