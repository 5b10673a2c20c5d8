#include "core/Memory.h"

#include <cstdlib>

namespace qalder {

void* memAlloc(size_t size)
{
    return std::malloc(size);
}

void* memAllocAligned(size_t size, size_t alignment)
{
    // aligned_alloc wants a whole number of alignment steps.
    const size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    if (rounded < size)
        return nullptr;
    return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void* memRealloc(void* pointer, size_t /*oldSize*/, size_t newSize)
{
    return std::realloc(pointer, newSize);
}

void memFree(void* pointer)
{
    std::free(pointer);
}

} // namespace qalder
