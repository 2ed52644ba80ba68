# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
#   cmake --preset windows   (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
# The programs are linked statically, so tallyrep.exe needs no DLL beside it on a bare Windows.
# The tests run under wine (tools/wine_run.sh), which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLYREP_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex and std::thread.
set(CMAKE_C_COMPILER ${TALLYREP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYREP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYREP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYREP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest and GoogleTest's test discovery start the Windows programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine_run.sh)
# Under wine the build machine's root directory is drive Z:; the tests see the build and
# source trees through it.
set(TALLYREP_TEST_HOST_ROOT "Z:")
