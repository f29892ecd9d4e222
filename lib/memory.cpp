// Runtime allocator: a small header in front of each block records its size
// so that the byte counters stay exact.
#include "lib/memory.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// 16 bytes keep the payload as aligned as malloc's own blocks.
struct alignas(16) BlockHeader {
    int64_t size;
    uint32_t magic;
    uint32_t mark;
};
constexpr uint32_t kMagic = 0x4B41564Du;
constexpr int64_t kClearSmallLimit = 4096;

std::atomic<int64_t> g_liveBlocks{0};
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_total{0};
std::atomic<int64_t> g_failAfter{0};

int64_t roundSize(int size) {
    int64_t s = (static_cast<int64_t>(size) + 3) & ~int64_t{3};
    return s == 0 ? 4 : s;
}

bool injectFailure() {
    int64_t n = g_failAfter.load(std::memory_order_relaxed);
    while (n > 0) {
        if (g_failAfter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return n == 1;
    }
    return false;
}

// The library's memset, called through a pointer the compiler cannot see
// through: inlined, it becomes a string store whose start-up costs more than
// clearing the small blocks most objects have.
void* (*volatile g_clear)(void*, int, size_t) = std::memset;

BlockHeader* headerOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

void* allocate(int size, bool clear) {
    if (size < 0 || injectFailure())
        return nullptr;
    int64_t s = roundSize(size);
    size_t bytes = sizeof(BlockHeader) + static_cast<size_t>(s);
    BlockHeader* h;
    if (!clear) {
        h = static_cast<BlockHeader*>(std::malloc(bytes));
        if (h)
            h->mark = 0;
    } else if (s <= kClearSmallLimit) {
        // The system's calloc skips its per-thread cache of free blocks, so
        // small blocks (most runtime objects) are taken by malloc and cleared
        // here; large ones keep calloc, which gets fresh pages already zero.
        h = static_cast<BlockHeader*>(std::malloc(bytes));
        if (h) {
            h->mark = 0;
            g_clear(h + 1, 0, static_cast<size_t>(s));
        }
    } else {
        h = static_cast<BlockHeader*>(std::calloc(1, bytes));
    }
    if (!h)
        return nullptr;
    h->size = s;
    h->magic = kMagic;
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    g_liveBytes.fetch_add(s, std::memory_order_relaxed);
    g_total.fetch_add(1, std::memory_order_relaxed);
    return h + 1;
}

}  // namespace

void* Memory_Malloc(int size) { return allocate(size, true); }

void* Memory_MallocUncleared(int size) { return allocate(size, false); }

void* Memory_Calloc(int count, int size) {
    if (count < 0 || size < 0)
        return nullptr;
    int64_t product = static_cast<int64_t>(count) * size;
    if (product > INT_MAX)
        return nullptr;
    return Memory_Malloc(static_cast<int>(product));
}

void* Memory_Realloc(void* block, int size) {
    if (!block)
        return Memory_Malloc(size);
    if (size < 0 || injectFailure())
        return nullptr;
    BlockHeader* old = headerOf(block);
    int64_t oldSize = old->size;
    int64_t s = roundSize(size);
    auto* h = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + static_cast<size_t>(s)));
    if (!h)
        return nullptr;
    h->size = s;
    g_liveBytes.fetch_add(s - oldSize, std::memory_order_relaxed);
    g_total.fetch_add(1, std::memory_order_relaxed);
    return h + 1;
}

void Memory_Free(void* block) {
    if (!block)
        return;
    BlockHeader* h = headerOf(block);
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    g_liveBytes.fetch_sub(h->size, std::memory_order_relaxed);
    h->magic = 0;
    std::free(h);
}

void Memory_SetMark(void* block, uint32_t mark) {
    if (block)
        headerOf(block)->mark = mark;
}

uint32_t Memory_Mark(const void* block) {
    return block ? headerOf(const_cast<void*>(block))->mark : 0;
}

MemoryStats Memory_Stats() {
    return MemoryStats{g_liveBlocks.load(), g_liveBytes.load(), g_total.load()};
}

void Memory_FailAfter(int64_t n) {
    g_failAfter.store(n < 0 ? 0 : n);
}
