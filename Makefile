# The convention of engine testing frameworks on top of the CMake build:
#
#   make                 builds the optimised program as ./valcor
#   make EXE=path        builds it at path (relative to where make runs)
#   make clean           removes the build directory
#
# The sources and flags live in CMakeLists.txt only; this file just drives
# that build (Release, no tests) in its own directory and copies the result.

SOURCE_DIR := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
BUILD_DIR ?= $(SOURCE_DIR)/build-make
EXE ?= valcor
CMAKE ?= cmake

CONFIGURE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DVALCOR_TESTS=OFF
ifneq ($(origin CXX),default)
CONFIGURE_FLAGS += -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all clean

all:
	$(CMAKE) -S "$(SOURCE_DIR)" -B "$(BUILD_DIR)" $(CONFIGURE_FLAGS)
	$(CMAKE) --build "$(BUILD_DIR)" --target valcor --parallel
	cp "$(BUILD_DIR)/valcor" "$(EXE)"

clean:
	rm -rf "$(BUILD_DIR)"
