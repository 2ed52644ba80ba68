# Cross-build for 32-bit ARM Linux (a Raspberry Pi under 32-bit Raspberry Pi OS) with Debian's
# g++-arm-linux-gnueabihf.
#   cmake --preset armhf   (or -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake)
# The tests run under qemu-arm (package qemu-user), which CTest uses as the emulator.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TALLYREP_CROSS_PREFIX arm-linux-gnueabihf)
set(TALLYREP_QEMU_NAME qemu-arm)
# The architecture of the Debian package.
set(TALLYREP_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
