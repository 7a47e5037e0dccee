// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t(1) << 21;

TEST(Platform, LargeBlockIsAlignedZeroedAndWritable) {
    // Sizes that are and are not multiples of a page or of the boundary.
    for (std::size_t bytes : {std::size_t(64), std::size_t(4096 * 3 + 64), std::size_t(LARGE_PAGE),
                              std::size_t(5 * LARGE_PAGE + 192)}) {
        SCOPED_TRACE(bytes);
        void* block = nullptr;
        std::size_t blockLength = 0;
        auto* memory = static_cast<unsigned char*>(allocateLargeBlock(bytes, block, blockLength));
        ASSERT_NE(memory, nullptr);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % LARGE_PAGE, 0u);
        // The usable part lies inside what is released.
        auto* first = static_cast<unsigned char*>(block);
        EXPECT_GE(memory, first);
        EXPECT_LE(memory + bytes, first + blockLength);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; i += 61) nonZero += memory[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        memory[0] = 1;
        memory[bytes - 1] = 2;
        releaseLargeBlock(block, blockLength);
    }
}

TEST(Platform, ImpossibleBlockIsRefusedAndReleasesAsNone) {
    for (std::size_t bytes : {std::size_t(0), SIZE_MAX, SIZE_MAX - 4096}) {
        SCOPED_TRACE(bytes);
        void* block = reinterpret_cast<void*>(1);
        std::size_t blockLength = 1;
        EXPECT_EQ(allocateLargeBlock(bytes, block, blockLength), nullptr);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(blockLength, 0u);
        releaseLargeBlock(block, blockLength);
    }
}

TEST(Platform, AvailableMemoryIsKnownOnLinux) {
#ifdef __linux__
    // The Hash cap reads it; a parse that finds nothing would lift the cap.
    EXPECT_GT(availableMemoryBytes(), 16LL << 20);
#else
    EXPECT_GE(availableMemoryBytes(), 0);
#endif
}

// readInput on a pipe: what each read answers after what the writer did.
TEST(Platform, ReadInputFromAPipe) {
    struct Step {
        const char* write;   // written before the read (null: nothing)
        bool closeWriter;    // the writer closes after writing
        std::size_t capacity;
        int timeoutMs;
        long long expected;  // readInput's answer
        const char* read;    // the bytes expected
    };
    const Step steps[] = {
        {nullptr, false, 16, 0, 0, ""},           // nothing yet, no wait
        {nullptr, false, 16, 20, 0, ""},          // nothing within the limit
        {"uci\n", false, 16, -1, 4, "uci\n"},     // a line arrives
        {"isready\n", false, 3, 0, 3, "isr"},     // more than the room: the room's worth
        {nullptr, false, 16, 0, 5, "eady\n"},     // and the rest on the next read
        {"go", true, 16, -1, 2, "go"},            // a last line without newline, then the end
        {nullptr, false, 16, -1, -1, ""},         // end of input
        {nullptr, false, 16, 0, -1, ""},          // and it stays ended
    };
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    bool writerOpen = true;
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        if (step.write) {
            const ssize_t length = static_cast<ssize_t>(std::strlen(step.write));
            ASSERT_EQ(write(fds[1], step.write, static_cast<std::size_t>(length)), length);
        }
        if (step.closeWriter) {
            close(fds[1]);
            writerOpen = false;
        }
        char data[16] = {};
        const long long n = readInput(fds[0], data, step.capacity, step.timeoutMs);
        EXPECT_EQ(n, step.expected);
        if (n > 0) {
            EXPECT_EQ(std::string(data, static_cast<std::size_t>(n)), step.read);
        }
    }
    if (writerOpen) close(fds[1]);
    close(fds[0]);
}

}  // namespace
