#!/usr/bin/env bash
# Runs one of the builds besides the release build, as a test: Sanitizers (the whole test
# suite under AddressSanitizer and UndefinedBehaviorSanitizer), ThreadSanitizer (the tests of
# the scan's threads and of whole runs under ThreadSanitizer), Fuzzers (each fuzz target for
# a few seconds on its corpus), Windows (the MinGW-w64 build and its tests under wine, and the
# same reports as the Linux program) or Arm64 and Armhf (the static ARM builds and their tests
# under qemu-user, their Debian packages, and the same reports as the x86-64 program). Ends
# with 77, "skipped", when the build's tools are not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  Sanitizers)
    exec cmake --workflow --preset sanitize
    ;;
  ThreadSanitizer)
    exec cmake --workflow --preset tsan
    ;;
  Fuzzers)
    if ! command -v clang++-14 >/dev/null ||
       ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
      echo "no clang 14 with libFuzzer (clang-14, libclang-rt-14-dev): skipped"
      exit 77
    fi
    exec tools/run_fuzzers.sh "${TALLYREP_FUZZ_SECONDS:-10}"
    ;;
  Windows)
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
      echo "no MinGW-w64 cross compiler or no wine (g++-mingw-w64-x86-64, wine, wine64): skipped"
      exit 77
    fi
    exec tools/test_windows.sh
    ;;
  Arm64 | Armhf)
    if [ "$1" = Arm64 ]; then set -- arm64 aarch64-linux-gnu-g++ qemu-aarch64; else set -- armhf arm-linux-gnueabihf-g++ qemu-arm; fi
    if ! command -v "$2" >/dev/null || ! command -v "$3" >/dev/null || [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
      echo "no ARM cross compiler, qemu-user or GoogleTest sources ($2, $3, googletest): skipped"
      exit 77
    fi
    exec tools/test_arm.sh "$1"
    ;;
  *)
    echo "usage: $0 Sanitizers|ThreadSanitizer|Fuzzers|Windows|Arm64|Armhf" >&2
    exit 2
    ;;
esac
