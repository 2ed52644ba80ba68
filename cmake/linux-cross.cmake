# What the ARM Linux cross-builds share; cmake/aarch64-linux-gnu.cmake and
# cmake/arm-linux-gnueabihf.cmake set CMAKE_SYSTEM_PROCESSOR, TALLYREP_CROSS_PREFIX (the
# compiler's triple), TALLYREP_QEMU_NAME and TALLYREP_DEBIAN_ARCHITECTURE, then include this.
# The programs are linked statically, so they need nothing on the Pi but its kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TALLYREP_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TALLYREP_CROSS_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYREP_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest, GoogleTest's test discovery and the tests that start the program run it through qemu.
find_program(TALLYREP_QEMU ${TALLYREP_QEMU_NAME})
if(TALLYREP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYREP_QEMU})
endif()
