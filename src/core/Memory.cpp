#include "core/Memory.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace qalder {
namespace {

// The whole 2 MiB pages inside a large block are faulted in as huge pages where the system
// offers them on request: a model's or an image's storage runs to hundreds of megabytes, and
// faulting it in 4 KiB at a time cost more than filling it.
void* adviseHugePages(void* block, size_t bytes)
{
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    if (block == nullptr || bytes < 2 * HUGE_PAGE)
        return block;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    return block;
}

} // namespace

void* memAlloc(size_t size)
{
    return adviseHugePages(std::malloc(size), size);
}

void* memAllocAligned(size_t size, size_t alignment)
{
    // aligned_alloc wants a whole number of alignment steps.
    const size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    if (rounded < size)
        return nullptr;
    return adviseHugePages(std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded), rounded);
}

void* memRealloc(void* pointer, size_t /*oldSize*/, size_t newSize)
{
    return adviseHugePages(std::realloc(pointer, newSize), newSize);
}

void memFree(void* pointer)
{
    std::free(pointer);
}

} // namespace qalder
