// test-links: lib
// The allocator's cache of freed blocks: blocks handed out again are cleared
// and counted like new ones, resizing moves a block between size classes,
// a thread's cached blocks go back to the system when it ends, and a block
// freed twice stops the program instead of being handed out twice.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "lib/memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_TEST_ASAN 1
#endif

namespace {

bool all_bytes(const void* block, size_t n, uint8_t value) {
    const auto* p = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value)
            return false;
    return true;
}

TEST(MemoryCache, BlocksHandedOutAgainAreClearedAndCounted) {
    // Sizes in each kind of size class, at class edges, and past the largest
    // cached size.
    for (int size : {4, 36, 1000, 1008, 1012, 3000, 8176, 9000, 65520, 65536, 70000}) {
        SCOPED_TRACE(size);
        const MemoryStats before = Memory_Stats();
        std::vector<void*> blocks;
        for (int i = 0; i < 20; ++i) {
            void* b = Memory_Malloc(size);
            ASSERT_NE(b, nullptr);
            std::memset(b, 0xA5, static_cast<size_t>(size));
            Memory_SetMark(b, 7);
            blocks.push_back(b);
        }
        for (void* b : blocks)
            Memory_Free(b);
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
        EXPECT_EQ(Memory_Stats().liveBytes, before.liveBytes);
        blocks.clear();
        // A size of the same class, one step smaller, is served too.
        for (int n : {size, size > 4 ? size - 4 : size}) {
            void* b = Memory_Malloc(n);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(all_bytes(b, static_cast<size_t>(n), 0)) << n;
            EXPECT_EQ(Memory_Mark(b), 0u);
            blocks.push_back(b);
        }
        EXPECT_EQ(Memory_Stats().liveBlocks - before.liveBlocks, 2);
        EXPECT_EQ(Memory_Stats().totalAllocations - before.totalAllocations, 22);
        for (void* b : blocks)
            Memory_Free(b);
        // The failure hook also stops a block the cache would have given.
        Memory_FailAfter(1);
        EXPECT_EQ(Memory_Malloc(size), nullptr);
        Memory_FailAfter(0);
        EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
    }
}

TEST(MemoryCache, ResizingMovesABlockBetweenClassesAndKeepsItsBytes) {
    const MemoryStats before = Memory_Stats();
    void* b = Memory_Malloc(40);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0x3C, 40);
    for (int size : {3000, 20000, 100000, 60, 40}) {
        SCOPED_TRACE(size);
        b = Memory_Realloc(b, size);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(all_bytes(b, 40, 0x3C));
        std::memset(b, 0x3C, static_cast<size_t>(size));
        EXPECT_EQ(Memory_Stats().liveBytes - before.liveBytes, size);
    }
    Memory_Free(b);
    // Blocks of the classes it went through come back whole and cleared.
    for (int size : {3000, 20000, 60}) {
        void* again = Memory_Malloc(size);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(all_bytes(again, static_cast<size_t>(size), 0)) << size;
        std::memset(again, 0x11, static_cast<size_t>(size));
        Memory_Free(again);
    }
    EXPECT_EQ(Memory_Stats().liveBlocks, before.liveBlocks);
}

TEST(MemoryCache, AThreadsBlocksGoBackToTheSystemWhenItEnds) {
    const size_t before = mallinfo2().uordblks;
    std::thread worker([] {
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i)
            blocks.push_back(Memory_Malloc(500 + i % 7 * 100));
        for (void* b : blocks)
            Memory_Free(b);
    });
    worker.join();
    // About 2 MB went through the worker's cache; what stays in use is the
    // system's own bookkeeping at most.
    EXPECT_LT(mallinfo2().uordblks, before + 64 * 1024);
}

TEST(MemoryCacheDeathTest, ABlockFreedTwiceStops) {
    EXPECT_DEATH(
        {
            void* b = Memory_Malloc(64);
            Memory_Free(b);
            Memory_Free(b);
        },
        // Where sanitizers keep blocks from the cache they catch it first.
        "check failed: h->magic == kMagic|heap-use-after-free");
}

TEST(MemoryCacheDeathTest, AUseAfterFreeThroughTheCacheIsCaught) {
#ifdef MEMORY_TEST_ASAN
    // The block sits poisoned in the freeing thread's cache.
    EXPECT_DEATH(
        {
            auto* b = static_cast<volatile uint8_t*>(Memory_Malloc(64));
            Memory_Free(const_cast<uint8_t*>(b));
            b[8] = 1;
        },
        "use-after-poison");
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

}  // namespace
