# Cross-build for 64-bit ARM Linux (a Raspberry Pi under 64-bit Raspberry Pi OS) with Debian's
# g++-aarch64-linux-gnu.
#   cmake --preset arm64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
# The tests run under qemu-aarch64 (package qemu-user), which CTest uses as the emulator.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TALLYREP_CROSS_PREFIX aarch64-linux-gnu)
set(TALLYREP_QEMU_NAME qemu-aarch64)
# The architecture of the Debian package.
set(TALLYREP_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
