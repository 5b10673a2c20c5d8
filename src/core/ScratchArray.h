#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/ScratchHeap.h"

#include <cstring>

namespace qalder {

/// Array storage from a ScratchAllocator: growth copies into new scratch memory and leaves the
/// old storage to the frame, which frees everything at once.
struct ScratchAllocatorArrayTraits
{
    ScratchAllocator* allocator = nullptr;

    void* reallocate(void* items, size_t oldBytes, size_t newBytes)
    {
        void* storage = allocator->allocate(newBytes);
        if (storage && items)
            std::memcpy(storage, items, oldBytes < newBytes ? oldBytes : newBytes);
        return storage;
    }
    void release(void* /*items*/) {}
};

/// An Array whose storage lives in one frame of scratch memory; it must not outlive its
/// allocator. Elements are still destroyed one by one.
template <class T, class SortFunctor = DefaultSortFunctor> class ScratchArray
    : public Array<T, SortFunctor, ScratchAllocatorArrayTraits>
{
    using Base = Array<T, SortFunctor, ScratchAllocatorArrayTraits>;

public:
    explicit ScratchArray(ScratchAllocator* allocator) : Base(ScratchAllocatorArrayTraits{allocator}) {}
};

/// Like any Array, a ScratchArray holds only its storage pointer, counts and allocator.
template <class T, class S> struct IsBitwiseMovable<ScratchArray<T, S>> : std::true_type
{
};

/// The Map form of ScratchArray.
template <class K, class V, class SortFunctor = MapSortFunctor> class ScratchMap
    : public Map<K, V, SortFunctor, ScratchAllocatorArrayTraits>
{
    using Base = Map<K, V, SortFunctor, ScratchAllocatorArrayTraits>;

public:
    explicit ScratchMap(ScratchAllocator* allocator) : Base(ScratchAllocatorArrayTraits{allocator}) {}
};

} // namespace qalder
