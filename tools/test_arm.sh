#!/bin/bash
# An ARM build: builds the static program and its tests for arm64 or armhf with Debian's cross
# compiler, runs the tests (its Debian package's among them) under qemu-user, and compares the
# reports of the x86-64 program and the ARM one on the example board, the golden boards and
# generated boards with hostile byte counts. Needs g++-aarch64-linux-gnu or
# g++-arm-linux-gnueabihf, qemu-user, and the x86-64 build in build/release (the "test"
# workflow preset), whose generator makes the boards.
#
#   tools/test_arm.sh arm64|armhf [GENERATED_BOARDS]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  arm64) qemu=qemu-aarch64 ;;
  armhf) qemu=qemu-arm ;;
  *)
    echo "usage: $0 arm64|armhf [GENERATED_BOARDS]" >&2
    exit 2
    ;;
esac
arch=$1
generated=${2:-${TALLYREP_ARM_BOARDS:-120}}

started=$SECONDS
cmake --workflow --preset "$arch-test"
echo "$arch: build and tests took $((SECONDS - started)) s"

# Small boards put shares close to a tenth of a percent; a few larger ones add sessions.
started=$SECONDS
boards=$(mktemp -d "${TMPDIR:-/tmp}/tallyrep-arm-boards.XXXXXX")
trap 'rm -rf "$boards"' EXIT
for seed in $(seq 1 "$generated"); do
  size=$((300 + seed * 37 % 5000))
  [ $((seed % 40)) -ne 0 ] || size=2M
  build/release/generate_board "$boards/odd-counts-$seed" "$size" "$seed" odd-counts
done
set +e
TALLYREP_OTHER=build/$arch/tallyrep TALLYREP_OTHER_RUNNER=$(command -v "$qemu") TALLYREP_OTHER_NAME=$arch \
  tools/compare_reports.sh examples/board tests/boards/* "$boards"/* | grep -v ': same report ('
status=${PIPESTATUS[0]}
set -e
echo "$arch: report comparison took $((SECONDS - started)) s"
exit "$status"
