// Game side of the renderer: runs on the game job (and on pool workers when a partition collects in
// parallel) and reads the live scene into frame records.

#include "render/frontend/Collector.h"

#include "core/Error.h"
#include "core/ParallelChunks.h"
#include "core/ThreadPool.h"
#include "math/AABox.h"
#include "math/BoundsTest.h"
#include "math/ColumnCover.h"
#include "math/ReceiverDepths.h"
#include "math/Shape.h"
#include "render/frontend/DebugInfo.h"
#include "render/frontend/DefaultMaterials.h"
#include "render/frontend/FrameObjects.h"
#include "resources/Material.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "scene/BoundingVolume.h"
#include "scene/DirectionalLight.h"
#include "scene/Light.h"
#include "scene/Object.h"
#include "scene/PartitionQuery.h"
#include "scene/Scene.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace qalder {

namespace {

/// The bucket the flags select, or none.
std::optional<SurfaceBucket> selected(uint32_t flags, qCollectFlags flag, SurfaceBucket bucket)
{
    if (flags & flag)
        return bucket;
    return std::nullopt;
}

/// Where a surface of this material goes under the flags; none when they leave it out.
std::optional<SurfaceBucket> bucketOf(const Material* material, uint32_t flags)
{
    if (material == nullptr)
        return selected(flags, CF_OPAQUE, SurfaceBucket::Opaque);
    switch (material->mode) {
    case DM_ADDITIVE: return selected(flags, CF_ADDITIVE, SurfaceBucket::Additive);
    case DM_EMISSIVE:
        return selected(flags, CF_EMISSIVE,
                        material->type == MT_TRANSLUCENT ? SurfaceBucket::EmissiveTranslucent
                                                         : SurfaceBucket::Emissive);
    case DM_NORMAL:
        switch (material->type) {
        case MT_OPAQUE:
        case qMT_SKIN: return selected(flags, CF_OPAQUE, SurfaceBucket::Opaque);
        case MT_TRANSPARENT: return selected(flags, CF_TRANSPARENT, SurfaceBucket::Transparent);
        case MT_TRANSLUCENT:
            // No pass draws normal-mode translucent surfaces.
            return std::nullopt;
        default: return SurfaceBucket::Opaque;
        }
    default: return std::nullopt;
    }
}

/// The surface's record for this worker: the one it already made in this collection, else a
/// new one.
RenderSurface* sharedSurfaceRecord(Surface* surface, Collector::Collected& buckets, ScratchAllocator* allocator)
{
    using Collected = Collector::Collected;
    uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(surface) >> 4) % Collected::ReadyCacheSize;
    if (buckets.readySurfaces[slot] == surface)
        return buckets.readyRecords[slot];
    auto* record = makeFrameRecord<RenderSurface>(allocator, surface, allocator);
    buckets.readySurfaces[slot] = surface;
    buckets.readyRecords[slot] = record;
    return record;
}

/// One empty array per bucket on the allocator.
template <size_t... Bucket> std::array<ScratchArray<RenderPair>, SurfaceBucketCount>
emptyBuckets(ScratchAllocator* allocator, std::index_sequence<Bucket...>)
{
    return {((void)Bucket, ScratchArray<RenderPair>(allocator))...};
}

} // namespace

RenderBuckets::RenderBuckets(ScratchAllocator* allocator)
    : surfaces(emptyBuckets(allocator, std::make_index_sequence<SurfaceBucketCount>())),
      lights(allocator),
      directionalLights(allocator)
{
}

namespace {

/// Keeps the pairs whose objects the cover's receivers leave, in order, spread over the pool.
void dropCoveredPairs(ScratchArray<RenderPair>& pairs, const ColumnCover& cover, ScratchAllocator* allocator)
{
    constexpr uint32_t MinChunk = 2048;
    const uint32_t chunks = chunkCount(globalThreadPool, pairs.count(), MinChunk);
    auto* kept = static_cast<uint32_t*>(allocateFrameMemory(allocator, sizeof(uint32_t) * chunks));
    RenderPair* items = pairs.items();
    const FrameObjects& objects = FrameObjects::of(allocator);
    forEachChunk(globalThreadPool, pairs.count(), MinChunk, [&](uint32_t chunk, uint32_t first, uint32_t end) {
        uint32_t to = first;
        for (uint32_t i = first; i < end; ++i) {
            const Object* object = objects.at(items[i].key->objectId);
            if (object != nullptr) {
                const WorldBounds& bounds = object->getWorldBounds();
                if (!(bounds.flags & WorldBounds::Everywhere) && cover.receiversCover(bounds.min, bounds.max))
                    continue;
            }
            items[to++] = items[i];
        }
        kept[chunk] = to - first;
    });
    uint32_t count = 0;
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint32_t start = chunkStart(pairs.count(), chunks, c);
        if (start != count)
            std::memmove(static_cast<void*>(items + count), items + start, sizeof(RenderPair) * kept[c]);
        count += kept[c];
    }
    pairs.truncate(count);
}

} // namespace

void Collector::dropCovered(const ColumnCover& cover)
{
    for (ScratchArray<RenderPair>& pairs : collected.surfaces)
        dropCoveredPairs(pairs, cover, allocator);
}

void RenderBuckets::merge(const RenderBuckets& other)
{
    lights.append(other.lights);
    directionalLights.append(other.directionalLights);
    for (uint32_t i = 0; i < SurfaceBucketCount; ++i)
        surfaces[i].append(other.surfaces[i]);
}

Collector::Collector(ScratchAllocator* frameAllocator)
    : allocator(frameAllocator), collected(frameAllocator), uniqueObjects(frameAllocator)
{
}

namespace {

/// The bits of a mask one at a time, lowest first.
template <typename Visit> void forEachBit(uint32_t bits, Visit visit)
{
    for (; bits != 0; bits &= bits - 1)
        visit(static_cast<uint32_t>(__builtin_ctz(bits)));
}

/// A set of buckets per view for every worker (0: threads outside the pool), on the walk's own
/// frame: only the records they point at outlive the walk.
class WorkerBuckets
{
public:
    WorkerBuckets(ScratchAllocator* frame, uint32_t viewCount)
        : views_(viewCount), total_((static_cast<uint32_t>(globalThreadPool.getThreadCount()) + 1) * viewCount)
    {
        items_ = static_cast<Collector::Collected*>(allocateFrameMemory(frame, sizeof(Collector::Collected) * total_));
        for (uint32_t i = 0; i < total_; ++i)
            ::new (items_ + i) Collector::Collected(frame);
    }
    ~WorkerBuckets()
    {
        for (uint32_t i = 0; i < total_; ++i)
            items_[i].~RenderBuckets();
    }
    WorkerBuckets(const WorkerBuckets&) = delete;
    WorkerBuckets& operator=(const WorkerBuckets&) = delete;

    /// The calling worker's buckets, one per view.
    Collector::Collected* mine() { return items_ + globalThreadPool.getWorkerIndex() * views_; }
    uint32_t workerCount() const { return total_ / views_; }
    const Collector::Collected& at(uint32_t worker, uint32_t view) const { return items_[worker * views_ + view]; }

private:
    uint32_t views_;
    uint32_t total_;
    Collector::Collected* items_ = nullptr;
};

/// One walk of a scene's partition for up to 32 views, in its steps: prepare the views, walk
/// (every object met gets a bit per view and one record shared by them all), merge the
/// workers' buckets into each view's collector, then drop what the covered views' receivers
/// leave unseen.
class ViewWalk
{
public:
    ViewWalk(const CollectionView* views, uint32_t count, ScratchAllocator* allocator);
    ~ViewWalk();
    ViewWalk(const ViewWalk&) = delete;
    ViewWalk& operator=(const ViewWalk&) = delete;

    /// The scene's directional lights go to every view that selects lights.
    void collectDirectionalLights(Scene& scene);
    void walk(Scene& scene);
    void merge();
    void dropCovered();

private:
    void prepareViews();
    void prepareReceivers();
    /// The walk's filter for an object that meets the views of seen.
    void take(Object* object, uint32_t seen);
    void takeLight(Object* object, uint32_t seen, Collector::Collected* mine);
    void takeSurfaces(Object* object, uint32_t seen, Collector::Collected* mine);
    void addReceiver(const Object* object, ReceiverDepths** mine);

    const CollectionView* views_;
    uint32_t count_;
    ScratchAllocator* allocator_;
    /// The table of allocator_'s frame, looked up once for the walk's object records.
    FrameObjects& objects_;
    /// The query's own frame holds the views' tests and the per-worker buckets.
    PartitionQuery query_;
    WorkerBuckets buckets_;
    PartitionQuery::View* prepared_ = nullptr;
    /// The walk's shape holds every view's; null when one of them takes everything.
    const Shape* around_ = nullptr;
    /// Views that select surfaces, GUI objects and lights, a bit each.
    uint32_t surfaceViews_ = 0;
    uint32_t guiViews_ = 0;
    uint32_t lightViews_ = 0;
    /// Views whose collector takes an object at most once.
    uint32_t uniqueViews_ = 0;
    /// The view that draws the receivers of the covered views' shadows (count_: none), and
    /// per worker a grid per covered view, made when the worker first meets one.
    uint32_t receiving_;
    uint32_t coveredViews_ = 0;
    ReceiverDepths** receivers_ = nullptr;
    std::atomic<bool> unboundedReceiver_{false};
    std::mutex debugMutex_;
};

ViewWalk::ViewWalk(const CollectionView* views, uint32_t count, ScratchAllocator* allocator)
    : views_(views),
      count_(count),
      allocator_(allocator),
      objects_(FrameObjects::of(allocator)),
      query_(allocator->getHeap()),
      buckets_(&query_.allocator, count),
      receiving_(count)
{
    prepareViews();
    prepareReceivers();
}

ViewWalk::~ViewWalk()
{
    for (uint32_t v = 0; prepared_ != nullptr && v < count_; ++v)
        prepared_[v].~View();
}

void ViewWalk::prepareViews()
{
    prepared_ = static_cast<PartitionQuery::View*>(
        allocateFrameMemory(&query_.allocator, sizeof(PartitionQuery::View) * count_));
    AABox* around = nullptr;
    bool everything = false;
    for (uint32_t v = 0; v < count_; ++v) {
        const CollectionView& view = views_[v];
        ::new (prepared_ + v) PartitionQuery::View{view.shape, BoundsTest(), view.cover};
        if (view.flags & ~uint32_t(CF_LIGHTS))
            surfaceViews_ |= 1u << v;
        // GUI objects go only to views that select transparent surfaces.
        if (view.flags & CF_TRANSPARENT)
            guiViews_ |= 1u << v;
        if (view.flags & CF_LIGHTS)
            lightViews_ |= 1u << v;
        if (view.collector->uniqueOnly)
            uniqueViews_ |= 1u << v;
        if (view.shape == nullptr) {
            everything = true;
            continue;
        }
        view.shape->getBoundsTest(prepared_[v].test);
        AABox bounds;
        view.shape->getBounds(bounds);
        if (around == nullptr) {
            around = makeFrameRecord<AABox>(&query_.allocator, bounds.min, bounds.max);
            continue;
        }
        around->min = Vector3(std::min(around->min.x, bounds.min.x), std::min(around->min.y, bounds.min.y),
                              std::min(around->min.z, bounds.min.z));
        around->max = Vector3(std::max(around->max.x, bounds.max.x), std::max(around->max.y, bounds.max.y),
                              std::max(around->max.z, bounds.max.z));
    }
    around_ = everything ? nullptr : around;

    if (surfaceViews_ != 0)
        query_.types.add(Object::OT_DEFAULT);
    if (guiViews_ != 0)
        query_.types.add(Object::OT_GUI);
    if (lightViews_ != 0)
        query_.types.add(Object::OT_LIGHT);
}

void ViewWalk::prepareReceivers()
{
    for (uint32_t v = 0; v < count_; ++v) {
        if (views_[v].drawsReceivers && receiving_ == count_)
            receiving_ = v;
        if (views_[v].cover != nullptr)
            coveredViews_ |= 1u << v;
    }
    if (receiving_ == count_)
        coveredViews_ = 0;
    const uint32_t slots = buckets_.workerCount() * count_;
    receivers_ = static_cast<ReceiverDepths**>(allocateFrameMemory(&query_.allocator, sizeof(ReceiverDepths*) * slots));
    std::fill(receivers_, receivers_ + slots, nullptr);
}

void ViewWalk::collectDirectionalLights(Scene& scene)
{
    forEachBit(lightViews_, [&](uint32_t v) {
        Collector& collector = *views_[v].collector;
        collector.collected.directionalLights.setCapacity(0);
        for (const SharedPtr<DirectionalLight>& light : scene.getDirectionalLights()) {
            if (!light)
                continue;
            auto* record = makeFrameRecord<RenderLight>(collector.allocator, light.get(), collector.allocator);
            collector.collected.directionalLights.add(record);
            collector.collected.lights.add(record);
        }
    });
}

void ViewWalk::walk(Scene& scene)
{
    query_.preFilter = [](Object* object) {
        return object->get_objectType() == Object::OT_LIGHT || object->get_model() != nullptr;
    };
    // One view without a cover needs no bits: the partition's own test culls whole nodes by its
    // shape itself.
    if (count_ == 1 && views_[0].cover == nullptr) {
        query_.shape = views_[0].shape;
        query_.postFilterFunction = [this](Object* object) {
            take(object, 1);
            return false;
        };
    } else {
        query_.shape = around_;
        query_.setViews(prepared_, count_);
        query_.viewFilter = [this](Object* object, uint32_t seen) {
            take(object, seen);
            return false;
        };
    }
    scene.collect(query_);
}

void ViewWalk::take(Object* object, uint32_t seen)
{
    forEachBit(seen & uniqueViews_, [&](uint32_t v) {
        Collector& collector = *views_[v].collector;
        std::lock_guard<std::mutex> lock(collector.mutex);
        if (collector.uniqueObjects.find(object) != collector.uniqueObjects.count())
            seen &= ~(1u << v);
        else
            collector.uniqueObjects.add(object);
    });
    Collector::Collected* mine = buckets_.mine();
    switch (object->get_objectType()) {
    case Object::OT_LIGHT: takeLight(object, seen & lightViews_, mine); break;
    case Object::OT_GUI: takeSurfaces(object, seen & guiViews_, mine); break;
    case Object::OT_DEFAULT: takeSurfaces(object, seen & surfaceViews_, mine); break;
    default: break;
    }
}

void ViewWalk::takeLight(Object* object, uint32_t seen, Collector::Collected* mine)
{
    if (seen == 0)
        return;
    auto* light = dynamic_cast<Light*>(object);
    if (light == nullptr || (light->get_type() != LT_POINT && light->get_type() != LT_SPOT))
        reportError(1, "Wrong light type");
    forEachBit(seen, [&](uint32_t v) {
        ScratchAllocator* allocator = views_[v].collector->allocator;
        mine[v].lights.add(makeFrameRecord<RenderLight>(allocator, light, allocator));
    });
}

void ViewWalk::takeSurfaces(Object* object, uint32_t seen, Collector::Collected* mine)
{
    if (seen == 0)
        return;
    forEachBit(seen, [&](uint32_t v) {
        if (views_[v].debugInfo != nullptr) {
            std::lock_guard<std::mutex> lock(debugMutex_);
            views_[v].debugInfo->update(object);
        }
    });
    Model* model = object->get_model();
    if (!model->visible)
        return;
    if (coveredViews_ != 0 && (seen & (1u << receiving_)))
        addReceiver(object, receivers_ + globalThreadPool.getWorkerIndex() * count_);
    // One object record, and one record per surface, for every view that draws them; a surface
    // without a material does not end the object: its later surfaces still count.
    RenderObject* record = nullptr;
    for (const SharedPtr<Surface>& entry : model->surfaces) {
        Surface* surface = entry.get();
        if (surface == nullptr)
            continue;
        const Material* material = surface->material.get();
        RenderSurface* surfaceRecord = nullptr;
        forEachBit(seen, [&](uint32_t v) {
            std::optional<SurfaceBucket> bucket = bucketOf(material, views_[v].flags);
            if (!bucket)
                return;
            if (record == nullptr)
                record = makeFrameRecord<RenderObject>(allocator_, object, objects_, allocator_);
            if (surfaceRecord == nullptr)
                surfaceRecord = sharedSurfaceRecord(surface, mine[0], allocator_);
            mine[v][*bucket].add(RenderPair{record, surfaceRecord});
        });
    }
}

void ViewWalk::addReceiver(const Object* object, ReceiverDepths** mine)
{
    const WorldBounds& bounds = object->getWorldBounds();
    if (bounds.flags & WorldBounds::Everywhere) {
        unboundedReceiver_.store(true, std::memory_order_relaxed);
        return;
    }
    // The covers of one light share its frame.
    Vector3 low;
    Vector3 high;
    const ColumnCover* framed = nullptr;
    forEachBit(coveredViews_, [&](uint32_t v) {
        const ColumnCover& cover = *views_[v].cover;
        if (framed == nullptr || !cover.sameFrame(*framed))
            cover.toLight(bounds.min, bounds.max, low, high);
        framed = &cover;
        if (mine[v] == nullptr) {
            mine[v] = makeFrameRecord<ReceiverDepths>(allocator_);
            cover.prepareReceivers(*mine[v]);
        }
        cover.addReceiver(*mine[v], low, high);
    });
}

void ViewWalk::merge()
{
    for (uint32_t v = 0; v < count_; ++v) {
        Collector& collector = *views_[v].collector;
        for (uint32_t w = 0; w < buckets_.workerCount(); ++w)
            collector.collected.merge(buckets_.at(w, v));
        // Here, on the collecting thread after the workers are done: materials shared between
        // objects get their shader set from one thread, and the render job only reads it.
        if (const DefaultMaterials* defaults = collector.getDefaultMaterials())
            defaults->selectCollected(collector.collected);
    }
}

void ViewWalk::dropCovered()
{
    if (unboundedReceiver_.load())
        return;
    forEachBit(coveredViews_, [&](uint32_t v) {
        Collector& collector = *views_[v].collector;
        // No casters (a shadow view collects lit surfaces alone): nothing to drop.
        if (std::all_of(std::begin(litBuckets), std::end(litBuckets),
                        [&](SurfaceBucket bucket) { return collector.collected[bucket].isEmpty(); }))
            return;
        ReceiverDepths* all = nullptr;
        for (uint32_t w = 0; w < buckets_.workerCount(); ++w) {
            if (ReceiverDepths* grid = receivers_[w * count_ + v]; grid != nullptr) {
                if (all == nullptr)
                    all = grid;
                else
                    all->merge(*grid);
            }
        }
        // Nothing drawn: no shadow shows.
        if (all == nullptr) {
            all = makeFrameRecord<ReceiverDepths>(allocator_);
            views_[v].cover->prepareReceivers(*all);
        }
        views_[v].cover->receiveOn(all);
        collector.dropCovered(*views_[v].cover);
    });
}

/// The whole collection of views whose collectors are set up.
void walkViews(Scene* scene, const CollectionView* views, uint32_t count, ScratchAllocator* allocator)
{
    if (scene == nullptr || count == 0)
        return;
    ViewWalk walk(views, count, allocator);
    walk.collectDirectionalLights(*scene);
    walk.walk(*scene);
    walk.merge();
    walk.dropCovered();
}

} // namespace

void Collector::collectScene(const Shape* shape, Scene* scene, uint32_t collectFlags, DebugInfo* debugInfo, bool unique)
{
    uniqueOnly = unique ? 1 : 0;
    flags = collectFlags;
    const CollectionView view{this, shape, collectFlags, debugInfo};
    walkViews(scene, &view, 1, allocator);
}

void Collector::collectViews(Scene* scene, const CollectionView* views, uint32_t count, ScratchAllocator* allocator)
{
    // A bit per view in one word: more views take more walks.
    if (count > PartitionQuery::MaxViews) {
        collectViews(scene, views, PartitionQuery::MaxViews, allocator);
        collectViews(scene, views + PartitionQuery::MaxViews, count - PartitionQuery::MaxViews, allocator);
        return;
    }
    for (uint32_t v = 0; v < count; ++v) {
        views[v].collector->uniqueOnly = 0;
        views[v].collector->flags = views[v].flags;
    }
    walkViews(scene, views, count, allocator);
}

} // namespace qalder
