#include "core/Memory.h"

#include <cstdlib>

namespace qalder {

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

} // namespace qalder
