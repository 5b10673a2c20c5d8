// Game side of the renderer: runs on the game job while the frame is extracted and reads the scene
// that the rays of the picks meet.

#include "math/Ray.h"
#include "render/DeferredLightingDevice.h"
#include "render/frame/Picking.h"
#include "render/frontend/Collector.h"
#include "render/frontend/FrameCleanup.h"
#include "render/frontend/FrameObjects.h"
#include "scene/Camera.h"
#include "scene/Object.h"

#include <initializer_list>

namespace qalder {

namespace {

using ObjectHolds = ScratchArray<SharedPtr<Object>>;

/// Strong references to the objects of a camera's picking buckets, from collection until the
/// frame is dropped: the picks are answered from the frame's object table after the render job,
/// when the game may already have let go of the last one.
void holdPickingObjects(const Collector& collector, ScratchAllocator* allocator)
{
    auto* holds = makeFrameRecord<ObjectHolds>(allocator, allocator);
    addFrameRelease(
        allocator, [](void* record) { static_cast<ObjectHolds*>(record)->~ObjectHolds(); }, holds);
    const FrameObjects& objects = FrameObjects::of(allocator);
    for (SurfaceBucket pickable : pickingBuckets) {
        const RenderObject* last = nullptr;
        for (const RenderPair& pair : collector.collected[pickable]) {
            // The surfaces of one object share its record and follow each other.
            if (pair.key == last || pair.key->objectId == 0)
                continue;
            last = pair.key;
            holds->add(SharedPtr<Object>::fromBlock(ReferenceBlock::of(objects.at(pair.key->objectId))));
        }
    }
}

} // namespace

void DeferredLightingDevice::collectPickingRays(DrawingState& state, RenderWindow::PickingBatches& batches)
{
    // Position 0 stands for no camera: the id 0 is the cleared target.
    state.pickingCameras.add(nullptr);
    for (uint32_t b = 0; b < batches.count(); ++b) {
        RenderViewport* viewport = batches.keyAt(b);
        ScratchArray<PickingRequest>& requests = batches.valueAt(b);
        for (RenderCamera* camera : viewport->cameras) {
            // The id has 8 bits for the camera: a 256th would draw ids of camera 0 and later
            // ones those of the first cameras again.
            if (state.pickingCameras.count() > MaxPickingCameras)
                return;
            camera->pickingIndex = state.pickingCameras.count();
            state.pickingCameras.add(camera);
            // The collector is game-side state: the record keeps only the buckets it fills.
            auto* collector = makeFrameRecord<Collector>(&state.allocator, &state.allocator);
            camera->pickingBuckets = &collector->collected;
            // Surfaces without a program get their fallback here, on the game thread, as in
            // every other view: the render job only reads material links.
            collector->setDefaultMaterials(&defaults_);
            Camera* source = camera->sourceCamera(&state.allocator);
            Scene* scene = source != nullptr ? source->get_scene() : nullptr;
            for (PickingRequest& request : requests) {
                Ray ray = camera->projection.getRay(request.normalisedX, request.normalisedY, camera->transform);
                collector->collectScene(&ray, scene, CF_PICKING, nullptr, true);
                request.rays.add(qPair<uint32_t, Ray>{camera->pickingIndex, ray});
            }
            holdPickingObjects(*collector, &state.allocator);
        }
    }
}

} // namespace qalder
