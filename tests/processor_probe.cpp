// SPDX-License-Identifier: GPL-3.0-or-later
// A program built for x86-64-v3 with the engine's processor check (its
// platform.cpp) and a static initializer that executes an AVX2 instruction
// first thing: on an older processor only the check may speak, and before
// that initializer runs. tests/scripts/processor_check.sh runs it.
#include <cstdio>

namespace {

int touchAvx2() {
    asm volatile("vpaddd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
    return 1;
}

const int touched = touchAvx2();

}  // namespace

int main() {
    std::printf("ran %d\n", touched);
    return 0;
}
