/*
 * Draws shadow maps before lighting. Spot maps are drawn once per frame from the state's shadow
 * lights. Cascaded maps are drawn per camera for each shadow-casting directional light it
 * collected. Each pass first makes and links the GPU map from a pending shadow map. It then sets
 * the viewport, begins the pass, sets the record's camera and draws that camera's opaque,
 * transparent and emissive casters, and ends the pass.
 */
#include "render/Collector.h"
#include "render/DeferredLightingDevice.h"
#include "render/gl/GLErrors.h"
#include "scene/ShadowMap.h"

namespace qalder {

namespace {

void drawCasters(DeferredLightingDevice& renderer, DrawingState& state, RenderCamera& camera)
{
    Collector::Collected& buckets = camera.collector->collected;
    // Every bucket is drawn, transparent and emissive included, so those surfaces also cast
    // shadows.
    renderer.drawSurfaces(state, buckets.opaque, nullptr);
    renderer.drawSurfaces(state, buckets.transparent, nullptr);
    renderer.drawSurfaces(state, buckets.emissive, nullptr);
}

} // namespace

void DeferredLightingDevice::shadowPasses(DrawingState& state)
{
    // Directional lights are skipped here; cameraShadowPasses draws them per camera.
    for (RenderLight* light : state.shadowLights) {
        if (light->type == LT_SPOT && light->spotRecord != nullptr)
            spotShadowPass(state, *light->spotRecord);
    }
}

bool DeferredLightingDevice::cameraShadowPasses(DrawingState& state, RenderCamera& camera)
{
    bool drawn = false;
    for (RenderLight* light : camera.collector->collected.directionalLights) {
        if (light->castsShadow && light->cascadeRecord != nullptr) {
            cascadeShadowPass(state, *light->cascadeRecord);
            drawn = true;
        }
    }
    // True when any pass changed the viewport and target, so the caller knows to restore them.
    return drawn;
}

void DeferredLightingDevice::cascadeShadowPass(DrawingState& state, CascadeShadowRecord& record)
{
    checkGLErrors();
    // Linking sets glShadowMap in the record; without a pending map, whatever the record already
    // links is used.
    if (SharedPtr<CascadedShadowMap> map = record.pendingShadowMap) {
        device.getCache().cascadedShadowMap(*map, &device.getDispatcher());
        linkCascadeShadowRecord(record, *map, &state.allocator);
    }
    // Without its GPU map there is nowhere to draw: the casters would land in the bound target.
    if (record.glShadowMap == nullptr)
        return;
    // Every cascade shares one viewport at the origin; each is begun separately, while the end
    // call runs once after all cascades.
    device.setViewport(0, 0, int32_t(record.viewport.width), int32_t(record.viewport.height));
    for (uint32_t i = 0; i < record.cascadeCount; ++i) {
        device.beginCascadeShadowPass(record, i);
        device.setCamera(record.cascades[i]);
        drawCasters(*this, state, record.cascades[i]);
    }
    device.endCascadeShadowPass(record);
}

void DeferredLightingDevice::spotShadowPass(DrawingState& state, SpotShadowRecord& record)
{
    if (SharedPtr<SpotShadowMap> map = record.pendingShadowMap) {
        device.getCache().shadowMap(*map, &device.getDispatcher());
        linkSpotShadowRecord(record, *map, &state.allocator);
    }
    if (record.glShadowMap == nullptr)
        return;
    // Unlike cascades, a spot map draws into an offset region, so the viewport keeps its x and y.
    device.setViewport(int32_t(record.viewport.x), int32_t(record.viewport.y), int32_t(record.viewport.width),
                       int32_t(record.viewport.height));
    device.beginSpotShadowPass(record);
    device.setCamera(record.camera);
    drawCasters(*this, state, record.camera);
    device.endSpotShadowPass(record);
}

} // namespace qalder
