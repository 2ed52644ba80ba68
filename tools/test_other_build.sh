#!/usr/bin/env bash
# Runs one of the builds besides the release build, as a test of the whole proof (the "proof"
# workflow preset): Sanitizers (the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer), ThreadSanitizer (the tests labelled "threads" under
# ThreadSanitizer), Fuzzers (each fuzz target for a few seconds on its corpus), Windows (the
# MinGW-w64 build and its tests under wine, and the same reports as the Linux program) or Arm64
# and Armhf (the static ARM builds and their tests under qemu-user, their Debian packages, and
# the same reports as the x86-64 program). Ends with 77, "skipped", and says what to install
# when the build's tools are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "skipped: needs $1, apt-get install $2"
  exit 77
}

# Whether g++ builds and runs a program with these sanitizer flags: the runtime libraries come
# with g++ on Debian, but not with every compiler, and ThreadSanitizer does not start under
# every kernel's memory layout.
sanitizer_works() {
  local work status=0
  work=$(mktemp -d)
  printf '#include <thread>\nint main() { std::thread([] {}).join(); }\n' > "$work/probe.cc"
  { g++ -std=c++20 "$@" "$work/probe.cc" -o "$work/probe" -pthread && "$work/probe"; } >/dev/null 2>&1 || status=$?
  rm -rf "$work"
  return $status
}

case "${1:-}" in
  Sanitizers)
    sanitizer_works -fsanitize=address,undefined || skip "g++ with AddressSanitizer and UndefinedBehaviorSanitizer that run here" "g++ libasan8 libubsan1"
    exec cmake --workflow --preset sanitize
    ;;
  ThreadSanitizer)
    sanitizer_works -fsanitize=thread || skip "g++ with ThreadSanitizer that runs here" "g++ libtsan2"
    exec cmake --workflow --preset tsan
    ;;
  Fuzzers)
    if ! command -v clang++-14 >/dev/null ||
       ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
      skip "clang 14 with libFuzzer" "clang-14 libclang-rt-14-dev"
    fi
    exec tools/run_fuzzers.sh "${TALLYREP_FUZZ_SECONDS:-10}"
    ;;
  Windows)
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
      skip "the MinGW-w64 cross compiler and wine" "g++-mingw-w64-x86-64 wine wine64"
    fi
    exec tools/test_windows.sh
    ;;
  Arm64 | Armhf)
    if [ "$1" = Arm64 ]; then set -- arm64 aarch64-linux-gnu qemu-aarch64; else set -- armhf arm-linux-gnueabihf qemu-arm; fi
    if ! command -v "$2-g++" >/dev/null || ! command -v "$3" >/dev/null || [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
      skip "the $1 cross compiler, qemu-user and GoogleTest's sources" "g++-$2 qemu-user googletest"
    fi
    exec tools/test_arm.sh "$1"
    ;;
  *)
    echo "usage: $0 Sanitizers|ThreadSanitizer|Fuzzers|Windows|Arm64|Armhf" >&2
    exit 2
    ;;
esac
