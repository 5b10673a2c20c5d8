#include "core/Memory.h"

#include <cstdlib>

void* memAlloc(size_t size)
{
    return std::malloc(size);
}

void* memRealloc(void* pointer, size_t /*oldSize*/, size_t newSize)
{
    return std::realloc(pointer, newSize);
}

void memFree(void* pointer)
{
    std::free(pointer);
}
