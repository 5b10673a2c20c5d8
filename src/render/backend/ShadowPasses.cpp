// Render-job side of the renderer: runs on the render job and reads only the frame's records: the depth
// passes of the shadow maps.

#include "render/backend/RenderJob.h"
#include "render/gl/GLErrors.h"
#include "render/gl/GLShadowMap.h"

namespace qalder {

namespace {

/// Points the record at the GPU object behind its pending link once it lives, and lets the map
/// go (the frame's release would otherwise).
template <class GL, class Record> void linkMadeShadowMap(Record& record)
{
    SharedPtr<GPUObject> object = record.pendingLink->lock();
    if (!object)
        return;
    record.glShadowMap = static_cast<GL*>(object.get());
    record.pendingLink = nullptr;
    record.pendingShadowMap.reset();
}

} // namespace

void RenderJob::finishShadowRecord(CascadeShadowRecord& record)
{
    if (record.pendingLink == nullptr)
        return;
    device_.getCache().cascadedShadowMap(*record.pendingLink, int32_t(record.viewport.width),
                                         int32_t(record.viewport.height), int32_t(record.cascadeCount),
                                         &device_.getDispatcher());
    linkMadeShadowMap<GLCascadedShadowMap>(record);
}

void RenderJob::finishShadowRecord(SpotShadowRecord& record)
{
    if (record.pendingLink == nullptr)
        return;
    device_.getCache().shadowMap(*record.pendingLink, record.width, record.height, &device_.getDispatcher());
    linkMadeShadowMap<GLShadowMap>(record);
}

void RenderJob::shadowPasses(const DrawingState& state)
{
    for (RenderLight* light : state.shadowLights) {
        if (light->type == LT_SPOT && light->spotRecord != nullptr)
            spotShadowPass(*light->spotRecord);
    }
}

bool RenderJob::cameraShadowPasses(RenderCamera& camera)
{
    bool drawn = false;
    for (RenderLight* light : camera.buckets->directionalLights) {
        if (light->castsShadow && light->cascadeRecord != nullptr) {
            cascadeShadowPass(*light->cascadeRecord);
            drawn = true;
        }
    }
    return drawn;
}

void RenderJob::cascadeShadowPass(CascadeShadowRecord& record)
{
    checkGLErrors();
    finishShadowRecord(record);
    // Without its GPU map there is nowhere to draw: the casters would land in the bound target.
    if (record.glShadowMap == nullptr)
        return;
    device_.setViewport(0, 0, int32_t(record.viewport.width), int32_t(record.viewport.height));
    for (uint32_t i = 0; i < record.cascadeCount; ++i) {
        device_.beginCascadeShadowPass(record, i);
        device_.setCamera(record.cascades[i]);
        drawCasters(record.cascades[i]);
    }
    device_.endCascadeShadowPass(record);
}

void RenderJob::spotShadowPass(SpotShadowRecord& record)
{
    finishShadowRecord(record);
    if (record.glShadowMap == nullptr)
        return;
    device_.setViewport(int32_t(record.viewport.x), int32_t(record.viewport.y), int32_t(record.viewport.width),
                        int32_t(record.viewport.height));
    device_.beginSpotShadowPass(record);
    device_.setCamera(record.camera);
    drawCasters(record.camera);
    device_.endSpotShadowPass(record);
}

void RenderJob::drawCasters(RenderCamera& camera)
{
    const RenderBuckets& buckets = *camera.buckets;
    for (SurfaceBucket lit : litBuckets)
        drawSurfaces(buckets[lit]);
}

} // namespace qalder
