#pragma once

#include "core/ScratchArray.h"
#include "core/SharedPtr.h"
#include "scene/Object.h"

#include <cstdint>
#include <functional>

namespace qalder {

class Shape;

/// One collection from a Partition: the selected types, the query shape, two filters and the
/// accepted objects. Lives on its builder's stack; its arrays take one frame of scratch memory,
/// released with the record. One thread feeds it at a time.
class PartitionQuery
{
public:
    using Filter = std::function<bool(Object*)>;

    explicit PartitionQuery(ScratchHeap* heap = &globalScratchHeap) : allocator(heap) {}
    PartitionQuery(const PartitionQuery&) = delete;
    PartitionQuery& operator=(const PartitionQuery&) = delete;

    /// Counts the object, then the pre-filter, the shape test (skipped without a volume or a
    /// shape), the post-filter; accepted objects are appended to results.
    bool accept(Object* object);
    /// As accept without the shape test.
    bool acceptUnshaped(Object* object);
    /// True while no post-filter is set.
    bool postFilter(Object* object) const { return !postFilterFunction || postFilterFunction(object); }

    ScratchAllocator allocator;
    ScratchArray<SharedPtr<Object>> results{&allocator};
    /// Empty selects every type.
    ScratchArray<Object::Type> types{&allocator};
    /// Not owned; null for none.
    const Shape* shape = nullptr;
    uint32_t objectsTested = 0;
    uint32_t nodesVisited = 0;
    Filter preFilter;
    Filter postFilterFunction;
};

} // namespace qalder
