#pragma once

#include "platform/os/HugePages.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace qalder::fbx {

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
