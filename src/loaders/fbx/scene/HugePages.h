#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/mman.h>

namespace qalder::fbx {

/// Asks for the whole 2 MiB pages inside a large block to be faulted in as huge pages where the
/// system offers them on request: a model's lists run to hundreds of megabytes, and faulting them
/// in 4 KiB at a time cost more than filling them.
inline void adviseHugePages(void* data, size_t bytes)
{
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    if (bytes < 2 * HUGE_PAGE)
        return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

/// A std::allocator whose large blocks are faulted in by huge pages where the system offers them:
/// for a model's long lists.
template <typename T> class HugePageAllocator : public std::allocator<T>
{
public:
    template <typename U> struct rebind
    {
        using other = HugePageAllocator<U>;
    };

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        T* block = std::allocator<T>::allocate(n);
        adviseHugePages(block, n * sizeof(T));
        return block;
    }
};

/// A long list's storage, as a std::vector's.
template <typename T> using LargeList = std::vector<T, HugePageAllocator<T>>;

} // namespace qalder::fbx
