#pragma once

#include <cstddef>
#include <cstring>

namespace qalder {

/// The engine allocator: engine objects, string text, array storage and reference blocks
/// come from these, and the script engine is handed memAlloc/memFree.

/// malloc; null on failure. Any thread.
void* memAlloc(size_t size);
/// Storage aligned to alignment (a power of two, at least sizeof(void*)); memFree frees it.
/// Null on failure.
void* memAllocAligned(size_t size, size_t alignment);
/// realloc with the new size; the old size is ignored. Null on failure, the old storage untouched.
void* memRealloc(void* pointer, size_t oldSize, size_t newSize);
/// free. Any thread.
void memFree(void* pointer);

/// A T read from storage that need not be aligned for it.
template <class T> T loadUnaligned(const void* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace qalder
