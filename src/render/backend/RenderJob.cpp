// Render-job side of the renderer: runs on the render job and reads only the frame's records: the windows,
// viewports, cameras and lighting of a frame.

#include "render/backend/RenderJob.h"
#include "app/WindowHandle.h"
#include "core/Color.h"
#include "core/EngineConfig.h"
#include "core/Log.h"
#include "math/Quaternion.h"
#include "render/gl/GL4Window.h"
#include "render/gl/GLErrors.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/ShaderSet.h"
#include "resources/Surface.h"
#include "resources/Texture.h"

#include <utility>

namespace qalder {

namespace {

/// How far along the viewing axis the pair's object stands.
float depthKey(const Vector3& axis, const RenderPair& pair)
{
    const Vector3& p = pair.key->transform.get_position();
    return axis.x * p.x + axis.y * p.y + axis.z * p.z;
}

/// Quicksort by descending key: the farthest surface is drawn first.
void sortBackToFront(ScratchArray<RenderPair>& bucket, const Vector3& axis, uint32_t lo, uint32_t hi)
{
    if (hi - lo < 2)
        return;
    uint32_t middle = (lo + hi) / 2;
    std::swap(bucket[middle], bucket[hi - 1]);
    float pivot = depthKey(axis, bucket[hi - 1]);
    uint32_t store = lo;
    for (uint32_t i = lo; i < hi - 1; ++i) {
        if (depthKey(axis, bucket[i]) > pivot)
            std::swap(bucket[i], bucket[store++]);
    }
    std::swap(bucket[store], bucket[hi - 1]);
    sortBackToFront(bucket, axis, lo, store);
    sortBackToFront(bucket, axis, store + 1, hi);
}

} // namespace

RenderJob::RenderJob(GL4Device& device) : device_(device) {}

void RenderJob::draw(const DrawingState& state)
{
    scratch_.renew();
    state_ = &state;
    for (uint32_t i = 0; i < state.windows.count(); ++i)
        renderWindow(state, state.windows[i], i + 1 == state.windows.count());
    currentWindow_ = nullptr;
    currentViewport_ = nullptr;
    state_ = nullptr;
}

void RenderJob::renderWindow(const DrawingState& state, RenderWindow* window, bool last)
{
    if (window == nullptr)
        return;
    currentWindow_ = window;
    auto* handle = static_cast<GL4Window*>(window->handle.get());
    if (handle == nullptr || !device_.beginFrame(*handle)) {
        window->handle = nullptr;
        return;
    }
    bool picking = !window->pickingBatches.isEmpty();
    if (picking)
        pickingPass(window->pickingBatches);
    shadowPasses(state);
    for (RenderViewport* viewport : window->viewports)
        renderViewport(*viewport);
    if (picking)
        resolvePicking(state);
    // After every window, which all draw from the same records; when the last window cannot
    // begin, they wait for a later frame.
    if (last)
        device_.runReleases();
    device_.present(*handle, window->width, window->height);
    window->handle = nullptr;
}

void RenderJob::renderViewport(RenderViewport& viewport)
{
    auto& handle = static_cast<GL4Window&>(*currentWindow_->handle);
    device_.bindGBuffer(handle);
    currentViewport_ = &viewport;
    device_.setViewport(int32_t(viewport.x), int32_t(viewport.y), int32_t(viewport.width), int32_t(viewport.height));
    bool first = true;
    for (RenderCamera* camera : viewport.cameras) {
        renderCamera(*camera, first && viewport.clearEnabled ? &viewport.clearColor : nullptr);
        first = false;
    }
}

void RenderJob::renderCamera(RenderCamera& camera, const Color* clearColor)
{
    auto& handle = static_cast<GL4Window&>(*currentWindow_->handle);
    RenderBuckets& buckets = *camera.buckets;
    if (cameraShadowPasses(camera) && currentViewport_ != nullptr) {
        const RenderViewport& viewport = *currentViewport_;
        device_.setViewport(int32_t(viewport.x), int32_t(viewport.y), int32_t(viewport.width),
                            int32_t(viewport.height));
    }
    device_.bindGBuffer(handle);
    device_.setViewCamera(camera);
    // Orthographic views (the GUI, flat games) lay surfaces out in one plane, where the order
    // they were collected in decides what shows: only neighbours are drawn together there.
    const bool inOrder = camera.projection.perspective == ORTHOGONAL;
    for (SurfaceBucket lit : litBuckets)
        drawSurfaces(buckets[lit], inOrder);

    device_.bindLightTarget(handle);
    device_.bindGBufferTextures(handle);
    lightingPass(buckets, clearColor);
    checkGLErrors();

    drawSurfaces(buckets[SurfaceBucket::Emissive], inOrder);

    Vector3 axis = camera.transform.get_quaternion().rotVector3(Vector3(0.0f, 1.0f, 0.0f));
    ScratchArray<RenderPair>& translucent = buckets[SurfaceBucket::EmissiveTranslucent];
    if (translucent.count() >= 2) {
        sortBackToFront(translucent, axis, 0, translucent.count());
        translucent.setSorted(true);
    }
    device_.setPremultipliedBlend();
    drawSurfaces(translucent, true);
    device_.restoreAfterTransparent();

    if (const ScratchArray<RenderPair>& additive = buckets[SurfaceBucket::Additive]; !additive.isEmpty()) {
        device_.setAdditiveBlend();
        drawSurfaces(additive, inOrder);
        device_.restoreAfterAdditive();
    }
}

RenderTextureList* RenderJob::materialList(DefaultMaterialSlot slot)
{
    const MaterialCapture* captured = state_->defaultMaterials[static_cast<uint32_t>(slot)];
    if (captured == nullptr || captured->material == nullptr)
        return nullptr;
    // Made with the context, but a flushed cache drops them: make them again rather than reach
    // the device without a program. Only GPU links change, which are safe to set here.
    captured->makeGPUObjects(device_.getCache(), &device_.getDispatcher());
    captured->linkGPUObjects();
    // A copy of its own: a pass may change it (picking takes each surface's sidedness).
    return makeFrameRecord<RenderTextureList>(&scratch_, *captured->material, &scratch_);
}

RenderTextureList* RenderJob::lightList(DefaultMaterialSlot slot)
{
    RenderTextureList* list = materialList(slot);
    const uint32_t bit = 1u << static_cast<uint32_t>(slot);
    if (list == nullptr && (warnedSlots_ & bit) == 0) {
        warnedSlots_ |= bit;
        if (const char* warning = defaultMaterialKeys[static_cast<uint32_t>(slot)].missingWarning)
            Logger::warning(warning);
    }
    return list;
}

void RenderJob::lightingPass(const RenderBuckets& buckets, const Color* clearColor)
{
    if (clearColor != nullptr)
        device_.clearColor(*clearColor);
    if (buckets.directionalLights.isEmpty()) {
        if (RenderTextureList* list = lightList(DefaultMaterialSlot::BaseLightMat))
            device_.drawDirectionalLight(list, nullptr);
        device_.setStencilLightBlend();
    } else {
        bool first = true;
        for (RenderLight* light : buckets.directionalLights) {
            // An empty slot, or one whose program failed, draws nothing: the device skips it.
            device_.drawDirectionalLight(lightList(lightMaterialSlot(*light, first)), light);
            if (first)
                device_.setStencilLightBlend();
            first = false;
        }
    }
    for (RenderLight* light : buckets.lights) {
        if (light->type != LT_POINT && light->type != LT_SPOT)
            continue;
        // Every light draws with its own choice: lights of a kind share one volume surface,
        // whose material cannot tell a shadowed spot from one without.
        RenderTextureList* list = lightList(lightMaterialSlot(*light, false));
        if (list != nullptr && prepareSurface(light->volume))
            device_.drawLightVolume(*light, list);
    }
    device_.restoreAfterLights();
}

bool RenderJob::prepareSurface(RenderSurface& surface)
{
    if (!surface.isPending())
        return surface.glMesh != nullptr;
    // From the capture alone: the game may be changing the surface and its material by now.
    const SurfaceCapture* captured = surface.capture;
    if (captured == nullptr)
        return false;
    captured->makeGPUObjects(device_.getCache(), &device_.getDispatcher());
    if (captured->mesh)
        device_.getCache().mesh(*captured->mesh, &device_.getDispatcher());
    return surface.finish() && surface.glMesh != nullptr;
}

void RenderJob::drawSurfaces(const ScratchArray<RenderPair>& bucket, bool keepOrder)
{
    if (device_.batching) {
        drawBatched(bucket, keepOrder);
        return;
    }
    for (const RenderPair& pair : bucket)
        drawSurface(pair);
}

void RenderJob::drawSurface(const RenderPair& pair)
{
    RenderObject* object = pair.key;
    RenderSurface* surface = pair.value;
    // A surface still pending after this has nothing to draw: the device skips it.
    prepareSurface(*surface);
    if (object->skinMatrixCount != 0)
        device_.uploadSkinMatrices(object->skinMatrices, object->skinMatrixCount);
    device_.drawMesh(surface, &object->transform, nullptr);
}

} // namespace qalder
