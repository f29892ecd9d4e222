// Runtime allocator: a small header in front of each block records its size
// so that the byte counters stay exact.
//
// Blocks of up to 64 KB are kept, once freed, in a cache of the freeing
// thread by size class and handed out again before the system allocator is
// asked. The engine makes and frees the same kinds of blocks over and over
// (map rows, grids, tile frames, runtime objects), and the system allocator
// gives the top of its heap back to the kernel whenever much is freed at
// once, so each map build would touch fresh pages again; the cache also
// spares the system allocator's bookkeeping. A thread keeps at most 4 MB and
// gives its blocks back when it ends. Under AddressSanitizer the cache runs
// as it ships, with each cached block's payload poisoned until it is handed
// out again, so a use after free through the cache is still caught; the
// thread sanitizer and valgrind runs leave every block to the system.
#include "lib/memory.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/check.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KAVRO_NO_BLOCK_CACHE 1
#endif
#if __has_feature(address_sanitizer)
#define KAVRO_POISON_CACHED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KAVRO_NO_BLOCK_CACHE 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KAVRO_POISON_CACHED 1
#endif
#ifdef KAVRO_POISON_CACHED
#include <sanitizer/asan_interface.h>
#endif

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

// ---------------------------------------------------------------- cache

// Size classes of whole blocks (header included): 16-byte steps up to 1 KB,
// 128-byte steps up to 8 KB, 1 KB steps up to 64 KB. A block of a class is
// always made as large as its class, so any block of the class can serve.
constexpr size_t kCachedMax = 65536;
constexpr int kClasses = 177;  // class numbers 1 to 176
constexpr size_t kThreadCacheBytes = size_t(4) << 20;
// Blocks kept per class. Past it, freed blocks go back to the system, which
// lays large batches out end to end again (a cache handing out ten thousand
// blocks in the order they were freed would scatter a big table's nodes).
constexpr uint32_t kClassBlocks = 1024;

int classOf(size_t bytes) {
    if (bytes <= 1024)
        return static_cast<int>((bytes + 15) / 16);
    if (bytes <= 8192)
        return 64 + static_cast<int>((bytes - 1024 + 127) / 128);
    return 120 + static_cast<int>((bytes - 8192 + 1023) / 1024);
}

size_t classBytes(int c) {
    if (c <= 64)
        return static_cast<size_t>(c) * 16;
    if (c <= 120)
        return 1024 + static_cast<size_t>(c - 64) * 128;
    return 8192 + static_cast<size_t>(c - 120) * 1024;
}

// What to ask of the system for a payload of s bytes.
size_t blockBytes(int64_t s) {
    const size_t bytes = sizeof(BlockHeader) + static_cast<size_t>(s);
    return bytes <= kCachedMax ? classBytes(classOf(bytes)) : bytes;
}

struct FreeBlock {
    FreeBlock* next;
};

// A cached block's payload (all of its class past the header, where the link
// to the next cached block lives) is out of bounds until handed out again.
void poisonPayload(FreeBlock* block, int c) {
#ifdef KAVRO_POISON_CACHED
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<BlockHeader*>(block) + 1, classBytes(c) - sizeof(BlockHeader));
#else
    (void)block;
    (void)c;
#endif
}

void unpoisonPayload(FreeBlock* block, int c) {
#ifdef KAVRO_POISON_CACHED
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<BlockHeader*>(block) + 1, classBytes(c) - sizeof(BlockHeader));
#else
    (void)block;
    (void)c;
#endif
}

// Plain data, so that it can be reached at any time in a thread's life,
// even after the drain below ran at its end.
struct ThreadCache {
    FreeBlock* heads[kClasses];
    uint32_t counts[kClasses];
    size_t bytes;
    int state;  // 0: not used yet; 1: in use; 2: drained (the thread is ending)
};
thread_local ThreadCache t_cache;

void drainCache() {
    for (int c = 0; c < kClasses; ++c)
        for (FreeBlock*& head = t_cache.heads[c]; head;) {
            FreeBlock* next = head->next;
            unpoisonPayload(head, c);
            std::free(head);
            head = next;
        }
    for (uint32_t& n : t_cache.counts)
        n = 0;
    t_cache.bytes = 0;
}

// Gives the thread's blocks back when the thread ends.
struct CacheDrain {
    ~CacheDrain() {
        drainCache();
        t_cache.state = 2;
    }
};
thread_local CacheDrain t_drain;

bool cacheOn() {
#ifdef KAVRO_NO_BLOCK_CACHE
    return false;
#elif defined(RUNNING_ON_VALGRIND)
    static const bool on = !RUNNING_ON_VALGRIND;
    return on;
#else
    return true;
#endif
}

// A cached block of the class that `bytes` falls in, or null.
BlockHeader* takeCached(size_t bytes) {
    if (bytes > kCachedMax || t_cache.state != 1)
        return nullptr;
    const int c = classOf(bytes);
    FreeBlock* block = t_cache.heads[c];
    if (!block)
        return nullptr;
    t_cache.heads[c] = block->next;
    --t_cache.counts[c];
    t_cache.bytes -= classBytes(c);
    unpoisonPayload(block, c);
    return reinterpret_cast<BlockHeader*>(block);
}

// Keeps a freed block; false when it goes back to the system.
bool keepCached(BlockHeader* h) {
    const size_t bytes = sizeof(BlockHeader) + static_cast<size_t>(h->size);
    if (bytes > kCachedMax || t_cache.state == 2 || !cacheOn())
        return false;
    const int c = classOf(bytes);
    if (t_cache.counts[c] == kClassBlocks || t_cache.bytes + classBytes(c) > kThreadCacheBytes)
        return false;
    if (t_cache.state == 0) {
        (void)&t_drain;  // registers the drain at the thread's end
        t_cache.state = 1;
    }
    auto* block = reinterpret_cast<FreeBlock*>(h);
    block->next = t_cache.heads[c];
    t_cache.heads[c] = block;
    ++t_cache.counts[c];
    t_cache.bytes += classBytes(c);
    poisonPayload(block, c);
    return true;
}

void* allocate(int size, bool clear) {
    if (size < 0 || injectFailure())
        return nullptr;
    int64_t s = roundSize(size);
    size_t bytes = blockBytes(s);
    BlockHeader* h = takeCached(sizeof(BlockHeader) + static_cast<size_t>(s));
    if (h) {
        h->mark = 0;
        if (clear)
            g_clear(h + 1, 0, static_cast<size_t>(s));
    } else if (!clear) {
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
    auto* h = static_cast<BlockHeader*>(std::realloc(old, blockBytes(s)));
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
    // A block freed twice (or never made here) would be handed out twice
    // from the cache.
    KAVRO_ASSERT(h->magic == kMagic);
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    g_liveBytes.fetch_sub(h->size, std::memory_order_relaxed);
    h->magic = 0;
    if (!keepCached(h))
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
