// Game side of the renderer: runs on the game job (and on pool workers when a partition collects in
// parallel) and reads the live scene into frame records.

#pragma once

#include "core/Map.h"
#include "core/RefBase.h"
#include "core/ScratchArray.h"
#include "render/frame/RenderRecords.h"

#include <cstdint>
#include <mutex>

namespace qalder {

class ColumnCover;
class DebugInfo;
class DefaultMaterials;
class Object;
class Scene;
class Shape;

/// What a collection selects: a 32-bit mask of these bits.
enum qCollectFlags : uint32_t
{
    /// Normal-mode opaque and skin surfaces.
    CF_OPAQUE = 1u << 0,
    /// Normal-mode transparent surfaces; also selects GUI objects.
    CF_TRANSPARENT = 1u << 1,
    /// Normal-mode translucent surfaces: no pass draws them, so they are dropped regardless.
    CF_TRANSLUCENT = 1u << 2,
    /// Emissive-mode surfaces, translucent or not.
    CF_EMISSIVE = 1u << 3,
    CF_LIGHTS = 1u << 4,
    CF_ADDITIVE = 1u << 5,
    /// A camera's view: everything.
    CF_VIEW = CF_OPAQUE | CF_TRANSPARENT | CF_TRANSLUCENT | CF_EMISSIVE | CF_LIGHTS | CF_ADDITIVE,
    /// Shadow casters: the lit surfaces (litBuckets).
    CF_SHADOW = CF_OPAQUE | CF_TRANSPARENT,
    /// What picking can hit (pickingBuckets).
    CF_PICKING = CF_OPAQUE | CF_TRANSPARENT | CF_EMISSIVE,
};

/// One view of a visibility pass: the collector its records go to, the view's shape (null:
/// everything), what it selects, the debug info that learns every object it sees, and what it
/// leaves out although its shape meets it (null: nothing). When one view of the pass draws the
/// receivers, the views with a cover also leave out the casters whose shadow could fall on none
/// of what it draws outside an earlier cover (the cover learns the receivers).
struct CollectionView
{
    Collector* collector = nullptr;
    const Shape* shape = nullptr;
    uint32_t flags = 0;
    DebugInfo* debugInfo = nullptr;
    ColumnCover* cover = nullptr;
    bool drawsReceivers = false;
};

/// Gathers what one view of one frame draws: the scene's directional lights, and the lights and
/// drawable objects of its partition that pass the view's shape, as frame records sorted into
/// buckets by draw mode and material type. The partition may feed it from several pool workers
/// at once; each worker fills its own buckets, merged when the partition is done. Lives in the
/// scratch frame of its DrawingState.
class Collector : public qRefBase
{
public:
    /// One collection's buckets.
    using Collected = RenderBuckets;

    explicit Collector(ScratchAllocator* allocator);
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    /// One collection of the scene through shape (null: everything) with the flags: the
    /// one-view case of collectViews. A null scene collects nothing. debugInfo, when set,
    /// receives every collected drawable object; unique collects an object at most once. Game
    /// thread; the partition may spread the work over pool workers. With default materials set,
    /// the surfaces collected whose material has no shader set get a fallback before this
    /// returns, so the render job never picks one.
    void collectScene(const Shape* shape, Scene* scene, uint32_t flags, DebugInfo* debugInfo, bool unique);
    /// One walk of the scene's partition for all the views at once: each object gets a bit per
    /// view whose shape it meets, and one object record, with one record per surface, serves
    /// every view that sees it. Views that select lights get the scene's directional lights and
    /// the point and spot lights they meet. Each view's collector gets its buckets (and, with
    /// default materials set, their fallbacks). Game thread; the partition may spread the work
    /// over pool workers.
    static void collectViews(Scene* scene, const CollectionView* views, uint32_t count, ScratchAllocator* allocator);

    /// Drops the surfaces of the objects whose shadow column the cover covers now that it knows
    /// its receivers (see ColumnCover::receiversCover); objects without bounds stay. Game
    /// thread, after the collection.
    void dropCovered(const ColumnCover& cover);

    /// Null leaves materials as they are.
    void setDefaultMaterials(const DefaultMaterials* defaults) { defaults_ = defaults; }
    const DefaultMaterials* getDefaultMaterials() const { return defaults_; }

    /// The frame every record and array of this collector lives in.
    ScratchAllocator* allocator;
    Collected collected;
    ScratchArray<Object*> uniqueObjects;
    uint8_t uniqueOnly = 0;
    uint32_t flags = 0;
    /// Guards uniqueObjects.
    std::mutex mutex;

private:
    const DefaultMaterials* defaults_ = nullptr;
};

} // namespace qalder
