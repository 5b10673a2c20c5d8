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

namespace qalder {

namespace {

enum class Bucket
{
    None,
    EmissiveTranslucent,
    Emissive,
    Opaque,
    Transparent,
    Additive,
};

/// Where a surface of this material goes under the flags.
Bucket bucketOf(const Material* material, uint32_t flags)
{
    if (material == nullptr)
        return (flags & CF_OPAQUE) ? Bucket::Opaque : Bucket::None;
    switch (material->mode) {
    case DM_ADDITIVE: return (flags & CF_ADDITIVE) ? Bucket::Additive : Bucket::None;
    case DM_EMISSIVE:
        if (!(flags & CF_EMISSIVE))
            return Bucket::None;
        return material->type == MT_TRANSLUCENT ? Bucket::EmissiveTranslucent : Bucket::Emissive;
    case DM_NORMAL:
        switch (material->type) {
        case MT_OPAQUE:
        case qMT_SKIN: return (flags & CF_OPAQUE) ? Bucket::Opaque : Bucket::None;
        case MT_TRANSPARENT: return (flags & CF_TRANSPARENT) ? Bucket::Transparent : Bucket::None;
        case MT_TRANSLUCENT:
            // No pass draws normal-mode translucent surfaces.
            return Bucket::None;
        default: return Bucket::Opaque;
        }
    default: return Bucket::None;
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

void addToBucket(Collector::Collected& buckets, Bucket bucket, const RenderPair& pair)
{
    switch (bucket) {
    case Bucket::EmissiveTranslucent: buckets.emissiveTranslucent.add(pair); break;
    case Bucket::Emissive: buckets.emissive.add(pair); break;
    case Bucket::Opaque: buckets.opaque.add(pair); break;
    case Bucket::Transparent: buckets.transparent.add(pair); break;
    case Bucket::Additive: buckets.additive.add(pair); break;
    case Bucket::None: break;
    }
}

} // namespace

Collector::Collected::Collected(ScratchAllocator* allocator)
    : emissiveTranslucent(allocator),
      emissive(allocator),
      opaque(allocator),
      transparent(allocator),
      additive(allocator),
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
    forEachChunk(globalThreadPool, pairs.count(), MinChunk, [&](uint32_t chunk, uint32_t first, uint32_t end) {
        uint32_t to = first;
        for (uint32_t i = first; i < end; ++i) {
            const Object* object = items[i].key->object;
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
    for (ScratchArray<RenderPair>* pairs : {&collected.emissiveTranslucent, &collected.emissive, &collected.opaque,
                                            &collected.transparent, &collected.additive})
        dropCoveredPairs(*pairs, cover, allocator);
}

void Collector::Collected::merge(const Collected& other)
{
    lights.append(other.lights);
    directionalLights.append(other.directionalLights);
    emissive.append(other.emissive);
    emissiveTranslucent.append(other.emissiveTranslucent);
    opaque.append(other.opaque);
    transparent.append(other.transparent);
    additive.append(other.additive);
}

Collector::Collector(ScratchAllocator* frameAllocator)
    : allocator(frameAllocator), collected(frameAllocator), uniqueObjects(frameAllocator)
{
}

void Collector::collectScene(const Shape* shape, Scene* scene, uint32_t collectFlags, DebugInfo* debugInfo, bool unique)
{
    uniqueOnly = unique ? 1 : 0;
    flags = collectFlags;
    if (scene == nullptr)
        return;

    // The query's own frame holds the per-worker buckets; only the records outlive it.
    PartitionQuery query(allocator->getHeap());
    if (flags & ~uint32_t(CF_LIGHTS))
        query.types.add(Object::OT_DEFAULT);
    if (flags & CF_LIGHTS)
        query.types.add(Object::OT_LIGHT);
    if (flags & CF_TRANSPARENT)
        query.types.add(Object::OT_GUI);

    if (flags & CF_LIGHTS) {
        collected.directionalLights.setCapacity(0);
        for (const SharedPtr<DirectionalLight>& light : scene->getDirectionalLights()) {
            if (!light)
                continue;
            auto* record = makeFrameRecord<RenderLight>(allocator, light.get(), allocator);
            collected.directionalLights.add(record);
            collected.lights.add(record);
        }
    }

    // Record 0 serves threads outside the pool, record i the pool worker of index i.
    uint32_t recordCount = static_cast<uint32_t>(globalThreadPool.getThreadCount()) + 1;
    auto* records = static_cast<Collected*>(allocateFrameMemory(&query.allocator, sizeof(Collected) * recordCount));
    for (uint32_t i = 0; i < recordCount; ++i)
        ::new (records + i) Collected(&query.allocator);

    query.shape = shape;
    query.preFilter = [this](Object* object) { return acceptsObject(object); };
    query.postFilterFunction = [this, debugInfo, records](Object* object) {
        return collect(object, debugInfo, records);
    };
    scene->collect(query);

    for (uint32_t i = 0; i < recordCount; ++i)
        collected.merge(records[i]);
    // The merged arrays hold their own copies; the per-worker ones go with the query's frame.
    for (uint32_t i = 0; i < recordCount; ++i)
        records[i].~Collected();

    // Here, on the collecting thread after the workers are done: materials shared between
    // objects get their shader set from one thread, and the render job only reads it.
    if (defaults_ != nullptr)
        defaults_->selectCollected(collected);
}

bool Collector::acceptsObject(const Object* object) const
{
    switch (object->get_objectType()) {
    case Object::OT_DEFAULT:
    case Object::OT_GUI: return object->get_model() != nullptr;
    case Object::OT_LIGHT: return true;
    default: return false;
    }
}

bool Collector::collect(Object* object, DebugInfo* debugInfo, Collected* buckets)
{
    Collected& mine = buckets[globalThreadPool.getWorkerIndex()];
    if (uniqueOnly) {
        std::lock_guard<std::mutex> lock(mutex);
        if (uniqueObjects.find(object) != uniqueObjects.count())
            return false;
        uniqueObjects.add(object);
    }
    switch (object->get_objectType()) {
    case Object::OT_DEFAULT:
    case Object::OT_GUI:
        if (debugInfo != nullptr) {
            std::lock_guard<std::mutex> lock(mutex);
            debugInfo->update(object);
        }
        collectSurfaces(object, mine);
        break;
    case Object::OT_LIGHT: {
        auto* light = dynamic_cast<Light*>(object);
        if (light == nullptr || (light->get_type() != LT_POINT && light->get_type() != LT_SPOT))
            reportError(1, "Wrong light type");
        mine.lights.add(makeFrameRecord<RenderLight>(allocator, light, allocator));
        break;
    }
    default: break;
    }
    return false;
}

void Collector::collectSurfaces(Object* object, Collected& buckets)
{
    Model* model = object->get_model();
    if (model == nullptr || !model->visible)
        return;
    // One record per object, shared by its surfaces; none when nothing of it is selected.
    RenderObject* record = nullptr;
    for (const SharedPtr<Surface>& entry : model->surfaces) {
        Surface* surface = entry.get();
        if (surface == nullptr)
            continue;
        // A surface without material does not end the object: its later surfaces still count.
        Bucket bucket = bucketOf(surface->material.get(), flags);
        if (bucket == Bucket::None)
            continue;
        if (record == nullptr)
            record = makeFrameRecord<RenderObject>(allocator, object, allocator);
        addToBucket(buckets, bucket, RenderPair{record, surfaceRecord(surface, buckets)});
    }
}

RenderSurface* Collector::surfaceRecord(Surface* surface, Collected& buckets)
{
    return sharedSurfaceRecord(surface, buckets, allocator);
}

void Collector::collectViews(Scene* scene, const CollectionView* views, uint32_t count, ScratchAllocator* allocator)
{
    // A bit per view in one word: more views take more walks.
    constexpr uint32_t MaxViews = 32;
    if (count > MaxViews) {
        collectViews(scene, views, MaxViews, allocator);
        collectViews(scene, views + MaxViews, count - MaxViews, allocator);
        return;
    }
    for (uint32_t v = 0; v < count; ++v) {
        views[v].collector->uniqueOnly = 0;
        views[v].collector->flags = views[v].flags;
    }
    if (scene == nullptr || count == 0)
        return;
    if (count == 1 && views[0].cover == nullptr) {
        // Nothing to share: the partition's own query culls whole nodes for one shape.
        views[0].collector->collectScene(views[0].shape, scene, views[0].flags, views[0].debugInfo, false);
        return;
    }

    PartitionQuery query(allocator->getHeap());
    query.types.add(Object::OT_DEFAULT);
    bool gui = false;
    // The walk's shape holds every view's: one without bounds makes the walk take everything.
    AABox* around = nullptr;
    bool everything = false;
    auto* prepared = static_cast<PartitionQuery::View*>(
        allocateFrameMemory(&query.allocator, sizeof(PartitionQuery::View) * count));
    // GUI objects go only to views that select them, as collectScene's types have it.
    uint32_t guiViews = 0;
    for (uint32_t v = 0; v < count; ++v) {
        const CollectionView& view = views[v];
        ::new (prepared + v) PartitionQuery::View{view.shape, BoundsTest(), view.cover};
        if (view.flags & CF_TRANSPARENT) {
            gui = true;
            guiViews |= 1u << v;
        }
        if (view.shape == nullptr) {
            everything = true;
            continue;
        }
        view.shape->getBoundsTest(prepared[v].test);
        AABox bounds;
        view.shape->getBounds(bounds);
        if (around == nullptr) {
            around = makeFrameRecord<AABox>(&query.allocator, bounds.min, bounds.max);
            continue;
        }
        around->min = Vector3(std::min(around->min.x, bounds.min.x), std::min(around->min.y, bounds.min.y),
                              std::min(around->min.z, bounds.min.z));
        around->max = Vector3(std::max(around->max.x, bounds.max.x), std::max(around->max.y, bounds.max.y),
                              std::max(around->max.z, bounds.max.z));
    }
    if (gui)
        query.types.add(Object::OT_GUI);

    // Per worker (0: threads outside the pool), a set of buckets per view.
    uint32_t workerCount = static_cast<uint32_t>(globalThreadPool.getThreadCount()) + 1;
    auto* records = static_cast<Collected*>(
        allocateFrameMemory(&query.allocator, sizeof(Collected) * workerCount * count));
    for (uint32_t i = 0; i < workerCount * count; ++i)
        ::new (records + i) Collected(&query.allocator);
    std::mutex debugMutex;

    // The receivers of the covered views' shadows: per worker, a grid per covered view, made
    // when the worker first meets one.
    uint32_t receiving = count;
    uint32_t coveredViews = 0;
    for (uint32_t v = 0; v < count; ++v) {
        if (views[v].drawsReceivers && receiving == count)
            receiving = v;
        if (views[v].cover != nullptr)
            coveredViews |= 1u << v;
    }
    if (receiving == count)
        coveredViews = 0;
    auto* receivers = static_cast<ReceiverDepths**>(
        allocateFrameMemory(&query.allocator, sizeof(ReceiverDepths*) * workerCount * count));
    std::fill(receivers, receivers + workerCount * count, nullptr);
    std::atomic<bool> unboundedReceiver{false};
    auto addReceiver = [&](const Object* object, ReceiverDepths** mine) {
        const WorldBounds& bounds = object->getWorldBounds();
        if (bounds.flags & WorldBounds::Everywhere) {
            unboundedReceiver.store(true, std::memory_order_relaxed);
            return;
        }
        // The covers of one light share its frame.
        Vector3 low;
        Vector3 high;
        const ColumnCover* framed = nullptr;
        for (uint32_t bits = coveredViews; bits != 0; bits &= bits - 1) {
            const uint32_t v = static_cast<uint32_t>(__builtin_ctz(bits));
            const ColumnCover& cover = *views[v].cover;
            if (framed == nullptr || !cover.sameFrame(*framed))
                cover.toLight(bounds.min, bounds.max, low, high);
            framed = &cover;
            if (mine[v] == nullptr) {
                mine[v] = makeFrameRecord<ReceiverDepths>(allocator);
                cover.prepareReceivers(*mine[v]);
            }
            cover.addReceiver(*mine[v], low, high);
        }
    };

    query.shape = everything ? nullptr : around;
    query.preFilter = [](Object* object) { return object->get_model() != nullptr; };
    query.setViews(prepared, count);
    query.viewFilter = [&](Object* object, uint32_t seen) {
        if (object->get_objectType() == Object::OT_GUI)
            seen &= guiViews;
        if (seen == 0)
            return false;
        Collected* mine = records + globalThreadPool.getWorkerIndex() * count;
        for (uint32_t v = 0; v < count; ++v) {
            if ((seen & (1u << v)) && views[v].debugInfo != nullptr) {
                std::lock_guard<std::mutex> lock(debugMutex);
                views[v].debugInfo->update(object);
            }
        }
        Model* model = object->get_model();
        if (!model->visible)
            return false;
        if (coveredViews != 0 && (seen & (1u << receiving)))
            addReceiver(object, receivers + globalThreadPool.getWorkerIndex() * count);
        // One object record, and one record per surface, for every view that draws them.
        RenderObject* record = nullptr;
        for (const SharedPtr<Surface>& entry : model->surfaces) {
            Surface* surface = entry.get();
            if (surface == nullptr)
                continue;
            const Material* material = surface->material.get();
            RenderSurface* surfaceRecord = nullptr;
            for (uint32_t bits = seen; bits != 0; bits &= bits - 1) {
                const uint32_t v = static_cast<uint32_t>(__builtin_ctz(bits));
                Bucket bucket = bucketOf(material, views[v].flags);
                if (bucket == Bucket::None)
                    continue;
                if (record == nullptr)
                    record = makeFrameRecord<RenderObject>(allocator, object, allocator);
                if (surfaceRecord == nullptr)
                    surfaceRecord = sharedSurfaceRecord(surface, mine[0], allocator);
                addToBucket(mine[v], bucket, RenderPair{record, surfaceRecord});
            }
        }
        return false;
    };
    scene->collect(query);

    for (uint32_t v = 0; v < count; ++v) {
        Collector& collector = *views[v].collector;
        for (uint32_t w = 0; w < workerCount; ++w)
            collector.collected.merge(records[w * count + v]);
        if (collector.defaults_ != nullptr)
            collector.defaults_->selectCollected(collector.collected);
    }
    // The covered views now know where their shadows can fall.
    for (uint32_t bits = unboundedReceiver.load() ? 0 : coveredViews; bits != 0; bits &= bits - 1) {
        const uint32_t v = static_cast<uint32_t>(__builtin_ctz(bits));
        Collector& collector = *views[v].collector;
        if (collector.collected.opaque.isEmpty() && collector.collected.transparent.isEmpty())
            continue;
        ReceiverDepths* all = nullptr;
        for (uint32_t w = 0; w < workerCount; ++w) {
            if (ReceiverDepths* grid = receivers[w * count + v]; grid != nullptr) {
                if (all == nullptr)
                    all = grid;
                else
                    all->merge(*grid);
            }
        }
        // Nothing drawn: no shadow shows.
        if (all == nullptr) {
            all = makeFrameRecord<ReceiverDepths>(allocator);
            views[v].cover->prepareReceivers(*all);
        }
        views[v].cover->receiveOn(all);
        collector.dropCovered(*views[v].cover);
    }
    for (uint32_t i = 0; i < workerCount * count; ++i)
        records[i].~Collected();
    for (uint32_t v = 0; v < count; ++v)
        prepared[v].~View();
}

} // namespace qalder
