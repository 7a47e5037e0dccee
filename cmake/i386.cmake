# SPDX-License-Identifier: GPL-3.0-or-later
# Toolchain for the i386 build on an x86-64 host (needs g++-multilib):
#
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake
#
# SSE2 arithmetic instead of the x87 unit, so that nothing computes with
# 80-bit intermediates. The host's GoogleTest library is built for x86-64;
# the tests build googletest from its Debian sources instead.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(VALCOR_I386_FLAGS "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${VALCOR_I386_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VALCOR_I386_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Never pick up the host's 64-bit libraries.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

if(NOT DEFINED VALCOR_GTEST_SOURCE AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(VALCOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest sources to build the tests with")
endif()
