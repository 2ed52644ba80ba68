# Cross-build for 32-bit ARM Linux (a Raspberry Pi under 32-bit Raspberry Pi OS) with Debian's
# g++-arm-linux-gnueabihf.
#   cmake --preset armhf   (or -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake)
# The programs are linked statically, so they need nothing on the Pi but its kernel. The tests
# run under qemu-arm (package qemu-user), which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TALLYREP_CROSS_PREFIX arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${TALLYREP_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TALLYREP_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYREP_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest, GoogleTest's test discovery and the tests that start the program run it through qemu.
find_program(TALLYREP_QEMU qemu-arm)
if(TALLYREP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYREP_QEMU})
endif()
# The architecture of the Debian package.
set(TALLYREP_DEBIAN_ARCHITECTURE armhf)
