#!/bin/bash
# Runs the x86-64 Linux tallyrep and another build of it (by default tallyrep.exe under wine) on
# the same board homes and compares what they leave: the exit status, the files in the board
# home, and the report byte for byte, the date on line 2 apart.
#
#   tools/compare_reports.sh [BOARD_HOME...]
#
# Each BOARD_HOME is a directory holding logs/server_binkp.log and logs/fidopoll.log; it is
# not changed: both programs run on copies. Without a BOARD_HOME, examples/board is used when
# it holds logs, and a small board made here (odd line ends, counts written as decimals,
# exponents and with separators) in any case.
#
# The programs: $TALLYREP_LINUX (default build/release/tallyrep) and $TALLYREP_OTHER (default
# build/windows/tallyrep.exe), built beforehand, for instance with
#   cmake --workflow --preset test && cmake --workflow --preset windows-test
# The other program is started through $TALLYREP_OTHER_RUNNER (default tools/wine_run.sh; for
# an ARM build qemu-aarch64 or qemu-arm) and named $TALLYREP_OTHER_NAME in messages.
# Exit status: 0 when every board gave the same results, 1 otherwise, 2 on a usage error.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
linux=${TALLYREP_LINUX:-$root/build/release/tallyrep}
other=${TALLYREP_OTHER:-$root/build/windows/tallyrep.exe}
runner=${TALLYREP_OTHER_RUNNER:-$root/tools/wine_run.sh}
other_name=${TALLYREP_OTHER_NAME:-Windows}
for program in "$linux" "$other"; do
  if [ ! -f "$program" ]; then
    echo "compare_reports: $program is missing: build it first" >&2
    exit 2
  fi
done
# Both run in copies of the boards: by their full names.
linux=$(cd "$(dirname "$linux")" && pwd)/$(basename "$linux")
other=$(cd "$(dirname "$other")" && pwd)/$(basename "$other")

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
  local on_linux=$scratch/$name/linux on_other=$scratch/$name/other
  mkdir -p "$on_linux" "$on_other"
  cp -R "$source/." "$on_linux"
  cp -R "$source/." "$on_other"
  rm -f "$on_linux/Tallyrep.Rpt" "$on_other/Tallyrep.Rpt"

  local linux_status=0 other_status=0
  (cd "$on_linux" && "$linux" Example Board) 2>"$scratch/$name/linux.err" || linux_status=$?
  (cd "$on_other" && "$runner" "$other" Example Board) 2>"$scratch/$name/other.err" || other_status=$?

  local same=yes
  if [ "$linux_status" != "$other_status" ]; then
    echo "$name: exit status $linux_status on Linux, $other_status on $other_name"
    same=no
  fi
  if ! diff <(cd "$on_linux" && find . | sort) <(cd "$on_other" && find . | sort) >"$scratch/$name/files.diff"; then
    echo "$name: the board homes differ after the runs (< Linux, > $other_name):"
    cat "$scratch/$name/files.diff"
    same=no
  fi
  if [ -f "$on_linux/Tallyrep.Rpt" ] && [ -f "$on_other/Tallyrep.Rpt" ]; then
    without_date "$on_linux/Tallyrep.Rpt" >"$scratch/$name/linux.rpt"
    without_date "$on_other/Tallyrep.Rpt" >"$scratch/$name/other.rpt"
    if ! cmp "$scratch/$name/linux.rpt" "$scratch/$name/other.rpt"; then
      echo "$name: the reports differ (< Linux, > $other_name):"
      diff -a "$scratch/$name/linux.rpt" "$scratch/$name/other.rpt" | head -40 || true
      same=no
    fi
  fi
  if [ "$same" = yes ]; then
    local bytes
    bytes=$(wc -c <"$on_linux/Tallyrep.Rpt" 2>/dev/null || echo no)
    compared_bytes=$((compared_bytes + ${bytes//no/0}))
    echo "$name: same report ($bytes bytes, exit status $linux_status)"
    return 0
  fi
  echo "$name: standard error on Linux:"; cat "$scratch/$name/linux.err"
  echo "$name: standard error on $other_name:"; cat "$scratch/$name/other.err"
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
compared_bytes=0
for board in "${boards[@]}"; do
  index=$((index + 1))
  if [ ! -d "$board" ]; then
    echo "compare_reports: $board is not a directory" >&2
    exit 2
  fi
  run_both "$index-$(basename "$board")" "$board" || failed=1
done
echo "compared $index boards with $other_name: $compared_bytes report bytes alike$([ $failed -eq 0 ] || echo ", some differ")"
exit $failed
