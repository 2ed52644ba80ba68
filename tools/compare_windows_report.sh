#!/bin/bash
# Runs the Linux tallyrep and, under wine, tallyrep.exe on the same board homes and compares
# what they leave: the exit status, the files in the board home, and the report byte for byte,
# the date on line 2 apart.
#
#   tools/compare_windows_report.sh [BOARD_HOME...]
#
# Each BOARD_HOME is a directory holding logs/server_binkp.log and logs/fidopoll.log; it is
# not changed: both programs run on copies. Without a BOARD_HOME, examples/board is used when
# it holds logs, and a small board made here (odd line ends, counts written as decimals,
# exponents and with separators) in any case.
#
# The programs: $TALLYREP_LINUX (default build/release/tallyrep) and $TALLYREP_WINDOWS
# (default build/windows/tallyrep.exe), built beforehand, for instance with
#   cmake --workflow --preset test && cmake --workflow --preset windows-test
# Exit status: 0 when every board gave the same results, 1 otherwise, 2 on a usage error.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
linux=${TALLYREP_LINUX:-$root/build/release/tallyrep}
windows=${TALLYREP_WINDOWS:-$root/build/windows/tallyrep.exe}
for program in "$linux" "$windows"; do
  if [ ! -f "$program" ]; then
    echo "compare_windows_report: $program is missing: build it first" >&2
    exit 2
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallyrep-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A board made here, so that there is always one with content.
make_sample_board() {
  local home=$1
  mkdir -p "$home/logs"
  printf '%s\r\n' \
    'Mar 01 00:05 [1234] Authenticating 2:250/1@fidonet' \
    'Mar 01 00:05 [1234] Receiving abc.pkt (1,234 bytes)' \
    'Mar 01 00:06 [1234] Sending 0000ffff.mo0 (12,345,678 bytes)' \
    'Mar 01 00:07 [1235] Unsecured session' \
    'Mar 01 00:07 [1235] Receiving file(1).zip (100 bytes)' \
    'Mar 02 11:00 [1236] Authenticating 2:250/10 2:250/11' \
    'Mar 02 11:00 [1236] Receiving big.zip (1.5E3 bytes)' \
    'Mar 02 11:01 [1236] Receiving half.zip (2.5 bytes)' \
    'Mar 02 11:01 [1236] Sending half.zip (3.5d0 bytes)' \
    'Mar  3 23:59 [1237] Authenticating 2:250/1' \
    'Mar  3 23:59 [1237] Sending tic.tic (  77  bytes)' \
    >"$home/logs/server_binkp.log"
  # LF-only line ends, a CR alone, and an end-of-file mark with text after it.
  printf 'Mar 04 08:00 [99] Polling BINKP node 1:2/3@fidonet\nMar 04 08:01 [99] Receiving a.pkt (5 KB)\r' \
    >"$home/logs/fidopoll.log"
  printf 'Mar 04 08:02 [99] Sending b.pkt (0.3 bytes)\r\nMar 05 09:00 [99] Polling BINKP node 1:2/3\r\n' \
    >>"$home/logs/fidopoll.log"
  printf 'Mar 05 09:01 [99] Receiving c.pkt (7E400 bytes)\r\n\x1aMar 06 Receiving never.pkt (9 bytes)\r\n' \
    >>"$home/logs/fidopoll.log"
}

# The report with the date on line 2 replaced, so that runs on different days compare equal.
without_date() {
  sed -E '2s/[0-9]{2}-[0-9]{2}-[0-9]{4}(\r?)$/MM-DD-YYYY\1/' "$1"
}

run_both() {
  local name=$1 source=$2
  local on_linux=$scratch/$name/linux on_windows=$scratch/$name/windows
  mkdir -p "$on_linux" "$on_windows"
  cp -R "$source/." "$on_linux"
  cp -R "$source/." "$on_windows"
  rm -f "$on_linux/Tallyrep.Rpt" "$on_windows/Tallyrep.Rpt"

  local linux_status=0 windows_status=0
  (cd "$on_linux" && "$linux" Example Board) 2>"$scratch/$name/linux.err" || linux_status=$?
  (cd "$on_windows" && "$root/tools/wine_run.sh" "$windows" Example Board) 2>"$scratch/$name/windows.err" ||
    windows_status=$?

  local same=yes
  if [ "$linux_status" != "$windows_status" ]; then
    echo "$name: exit status $linux_status on Linux, $windows_status on Windows"
    same=no
  fi
  if ! diff <(cd "$on_linux" && find . | sort) <(cd "$on_windows" && find . | sort) >"$scratch/$name/files.diff"; then
    echo "$name: the board homes differ after the runs (< Linux, > Windows):"
    cat "$scratch/$name/files.diff"
    same=no
  fi
  if [ -f "$on_linux/Tallyrep.Rpt" ] && [ -f "$on_windows/Tallyrep.Rpt" ]; then
    without_date "$on_linux/Tallyrep.Rpt" >"$scratch/$name/linux.rpt"
    without_date "$on_windows/Tallyrep.Rpt" >"$scratch/$name/windows.rpt"
    if ! cmp "$scratch/$name/linux.rpt" "$scratch/$name/windows.rpt"; then
      echo "$name: the reports differ (< Linux, > Windows):"
      diff -a "$scratch/$name/linux.rpt" "$scratch/$name/windows.rpt" | head -40 || true
      same=no
    fi
  fi
  if [ "$same" = yes ]; then
    echo "$name: same report ($(wc -c <"$on_linux/Tallyrep.Rpt" 2>/dev/null || echo no) bytes, exit status $linux_status)"
    return 0
  fi
  echo "$name: standard error on Linux:"; cat "$scratch/$name/linux.err"
  echo "$name: standard error on Windows:"; cat "$scratch/$name/windows.err"
  return 1
}

boards=("$@")
if [ ${#boards[@]} -eq 0 ]; then
  [ -d "$root/examples/board/logs" ] && boards+=("$root/examples/board")
  make_sample_board "$scratch/sample-board"
  boards+=("$scratch/sample-board")
fi

failed=0
index=0
for board in "${boards[@]}"; do
  index=$((index + 1))
  if [ ! -d "$board" ]; then
    echo "compare_windows_report: $board is not a directory" >&2
    exit 2
  fi
  run_both "$index-$(basename "$board")" "$board" || failed=1
done
exit $failed
