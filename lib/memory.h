// The one allocator of runtime memory: every runtime object, string buffer,
// container array and headerless array comes from here and goes back here.
// It counts live blocks and bytes (so a test can end with a leak check) and
// can be told to fail the Nth allocation (so error paths get exercised).
#pragma once

#include <cstddef>
#include <cstdint>

// Zero-filled block of size bytes rounded up to a multiple of 4 (0 gives 4
// bytes); null for a negative size or when the system allocator fails.
void* Memory_Malloc(int size);
// Memory_Malloc without the clear, for arrays the caller writes whole right
// away: the bytes start undefined. Counted and failed like any other block.
void* Memory_MallocUncleared(int size);
// Memory_Malloc(count * size); null when either is negative or the product
// does not fit a signed 32-bit size.
void* Memory_Calloc(int count, int size);
// Resizes a block (null behaves as Memory_Malloc); bytes added by growth are
// not cleared. Null for a negative size (the block is left as it was).
void* Memory_Realloc(void* block, int size);
// Releases a block; null is ignored.
void Memory_Free(void* block);

// A word in the block's header that the allocator itself never reads; 0 for
// a new block, kept across Memory_Realloc. Its owner marks blocks it must
// recognise later (the script heap marks the arrays scripts make).
void Memory_SetMark(void* block, uint32_t mark);
uint32_t Memory_Mark(const void* block);

// Allocator statistics and fault injection, for tests.
struct MemoryStats {
    int64_t liveBlocks;
    int64_t liveBytes;
    int64_t totalAllocations;
};
MemoryStats Memory_Stats();
// The nth allocation from now (1 = the next one) fails; 0 switches it off.
void Memory_FailAfter(int64_t n);
