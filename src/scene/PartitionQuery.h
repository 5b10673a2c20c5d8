#pragma once

#include "core/ScratchArray.h"
#include "core/SharedPtr.h"
#include "math/BoundsTest.h"
#include "scene/Object.h"

#include <cstdint>
#include <functional>

namespace qalder {

class ColumnCover;
class Shape;

/// One collection from a Partition: the selected types, the query shape, two filters and the
/// accepted objects. Lives on its builder's stack; its arrays take one frame of scratch memory,
/// released with the record. One thread feeds it at a time.
class PartitionQuery
{
public:
    using Filter = std::function<bool(Object*)>;
    /// Takes the bits of the views the object meets (never none).
    using ViewFilter = std::function<bool(Object*, uint32_t)>;

    /// One shape of a walk that serves several at once, with its bounds test worked out.
    struct View
    {
        /// Null: the view takes everything.
        const Shape* shape = nullptr;
        BoundsTest test;
        /// Set: the view also leaves out whatever this covers; in a node it does not cover
        /// wholly, each object is tested. Not owned; only with a shape.
        const ColumnCover* cover = nullptr;
    };
    /// A bit per view in one word.
    static constexpr uint32_t MaxViews = 32;

    explicit PartitionQuery(ScratchHeap* heap = &globalScratchHeap) : allocator(heap) {}
    PartitionQuery(const PartitionQuery&) = delete;
    PartitionQuery& operator=(const PartitionQuery&) = delete;

    /// Counts the object, then the shape test (skipped without a volume or a shape), the
    /// filters; accepted objects are appended to results. Prepares the shape's bounds test.
    bool accept(Object* object);
    /// As accept, neither counting nor preparing: the shape's bounds test is ready.
    bool acceptShaped(const SharedPtr<Object>& object);
    /// As acceptShaped for an object whose bounds the shape's bounds test has not ruled out.
    bool acceptTouching(const SharedPtr<Object>& object, const WorldBounds& bounds);
    /// The filters alone, uncounted.
    bool acceptUnshaped(const SharedPtr<Object>& object);
    /// Works out the shape's bounds test: again, or when the shape is not the one it was made
    /// for. Collections start with it, so a shape moved between them is seen where it is.
    void prepareShape(bool again = false);
    /// Walks for several views at once: after the filters, each object is tested against the
    /// views still open (bits of viewsOpen) and reaches viewFilter, in place of the post-filter,
    /// with the bits of those it meets and of viewsInside. The views are not owned and outlive
    /// the collection; at most MaxViews. Starts with every shaped view open.
    void setViews(const View* list, uint32_t count);
    /// Narrows the masks to the views a box may meet: those it lies wholly inside move from
    /// open to inside (unless they have a cover), those it cannot touch or that cover it leave
    /// open.
    void classifyViews(const Vector3& min, const Vector3& max, uint32_t& inside, uint32_t& open) const;
    /// True while no post-filter is set.
    bool postFilter(Object* object) const { return !postFilterFunction || postFilterFunction(object); }

    ScratchAllocator allocator;
    /// Plain pointers: the partition holds every object it hands out, and the scene is not
    /// changed while a collection runs. A caller that changes the scene before it is done with
    /// them takes its own references first.
    ScratchArray<Object*> results{&allocator};
    /// Empty selects every type.
    ScratchArray<Object::Type> types{&allocator};
    /// Not owned; null for none. Not to be changed in place during a collection.
    const Shape* shape = nullptr;
    /// The shape's test against world bounds, as prepareShape made it.
    BoundsTest boundsTest;
    /// What boundsTest was made from.
    const Shape* preparedShape = nullptr;
    uint32_t objectsTested = 0;
    uint32_t nodesVisited = 0;
    Filter preFilter;
    Filter postFilterFunction;
    const View* views = nullptr;
    uint32_t viewCount = 0;
    /// Views every object fed now meets, and views it is still to be tested against.
    uint32_t viewsInside = 0;
    uint32_t viewsOpen = 0;
    ViewFilter viewFilter;

private:
    /// The post-filter, or for a walk of views the view tests and viewFilter; then the result.
    bool finish(const SharedPtr<Object>& object, const WorldBounds& bounds);
};

} // namespace qalder
