#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace qalder {

/// Asks for the whole 2 MiB pages inside a large block to be faulted in as huge pages where the
/// system offers them on request: a model's lists or an image's pixels run to hundreds of
/// megabytes, and faulting them in 4 KiB at a time cost more than filling them. Blocks under two
/// such pages are left as they are. In line, for the importer, which links none of the engine.
inline void adviseHugePages(void* block, size_t bytes)
{
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    if (block == nullptr || bytes < 2 * HUGE_PAGE)
        return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

/// Takes the heap's next `bytes` from the system asked for huge pages before anything is written
/// there (a page written first leaves its 2 MiB to be faulted in 4 KiB at a time), and starts
/// what the heap hands out next on a huge page: a block of that size is made and freed untouched,
/// and the rest of the huge page it began in, which it shares with what came before and so can
/// take none, is kept untouched for good. For the main heap, once, on the thread that starts the
/// process, with glibc's mapping threshold above `bytes`. In line, for the importer.
inline void growHeapInHugePages(size_t bytes)
{
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    void* first = std::malloc(bytes);
    if (first == nullptr)
        return;
    adviseHugePages(first, bytes);
    const uintptr_t start = reinterpret_cast<uintptr_t>(first);
    std::free(first);
    const uintptr_t gap = ((start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1)) - start;
    // Less the header glibc keeps before a block. Volatile: the compiler drops an allocation
    // nothing reads.
    static void* volatile kept = nullptr;
    if (gap > 64 && kept == nullptr)
        kept = std::malloc(gap - 16);
}

} // namespace qalder
