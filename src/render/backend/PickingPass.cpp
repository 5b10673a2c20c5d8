// Render-job side of the renderer: runs on the render job and reads only the frame's records: the id pass
// of a window with picks and the read-back of the ids under them.

#include "core/Log.h"
#include "math/Ray.h"
#include "render/backend/RenderJob.h"
#include "render/frame/Picking.h"
#include "render/gl/GL4Window.h"
#include "resources/Material.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qalder {

bool pickingPixel(const RenderWindow& window, const RenderViewport& viewport, const PickingRequest& request, int32_t& x,
                  int32_t& y)
{
    // Edges are inclusive, so a request may sit on the viewport's right or top edge: the
    // pixel is the one left of and below the point, kept inside the viewport and the window.
    const int64_t left = viewport.x;
    const int64_t bottom = viewport.y;
    const int64_t right = std::min<int64_t>(int64_t(viewport.x) + viewport.width, window.width) - 1;
    const int64_t top = std::min<int64_t>(int64_t(viewport.y) + viewport.height, window.height) - 1;
    if (right < left || top < bottom)
        return false;
    x = int32_t(std::clamp<int64_t>(left + request.x, left, right));
    y = int32_t(std::clamp<int64_t>(bottom + request.y - 1, bottom, top));
    return true;
}

Vector3 pickedPosition(const Ray& ray, const Vector3& cameraPosition, float distance)
{
    // The t along the ray where |origin + direction * t - camera| = distance; for a
    // perspective ray it is distance minus the camera's distance to the near plane.
    const Vector3& origin = ray.getOrigin();
    const Vector3& direction = ray.getDirection();
    const Vector3 offset = origin - cameraPosition;
    const float b = offset.dot(direction);
    const float discriminant = b * b - offset.length2() + distance * distance;
    const float t = -b + std::sqrt(std::max(discriminant, 0.0f));
    return origin + direction * t;
}

bool applyPickingResult(const DrawingState& state, const ScratchArray<const RenderObject*>& picked,
                        PickingRequest& request, uint32_t id, float distance)
{
    if (id == 0)
        return false;
    const uint32_t entry = id & (MaxPickedSurfaces - 1);
    const uint32_t camera = id >> 24;
    // A stray id must not index past the frame's entries: it is no hit.
    if (entry >= picked.count() || camera >= state.pickingCameras.count())
        return false;
    const RenderCamera* view = state.pickingCameras[camera];
    if (view == nullptr)
        return false;
    for (const qPair<uint32_t, Ray>& ray : request.rays) {
        if (ray.key != camera)
            continue;
        request.resultEntry = entry + 1;
        request.resultPosition = pickedPosition(ray.value, view->transform.get_position(), distance);
        request.resultNormal = Vector3(0.0f, 1.0f, 0.0f);
        return true;
    }
    return false;
}

void RenderJob::pickingPass(RenderWindow::PickingBatches& batches)
{
    if (state_->defaultMaterials[static_cast<uint32_t>(DefaultMaterialSlot::PickingMat)] == nullptr)
        Logger::warning("You're trying to do picking, but you didn't specify a picking material to the renderer! "
                        "Please use setPickingMat on your renderer first, or specify it in the config file.");
    RenderWindow& window = *currentWindow_;
    auto& handle = static_cast<GL4Window&>(*window.handle);
    device_.bindIdTarget(handle, false);
    // Whole: the scissor may still hold the last rectangle of the frame before.
    device_.setViewport(0, 0, int32_t(window.width), int32_t(window.height));
    device_.clearObjectIds();
    for (uint32_t b = 0; b < batches.count(); ++b) {
        const RenderViewport& viewport = *batches.keyAt(b);
        // Only the pixels the requests read back are drawn.
        int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (const PickingRequest& request : batches.valueAt(b)) {
            int32_t x = 0, y = 0;
            if (!pickingPixel(window, viewport, request, x, y))
                continue;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
        if (minX > maxX)
            continue;
        device_.setViewport(int32_t(viewport.x), int32_t(viewport.y), int32_t(viewport.width),
                            int32_t(viewport.height));
        device_.setScissor(minX, minY, maxX - minX + 1, maxY - minY + 1);
        for (RenderCamera* camera : viewport.cameras) {
            if (camera->pickingBuckets == nullptr)
                continue;
            const RenderBuckets& buckets = *camera->pickingBuckets;
            device_.setViewCamera(*camera);
            for (SurfaceBucket pickable : pickingBuckets)
                drawPickingBucket(buckets[pickable], camera->pickingIndex);
        }
    }
    device_.bindDefaultFramebuffer();
}

void RenderJob::drawPickingBucket(const ScratchArray<RenderPair>& bucket, uint32_t cameraIndex)
{
    if (bucket.isEmpty())
        return;
    RenderTextureList* plain = materialList(DefaultMaterialSlot::PickingMat);
    RenderTextureList* textured = materialList(DefaultMaterialSlot::PickingTexturedMat);
    for (const RenderPair& pair : bucket) {
        if (currentWindow_->pickedObjects.count() >= MaxPickedSurfaces)
            return;
        RenderObject& object = *pair.key;
        RenderSurface& surface = *pair.value;
        currentWindow_->pickedObjects.add(&object);
        device_.setObjectUniforms(makePickingId(cameraIndex, currentWindow_->pickedObjects.count() - 1));
        prepareSurface(surface);
        const RenderTextureList* own = surface.material;
        RenderTextureList* list = plain;
        if (own != nullptr && !own->isEmpty()) {
            for (const RenderTextureInfo& info : *own)
                device_.bindTexture(info);
            list = textured;
        }
        // A surface whose picking material is not configured cannot be picked.
        if (list == nullptr)
            continue;
        // The picking material culls as the surface's own does.
        list->dualSided = own != nullptr ? own->dualSided : 0;
        if (object.skinMatrixCount != 0)
            device_.uploadSkinMatrices(object.skinMatrices, object.skinMatrixCount);
        device_.drawMesh(&surface, &object.transform, list);
    }
}

void RenderJob::resolvePicking(const DrawingState& state)
{
    RenderWindow& window = *currentWindow_;
    auto& handle = static_cast<GL4Window&>(*window.handle);
    device_.bindIdTarget(handle, true);
    for (uint32_t b = 0; b < window.pickingBatches.count(); ++b) {
        const RenderViewport& viewport = *window.pickingBatches.keyAt(b);
        for (PickingRequest& request : window.pickingBatches.valueAt(b)) {
            int32_t x = 0, y = 0;
            if (!pickingPixel(window, viewport, request, x, y))
                continue;
            float distance = 0.0f;
            uint32_t id = device_.readObjectId(x, y, &distance);
            applyPickingResult(state, window.pickedObjects, request, id, distance);
        }
    }
    device_.bindDefaultFramebuffer();
}

} // namespace qalder
