# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine with nothing but make and a C++17 compiler (g++ or
# clang++); CMake stays the build for development and the tests. This is the
# build that testing frameworks drive: `make -j EXE=<name> CXX=<compiler>`.
#
#   make help          lists the targets and variables below
#
# Every source file in src/ is a module of the program, so a new module needs
# no change here. Objects go to build-make/<arch>-<compiler>[-tune]/, one
# folder per configuration, so that switching ARCH, CXX or TUNE never links
# objects of another build; a change of flags recompiles (see FLAGS_FILE).

SOURCE_DIR := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

# --- Section 1. What to build ------------------------------------------------

# The machine the compiler builds for (x86_64-linux-gnu, x86_64-w64-mingw32,
# aarch64-unknown-linux-gnu, ...), which is not always the one make runs on.
TARGET_MACHINE := $(shell $(CXX) -dumpmachine 2>/dev/null)
# A Windows linker appends .exe to a name without it.
EXE_SUFFIX := $(if $(findstring mingw,$(TARGET_MACHINE))$(findstring windows,$(TARGET_MACHINE)),.exe)

EXE ?= valcor$(EXE_SUFFIX)
TUNE ?=
# STATIC=1 links every library into the program, which then runs on any
# machine of its system and processor (the builds that are handed out).
STATIC ?=
# RELEASE=1 makes the program reproducible and small: no paths of this
# checkout and no time stamp inside, no symbols.
RELEASE ?=

# x86-64 machines get the generic x86-64 build, every other processor the
# compiler's own default target.
HOST_MACHINE := $(shell uname -m 2>/dev/null)
ifeq ($(filter x86_64 amd64,$(HOST_MACHINE)),)
ARCH ?= generic
else
ARCH ?= x86-64
endif

# make's built-in default for CXX is g++, which is what we want too; a CXX
# given on the command line or in the environment wins.

# --- Section 2. Flags -------------------------------------------------------

# The flags of the CMake Release build.
VALCOR_CXXFLAGS := -O3 -DNDEBUG -std=c++17 -Wall -Wextra -Wshadow
VALCOR_LDFLAGS :=

ifeq ($(ARCH),native)
ARCH_FLAGS := -march=native
else ifeq ($(ARCH),x86-64)
# Named explicitly: some distributions' compilers default to a newer level
# (x86-64-v2 or v3), and the binary must run on every x86-64 processor.
ARCH_FLAGS := -m64 -march=x86-64 -mtune=generic
else ifeq ($(ARCH),x86-64-v2)
# POPCNT, SSE4.2 and SSSE3: x86-64 processors since 2009.
ARCH_FLAGS := -m64 -march=x86-64-v2 -mtune=generic
else ifeq ($(ARCH),x86-64-v3)
# v2 with BMI1, BMI2, LZCNT, AVX2 and FMA: Intel since 2013 (Haswell), AMD
# since 2015 (Excavator) and every Zen.
ARCH_FLAGS := -m64 -march=x86-64-v3 -mtune=generic
else ifeq ($(ARCH),aarch64)
# 64-bit ARM (ARMv8-A): phones since 2014, the Raspberry Pi 3 and later.
ARCH_FLAGS := -march=armv8-a
else ifeq ($(ARCH),i386)
# As cmake/i386.cmake: SSE2 arithmetic rather than the x87 unit, so nothing
# computes with 80-bit intermediates (needs g++-multilib).
ARCH_FLAGS := -m32 -msse2 -mfpmath=sse
VALCOR_LDFLAGS += -m32
else ifeq ($(ARCH),generic)
ARCH_FLAGS :=
else
$(error ARCH=$(ARCH) is not one of native, x86-64, x86-64-v2, x86-64-v3, aarch64, i386, generic (see make help))
endif

ifneq ($(TUNE),)
VALCOR_CXXFLAGS += -DVALCOR_TUNE
endif

# Syzygy tables through libfathom: SYZYGY=auto (the default) builds them in
# when a test program with <tbprobe.h> and -lfathom compiles and links for
# this ARCH, SYZYGY=1 insists, SYZYGY=0 leaves them out. FATHOM_SRC, an
# unpacked source of the library (tools/fathom_source.sh), builds a static
# libfathom.a for this ARCH with CC instead, as the programs of Section 5 do.
SYZYGY ?= auto
FATHOM_SRC ?=
ifneq ($(FATHOM_SRC),)
ifeq ($(SYZYGY),0)
SYZYGY_FOUND :=
else
SYZYGY_FOUND := 1
endif
else ifeq ($(SYZYGY),auto)
SYZYGY_FOUND := $(shell printf '\043include <tbprobe.h>\nint main() { return tb_init("") ? 0 : 1; }\n' | \
    $(CXX) $(ARCH_FLAGS) -x c++ - $(if $(STATIC),-static) -lfathom -o /dev/null >/dev/null 2>&1 && echo 1)
else ifeq ($(SYZYGY),1)
SYZYGY_FOUND := 1
else
SYZYGY_FOUND :=
endif
ifeq ($(SYZYGY_FOUND),1)
VALCOR_CXXFLAGS += -DVALCOR_SYZYGY
ifneq ($(FATHOM_SRC),)
VALCOR_CXXFLAGS += -I$(FATHOM_SRC)/src
VALCOR_LIBS = $(FATHOM_LIB)
else
VALCOR_LIBS := -lfathom
endif
else
VALCOR_LIBS :=
ifneq ($(MAKECMDGOALS),wasm)
ifneq ($(SYZYGY),0)
$(info Valcor: built without Syzygy tables, libfathom not found for ARCH=$(ARCH) (apt-get install libfathom-dev))
endif
endif
endif

ifneq ($(STATIC),)
VALCOR_LDFLAGS += -static
endif

ifneq ($(RELEASE),)
# Source paths become relative to the checkout; the linker leaves out the
# symbols and, for Windows, the link time in the program's header.
VALCOR_CXXFLAGS += -ffile-prefix-map=$(SOURCE_DIR)/=
VALCOR_LDFLAGS += -s
ifneq ($(EXE_SUFFIX),)
VALCOR_LDFLAGS += -Wl,--no-insert-timestamp
endif
endif

# Profile-guided builds add their flags here (see profile-build).
PGO_FLAGS ?=

ALL_CXXFLAGS = $(VALCOR_CXXFLAGS) $(ARCH_FLAGS) $(PGO_FLAGS) $(CPPFLAGS) $(CXXFLAGS)
ALL_LDFLAGS = $(ARCH_FLAGS) $(PGO_FLAGS) $(VALCOR_LDFLAGS) $(LDFLAGS)

# --- Section 3. Sources and objects -------------------------------------------

SOURCES := $(sort $(wildcard $(SOURCE_DIR)/src/*.cpp))
CONFIG_NAME := $(ARCH)-$(notdir $(firstword $(CXX)))$(if $(TUNE),-tune)
OBJ_DIR ?= $(SOURCE_DIR)/build-make/$(CONFIG_NAME)
OBJECTS := $(patsubst $(SOURCE_DIR)/src/%.cpp,$(OBJ_DIR)/%.o,$(SOURCES))

# The static Fathom of FATHOM_SRC, compiled as Debian compiles its own
# (debian/rules: C99 with GNU extensions, no locks, no popcount instruction),
# at -O2, for this ARCH. Its source folder's path stays out of the library.
FATHOM_LIB := $(OBJ_DIR)/fathom/libfathom.a
FATHOM_CFLAGS := -std=gnu99 -O2 -Wall -DTB_NO_THREADS -DTB_NO_HW_POP_COUNT \
    $(if $(FATHOM_SRC),-ffile-prefix-map=$(abspath $(FATHOM_SRC))/=fathom/)
FATHOM_AR ?= ar

# The flags of the last compile, rewritten only when they change, so that a
# new CXXFLAGS or PGO stage recompiles everything and nothing else does.
FLAGS_FILE := $(OBJ_DIR)/flags.txt
FLAGS_TEXT = $(CXX) $(ALL_CXXFLAGS) | $(ALL_LDFLAGS)$(if $(FATHOM_SRC), | $(CC) $(FATHOM_CFLAGS))

# --- Section 4. Targets -----------------------------------------------------

.PHONY: all help clean profile-build release FORCE
.DEFAULT_GOAL := all

all: $(EXE)

# EXE may name a file in a folder that does not exist yet.
$(EXE): $(OBJECTS) $(if $(FATHOM_SRC),$(if $(SYZYGY_FOUND),$(FATHOM_LIB)))
	@mkdir -p "$(dir $@)"
	$(CXX) $(ALL_LDFLAGS) $(OBJECTS) $(VALCOR_LIBS) -o "$@"

# ar's D keeps time stamps, owners and modes out of the archive.
$(FATHOM_LIB): $(FATHOM_SRC)/src/tbprobe.c $(FLAGS_FILE)
	@mkdir -p "$(dir $@)"
	$(CC) $(ARCH_FLAGS) $(FATHOM_CFLAGS) -I"$(FATHOM_SRC)/src" -c "$<" -o "$(dir $@)tbprobe.o"
	rm -f "$@"
	$(FATHOM_AR) rcsD "$@" "$(dir $@)tbprobe.o"

$(OBJ_DIR)/%.o: $(SOURCE_DIR)/src/%.cpp $(FLAGS_FILE)
	$(CXX) $(ALL_CXXFLAGS) $(OBJECT_FLAGS) -MMD -MP -c "$<" -o "$@"

# main.cpp alone learns the commit (--version), so a new commit recompiles
# only it; the header is rewritten only when its text changes.
BUILD_ID_HEADER := $(OBJ_DIR)/build_id.h
$(OBJ_DIR)/main.o: $(BUILD_ID_HEADER)
$(OBJ_DIR)/main.o: OBJECT_FLAGS = -include "$(BUILD_ID_HEADER)"

$(BUILD_ID_HEADER): FORCE
	@"$(SOURCE_DIR)/tools/describe.sh" --header "$@"

$(FLAGS_FILE): FORCE
	@mkdir -p "$(OBJ_DIR)"
	@echo '$(FLAGS_TEXT)' | cmp -s - "$@" || echo '$(FLAGS_TEXT)' > "$@"

FORCE:

-include $(OBJECTS:.o=.d)

help:
	@echo 'Valcor: a UCI chess engine. Needs make and a C++17 compiler only.'
	@echo ''
	@echo 'Targets:'
	@echo '  make [all]           builds the engine as $$(EXE) (default ./valcor)'
	@echo '  make profile-build   the same, profile-guided: builds, runs bench, rebuilds'
	@echo '  make clean           removes build-make/ and ./valcor'
	@echo '  make wasm            the browser edition: build-wasm/valcor.js + .wasm (needs emscripten)'
	@echo '  make PLATFORM        a static, reproducible program for one system and processor,'
	@echo '                       as $$(PLATFORM_DIR)/valcor-PLATFORM[.exe] (default build-make/bin):'
	@echo '                       $(PLATFORMS)'
	@echo '  make release         every PLATFORM and the browser bundle into dist/ with the version'
	@echo '                       and commit in the names, a text per file, the sources, LICENSE,'
	@echo '                       release notes and SHA256SUMS (tools/release.sh); -jN or JOBS=N'
	@echo '                       sets its jobs (default: the processors, at most 8)'
	@echo '  make help            this text'
	@echo ''
	@echo 'Variables:'
	@echo '  EXE=path     where the program goes; missing folders are created (default valcor)'
	@echo '  CXX=prog     the compiler: g++, clang++, g++-12, ... (default g++)'
	@echo '  ARCH=name    native   this machine'"'"'s processor (-march=native)'
	@echo '               x86-64   any x86-64 processor (default on x86-64)'
	@echo '               x86-64-v2, x86-64-v3   x86-64 with POPCNT (v2), also BMI2 and AVX2 (v3)'
	@echo '               aarch64  64-bit ARM (give a compiler for it as CXX)'
	@echo '               i386     32-bit x86 with SSE2 arithmetic (needs g++-multilib)'
	@echo '               generic  the compiler'"'"'s default target (default elsewhere)'
	@echo '  TUNE=1       the tuning build: weights and search margins as UCI options,'
	@echo '               and the "spsa" command'
	@echo '  SYZYGY=auto  Syzygy tables through libfathom where it links (default);'
	@echo '               1 insists on them, 0 leaves them out'
	@echo '  FATHOM_SRC=dir  a static libfathom built from an unpacked Fathom source'
	@echo '               (tools/fathom_source.sh DIR fetches Debian'"'"'s) with CC'
	@echo '  STATIC=1     links the libraries in'
	@echo '  RELEASE=1    reproducible: no paths or time stamps inside, stripped'
	@echo '  CXXFLAGS=... LDFLAGS=...   added to the flags below'
	@echo ''
	@echo 'Flags now: $(CXX) $(ALL_CXXFLAGS)'
	@echo 'Objects:   $(OBJ_DIR)'
	@echo ''
	@echo 'Every build computes the same: `$$(EXE) bench` ends with "N nodes M nps"'
	@echo 'and N, the signature, is the same for every ARCH and compiler.'

clean:
	rm -rf "$(SOURCE_DIR)/build-make"
	rm -f "$(SOURCE_DIR)/valcor" "$(SOURCE_DIR)/valcor.exe"

# --- Section 5. The programs that are handed out ------------------------------
#
# One target per system and processor, each static (it needs nothing of the
# machine it runs on) and reproducible (RELEASE=1), with its objects in
# $(PLATFORM_OBJ_DIR)/PLATFORM/ (default build-make/). Every one names its
# ARCH and compiler, so none depends on the machine that builds it. The compilers are Debian 12's:
#   g++ and g++-multilib              linux-x86-64, linux-i386
#   clang++, libstdc++-12-dev-arm64-cross, libc6-dev-arm64-cross and
#   binutils-aarch64-linux-gnu        linux-aarch64 (g++-aarch64-linux-gnu
#                                     cannot be installed beside g++-multilib)
#   g++-mingw-w64-x86-64              windows-x86-64; its "-posix" compiler,
#                                     whose thread model has std::thread
#   g++-mingw-w64-i686                windows-i386, its "-posix" compiler too
# Each links a static Fathom for the Syzygy tables, compiled by the C
# compiler beside its C++ one from Debian's source package, which
# tools/fathom_source.sh brings into FATHOM_DIR (apt-get source: needs a
# deb-src line) unless FATHOM_SRC names an unpacked one already; SYZYGY=0
# builds them without tables. tools/release.sh builds them all into dist/.

LINUX_CXX ?= g++
LINUX_CC ?= gcc
LINUX_AR ?= ar
AARCH64_CXX ?= clang++ --target=aarch64-linux-gnu
AARCH64_CC ?= clang --target=aarch64-linux-gnu
AARCH64_AR ?= aarch64-linux-gnu-ar
MINGW_CXX ?= x86_64-w64-mingw32-g++-posix
MINGW_CC ?= x86_64-w64-mingw32-gcc-posix
MINGW_AR ?= x86_64-w64-mingw32-ar
MINGW32_CXX ?= i686-w64-mingw32-g++-posix
MINGW32_CC ?= i686-w64-mingw32-gcc-posix
MINGW32_AR ?= i686-w64-mingw32-ar
PLATFORM_DIR ?= $(SOURCE_DIR)/build-make/bin
PLATFORM_OBJ_DIR ?= $(SOURCE_DIR)/build-make
FATHOM_DIR ?= $(SOURCE_DIR)/build-make/fathom-source

PLATFORMS := linux-x86-64 linux-x86-64-v3 linux-i386 linux-aarch64 windows-x86-64 windows-x86-64-v3 windows-i386

PLATFORM_ARCH_linux-x86-64 := x86-64
PLATFORM_CXX_linux-x86-64 = $(LINUX_CXX)
PLATFORM_ARCH_linux-x86-64-v3 := x86-64-v3
PLATFORM_CXX_linux-x86-64-v3 = $(LINUX_CXX)
PLATFORM_ARCH_linux-i386 := i386
PLATFORM_CXX_linux-i386 = $(LINUX_CXX)
PLATFORM_ARCH_linux-aarch64 := aarch64
PLATFORM_CXX_linux-aarch64 = $(AARCH64_CXX)
PLATFORM_ARCH_windows-x86-64 := x86-64
PLATFORM_CXX_windows-x86-64 = $(MINGW_CXX)
PLATFORM_ARCH_windows-x86-64-v3 := x86-64-v3
PLATFORM_CXX_windows-x86-64-v3 = $(MINGW_CXX)
PLATFORM_ARCH_windows-i386 := i386
PLATFORM_CXX_windows-i386 = $(MINGW32_CXX)
$(foreach p,linux-x86-64 linux-x86-64-v3 linux-i386,$(eval PLATFORM_TOOLS_$(p) = CC='$$(LINUX_CC)' FATHOM_AR='$$(LINUX_AR)'))
PLATFORM_TOOLS_linux-aarch64 = CC='$(AARCH64_CC)' FATHOM_AR='$(AARCH64_AR)'
PLATFORM_TOOLS_windows-x86-64 = CC='$(MINGW_CC)' FATHOM_AR='$(MINGW_AR)'
PLATFORM_TOOLS_windows-x86-64-v3 = CC='$(MINGW_CC)' FATHOM_AR='$(MINGW_AR)'
PLATFORM_TOOLS_windows-i386 = CC='$(MINGW32_CC)' FATHOM_AR='$(MINGW32_AR)'

# The unpacked Fathom source the programs build their library from: asked
# for once per make, by whichever goal needs it first.
ifneq ($(filter $(PLATFORMS),$(MAKECMDGOALS)),)
ifeq ($(SYZYGY),0)
PLATFORM_FATHOM :=
else ifneq ($(FATHOM_SRC),)
PLATFORM_FATHOM := $(FATHOM_SRC)
else
PLATFORM_FATHOM := $(shell "$(SOURCE_DIR)/tools/fathom_source.sh" "$(FATHOM_DIR)")
ifeq ($(wildcard $(PLATFORM_FATHOM)/src/tbprobe.c),)
$(error no Fathom source (tools/fathom_source.sh said why above); SYZYGY=0 builds without tables)
endif
endif
endif

.PHONY: $(PLATFORMS)

$(PLATFORMS):
	+$(MAKE) -f "$(SOURCE_DIR)/Makefile" all ARCH=$(PLATFORM_ARCH_$@) CXX='$(PLATFORM_CXX_$@)' \
	    $(PLATFORM_TOOLS_$@) FATHOM_SRC='$(PLATFORM_FATHOM)' SYZYGY=$(if $(PLATFORM_FATHOM),1,0) \
	    STATIC=1 RELEASE=1 TUNE= PGO_FLAGS= OBJ_DIR="$(PLATFORM_OBJ_DIR)/$@" \
	    EXE="$(PLATFORM_DIR)/valcor-$@$(if $(findstring windows,$@),.exe)"

# `make -jN release` lends tools/release.sh its N job slots (the + hands it
# make's job server); JOBS=N or plain `make release` as the script says.
release:
	+"$(SOURCE_DIR)/tools/release.sh"

# --- Section 6. Profile-guided build ------------------------------------------
#
# Three steps in a folder of their own: an instrumented build, one `bench` run
# that records where the time goes, and the final build from that profile.
# Both builds use the same object folder: g++ finds each object's profile by
# the object's path. clang++ needs llvm-profdata to merge its raw profile.
# The result computes exactly what the plain build does. Measured on bench
# (median of nine paired runs): about 5 % faster with clang++ 14, no
# measurable change with g++ 12.

PGO_DIR := $(SOURCE_DIR)/build-make/$(CONFIG_NAME)-pgo
IS_CLANG := $(findstring clang,$(shell $(CXX) --version 2>/dev/null))
LLVM_PROFDATA ?= $(firstword $(shell command -v llvm-profdata llvm-profdata-19 llvm-profdata-18 \
    llvm-profdata-17 llvm-profdata-16 llvm-profdata-15 llvm-profdata-14 2>/dev/null))

ifneq ($(IS_CLANG),)
PGO_GENERATE := -fprofile-instr-generate=$(PGO_DIR)/profile/%p.profraw
PGO_USE := -fprofile-instr-use=$(PGO_DIR)/valcor.profdata
else
PGO_GENERATE := -fprofile-generate -fprofile-dir=$(PGO_DIR)/profile
PGO_USE := -fprofile-use -fprofile-dir=$(PGO_DIR)/profile -fprofile-correction
endif

profile-build:
ifneq ($(IS_CLANG),)
	@test -n "$(LLVM_PROFDATA)" || { echo 'profile-build with clang++ needs llvm-profdata (apt-get install llvm)'; exit 1; }
endif
	rm -rf "$(PGO_DIR)"
	$(MAKE) -f "$(SOURCE_DIR)/Makefile" OBJ_DIR="$(PGO_DIR)/objects" PGO_FLAGS='$(PGO_GENERATE)' \
	    EXE="$(PGO_DIR)/valcor-instrumented"
	"$(PGO_DIR)/valcor-instrumented" bench > "$(PGO_DIR)/bench.txt"
ifneq ($(IS_CLANG),)
	"$(LLVM_PROFDATA)" merge -output="$(PGO_DIR)/valcor.profdata" "$(PGO_DIR)"/profile/*.profraw
endif
	$(MAKE) -f "$(SOURCE_DIR)/Makefile" OBJ_DIR="$(PGO_DIR)/objects" PGO_FLAGS='$(PGO_USE)' EXE="$(EXE)"

# --- Section 7. WebAssembly build ---------------------------------------------
#
# The browser edition (web/README.md); nothing above depends on it.
#
#   make wasm            builds build-wasm/valcor.js and build-wasm/valcor.wasm
#
# The same sources compiled by Debian's emscripten: single-threaded, no
# SharedArrayBuffer; Asyncify lets the search's input poll hand the thread
# to the event loop (src/wasm_input.cpp, web/wasm-pre.js). The one module
# runs in a browser, in a Web Worker and under Node.js (web/uci.mjs); its
# caller starts main with Module.runMain once the module has loaded.
# Debian's em++ finds its JavaScript optimizer's acorn only through NODE_PATH.

EMXX ?= em++
WASM_DIR ?= $(SOURCE_DIR)/build-wasm
WASM_SOURCES := $(sort $(wildcard $(SOURCE_DIR)/src/*.cpp))
WASM_OBJECTS := $(patsubst $(SOURCE_DIR)/src/%.cpp,$(WASM_DIR)/obj/%.o,$(WASM_SOURCES))
WASM_PRE_JS := $(SOURCE_DIR)/web/wasm-pre.js
WASM_CXXFLAGS := -std=c++17 -O3 -DNDEBUG -Wall -Wextra -Wshadow -I$(SOURCE_DIR)/src
WASM_LDFLAGS := -O3 -sASYNCIFY -sASYNCIFY_STACK_SIZE=262144 \
	-sMODULARIZE -sEXPORT_NAME=createValcor -sENVIRONMENT=web,worker,node \
	-sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=64MB -sTOTAL_STACK=5MB \
	-sINVOKE_RUN=0 -sEXPORTED_FUNCTIONS=_main,_malloc \
	-sEXPORTED_RUNTIME_METHODS=ccall,allocateUTF8 --pre-js $(WASM_PRE_JS)
WASM_ENV := NODE_PATH=/usr/share/nodejs

.PHONY: wasm

wasm: $(WASM_DIR)/valcor.js

$(WASM_DIR)/obj/%.o: $(SOURCE_DIR)/src/%.cpp $(wildcard $(SOURCE_DIR)/src/*.h)
	@mkdir -p "$(WASM_DIR)/obj"
	$(WASM_ENV) $(EMXX) $(WASM_CXXFLAGS) $(WASM_OBJECT_FLAGS) -c "$<" -o "$@"

$(WASM_DIR)/obj/main.o: $(WASM_DIR)/obj/build_id.h
$(WASM_DIR)/obj/main.o: WASM_OBJECT_FLAGS = -include "$(WASM_DIR)/obj/build_id.h"

$(WASM_DIR)/obj/build_id.h: FORCE
	@"$(SOURCE_DIR)/tools/describe.sh" --header "$@"

$(WASM_DIR)/valcor.js: $(WASM_OBJECTS) $(WASM_PRE_JS)
	$(WASM_ENV) $(EMXX) $(WASM_LDFLAGS) $(WASM_OBJECTS) -o "$@"
