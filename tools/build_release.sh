#!/usr/bin/env bash
# Builds every package of a release into OUT_DIR: the source tarball, the Debian package of this
# system's CPU (amd64 on a PC), the ARM ones (arm64, armhf) and the Windows .zip where their
# cross compilers are installed, and SHA256SUMS, which CPack writes beside them
# (cmake/write_checksums.cmake; `sha256sum -c SHA256SUMS` checks them). Only the program and
# its documents are built, no test, in BUILD_ROOT/<name> (default: build/packages), whose
# output goes to BUILD_ROOT/<name>.log.
#
#   tools/build_release.sh [--reuse-preset-builds] OUT_DIR [BUILD_ROOT]
#
# SOURCE_DATE_EPOCH, the time the packages carry, is the last commit's time in a git checkout,
# else the time of CHANGELOG.md (which a source tarball made here carries), unless it is set.
# The same sources and SOURCE_DATE_EPOCH give the same bytes, wherever they are built
# (Release.BuildsAreReproducible). With --reuse-preset-builds, a build tree of a preset
# (build/release, build/arm64, build/armhf, build/windows) that already holds its program is
# packaged instead of a fresh build.
set -euo pipefail
cd "$(dirname "$0")/.."

reuse=false
if [ "${1:-}" = --reuse-preset-builds ]; then
  reuse=true
  shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--reuse-preset-builds] OUT_DIR [BUILD_ROOT]" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
root=${2:-build/packages}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(stat -c %Y CHANGELOG.md)
  fi
fi
export SOURCE_DATE_EPOCH
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"

# name, preset, toolchain file, program, the compilers it needs
builds=(
  "native release - tallyrep g++"
  "arm64 arm64 cmake/aarch64-linux-gnu.cmake tallyrep aarch64-linux-gnu-g++"
  "armhf armhf cmake/arm-linux-gnueabihf.cmake tallyrep arm-linux-gnueabihf-g++"
  "windows windows cmake/mingw-w64-x86_64.cmake tallyrep.exe x86_64-w64-mingw32-g++-posix"
)
# Each build's output goes to a log beside its tree, shown when a step fails.
step() {
  "$@" >>"$log" 2>&1 || { cat "$log"; echo "$name: failed: $*"; exit 1; }
}
for build in "${builds[@]}"; do
  read -r name preset toolchain program compiler <<<"$build"
  if ! command -v "$compiler" >/dev/null || { [ "$name" = windows ] && ! command -v zip >/dev/null; }; then
    echo "$name: no $compiler$([ "$name" != windows ] || echo " or no zip"): not built"
    continue
  fi
  started=$SECONDS
  tree=$root/$name
  mkdir -p "$root"
  log=$(cd "$root" && pwd)/$name.log
  : >"$log"
  if $reuse && [ -f "build/$preset/$program" ]; then
    tree=build/$preset
    echo "$name: packaging the build in $tree"  # cpack brings it up to date first
  else
    options=(-DCMAKE_BUILD_TYPE=Release -DTALLYREP_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)
    [ "$toolchain" = - ] || options+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain")
    step cmake -S . -B "$tree" "${options[@]}"
    targets=(tallyrep)
    [ "$name" = windows ] || targets+=(documents)
    step cmake --build "$tree" -j2 --target "${targets[@]}"
  fi
  (cd "$tree" && step cpack -B "$out")
  if [ "$name" = native ]; then
    (cd "$tree" && step cpack --config CPackSourceConfig.cmake -B "$out")
  fi
  echo "$name: $((SECONDS - started)) s"
done
rm -rf "$out/_CPack_Packages"
(cd "$out" && cat SHA256SUMS)
