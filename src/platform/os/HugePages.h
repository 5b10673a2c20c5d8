#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace qalder
