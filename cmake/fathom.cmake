# SPDX-License-Identifier: GPL-3.0-or-later
# A static Fathom built from its source (tools/fathom_source.sh unpacks
# Debian's), for a target whose system has no libfathom: the i386, mingw and
# aarch64 builds. Compiled as Debian compiles its own (debian/rules): C99 with
# GNU extensions, no locks, no popcount instruction, -O2.
#
#   cmake -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
#       -DVALCOR_FATHOM_SOURCE=$(tools/fathom_source.sh build-make/fathom-source)
#
# Defines the target valcor_fathom and sets VALCOR_FATHOM_INCLUDE and
# VALCOR_FATHOM_LIBRARY for CMakeLists.txt's check.
if(NOT EXISTS ${VALCOR_FATHOM_SOURCE}/src/tbprobe.c)
  message(FATAL_ERROR "VALCOR_FATHOM_SOURCE=${VALCOR_FATHOM_SOURCE} holds no src/tbprobe.c")
endif()
enable_language(C)
add_library(valcor_fathom STATIC ${VALCOR_FATHOM_SOURCE}/src/tbprobe.c)
set_target_properties(valcor_fathom PROPERTIES C_STANDARD 99 C_EXTENSIONS ON OUTPUT_NAME fathom)
target_compile_definitions(valcor_fathom PRIVATE TB_NO_THREADS TB_NO_HW_POP_COUNT)
# Debian builds it with -Wall alone; the project's -Wshadow finds one name reused inside it.
target_compile_options(valcor_fathom PRIVATE -O2 -Wno-shadow)
target_include_directories(valcor_fathom PUBLIC ${VALCOR_FATHOM_SOURCE}/src)
set(VALCOR_FATHOM_INCLUDE ${VALCOR_FATHOM_SOURCE}/src)
set(VALCOR_FATHOM_LIBRARY valcor_fathom)
