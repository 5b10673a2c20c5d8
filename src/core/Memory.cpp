/*
 * Thin wrappers over the C allocator that pass each new or resized block to adviseHugePages.
 */
#include "core/Memory.h"

#include "platform/os/HugePages.h"

#include <cstdlib>

namespace qalder {

void* memAlloc(size_t size)
{
    void* block = std::malloc(size);
    adviseHugePages(block, size);
    return block;
}

void* memAllocAligned(size_t size, size_t alignment)
{
    // aligned_alloc wants a whole number of alignment steps.
    const size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    // A size near SIZE_MAX wraps the rounding below size, so the call fails with null.
    if (rounded < size)
        return nullptr;
    // Size 0 rounds to 0 and asks for one alignment step instead; size 100 at alignment 64 asks
    // for 128.
    void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    adviseHugePages(block, rounded);
    return block;
}

void* memRealloc(void* pointer, size_t /*oldSize*/, size_t newSize)
{
    void* block = std::realloc(pointer, newSize);
    adviseHugePages(block, newSize);
    return block;
}

void memFree(void* pointer)
{
    std::free(pointer);
}

} // namespace qalder
