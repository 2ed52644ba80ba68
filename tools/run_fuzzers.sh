#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz) and runs each for SECONDS on its kept corpus in
# fuzz/corpus/<target>/. New inputs go to build/fuzz/fuzz/scratch/<target>/, never into the kept
# corpus; an input that fails is saved as build/fuzz/fuzz/artifacts/<target>-crash-... and the
# script ends with status 1 once every target has had its turn.
#
#   tools/run_fuzzers.sh SECONDS [TARGET...]     (default: every target, one after the other)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_line_reader fuzz_log_line fuzz_split_record fuzz_format_mask fuzz_scan fuzz_sorted_runs
                                     fuzz_whole_run)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz/fuzz
mkdir -p "$out/artifacts" "$out/logs"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$out/scratch/$target"
  log="$out/logs/$target.log"
  echo "== $target: ${seconds}s"
  if "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$PWD/$out/artifacts/$target-" "$out/scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | tr '\n' ' '
    echo
  else
    echo "FAILED: see $log"
    tail -n 30 "$log"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
