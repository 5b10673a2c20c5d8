// Game side of the renderer: runs on the game job and reads the live windows, cameras and lights.

#include "render/frontend/FrameExtraction.h"

#include "app/Window.h"
#include "math/Box.h"
#include "render/frontend/Collector.h"
#include "render/frontend/DebugInfo.h"
#include "render/frontend/DefaultMaterials.h"
#include "resources/Surface.h"
#include "scene/BoundingVolume.h"
#include "scene/Camera.h"

#include <cmath>

namespace qalder {

namespace {

DebugInfo* debugInfoOf(const Camera& camera)
{
    return dynamic_cast<DebugInfo*>(camera.get_debugInfoRef().get());
}

const Shape* volumeShape(const Camera* camera)
{
    BoundingVolume* volume = camera ? camera->getVolume() : nullptr;
    return volume ? volume->getShape() : nullptr;
}

} // namespace

RenderWindow* collectWindow(const FrameTarget& frame, Window* window)
{
    if (window == nullptr)
        return nullptr;
    auto* record = makeFrameRecord<RenderWindow>(frame.allocator, *window, frame.allocator);
    frame.windows->add(record);
    for (RenderViewport* viewport : record->viewports)
        collectViewport(frame, *viewport);
    // Every pending pick of the window is in this frame now; those of viewports the window no
    // longer has were not copied and go here.
    window->getPickingRequests().clear();
    return record;
}

void collectViewport(const FrameTarget& frame, RenderViewport& viewport)
{
    for (RenderCamera* camera : viewport.cameras)
        collectCamera(frame, *camera);
}

void collectCamera(const FrameTarget& frame, RenderCamera& view)
{
    Camera* camera = view.camera;
    // Held for the collection: the script may let go of it meanwhile.
    SharedPtr<qRefBase> heldDebugInfo = camera ? camera->get_debugInfoRef() : SharedPtr<qRefBase>();
    auto* debugInfo = dynamic_cast<DebugInfo*>(heldDebugInfo.get());
    if (debugInfo != nullptr)
        debugInfo->createResources();
    view.collector->setDefaultMaterials(frame.defaults);
    view.collect(CF_VIEW);
    if (camera == nullptr)
        return;
    for (RenderLight* light : view.collector->collected.lights) {
        if (light->type == LT_DIRECTIONAL && light->castsShadow && light->cascadeRecord) {
            frame.shadowLights->add(light);
            fitShadowCascades(*light->cascadeRecord, *light, *camera, CF_SHADOW, frame.allocator, frame.defaults);
        } else if (light->type == LT_SPOT && light->spotRecord) {
            frame.shadowLights->add(light);
            collectSpotShadowCasters(*light, *camera, CF_SHADOW, frame.defaults);
        }
    }
    if (debugInfo != nullptr) {
        // Drawn with the emissive surfaces; their materials get the unlit fallback here too.
        ScratchArray<RenderPair>& emissive = view.collector->collected.emissive;
        uint32_t first = emissive.count();
        debugInfo->refresh(emissive, view.collector->allocator);
        for (uint32_t i = first; frame.defaults != nullptr && i < emissive.count(); ++i) {
            if (Surface* surface = emissive[i].value->pendingSurface.get()) {
                frame.defaults->selectMaterial(*surface, nullptr);
                emissive[i].value->recapture();
            }
        }
    }
}

void fitShadowCascades(CascadeShadowRecord& record, const RenderLight& light, const Camera& viewer, uint32_t flags,
                       ScratchAllocator* allocator, const DefaultMaterials* defaults)
{
    const Projection& projection = viewer.getProjection();
    float n = projection.nearDistance;
    float f = projection.farDistance;
    float step = (f - n) / 7.0f;
    // Tangents of the half field of view across and up the screen: the projection maps the
    // camera's +Y axis to depth, so the up scale sits in element 9.
    float tx = 1.0f / projection.m.m[0];
    float ty = 1.0f / projection.m.m[9];
    float k = tx * tx + ty * ty + 1.0f;
    Quaternion rotation = light.transform.get_quaternion();
    Vector3 direction = rotation.rotVector3(Vector3(0.0f, -1.0f, 0.0f));
    Scene* scene = viewer.get_scene();

    float sliceNear = n;
    float sliceFar = n + step;
    for (uint32_t i = 0; i < record.cascadeCount; ++i) {
        // The sphere around this slice of the view: its centre h along the view axis, moved to
        // the slice's far end when it would lie beyond it.
        float h = (sliceFar * sliceFar - sliceNear * sliceNear) * k / ((sliceFar - sliceNear) * 2.0f);
        if (!(sliceFar > h))
            h = sliceFar;
        float r = std::sqrt(sliceFar * sliceFar * k + h * h - 2.0f * sliceFar * h);

        RenderCamera& cascade = record.cascades[i];
        cascade.projection.setOrtho(-r, r, -r, r, 0.0f, 200.0f);
        Transform centre = viewer.get_xForm();
        centre.relTranslate(0.0f, h, 0.0f);
        Vector3 position = centre.get_position();
        Transform placed(rotation, position, Vector3(1.0f, 1.0f, 1.0f));
        cascade.transform = placed;
        // 100 units behind the centre against the light, seeing 200 deep.
        cascade.transform.translate(direction * 100.0f);
        cascade.scene = scene;

        Box* box = makeFrameRecord<Box>(allocator, 2.0f * r, 200.0f, 2.0f * r);
        box->update(placed);
        if (DebugInfo* debugInfo = debugInfoOf(viewer))
            debugInfo->drawCollectedVolume(*box);
        cascade.collector->setDefaultMaterials(defaults);
        cascade.collector->collectScene(box, scene, flags, nullptr, false);

        sliceNear = sliceFar;
        step *= 2.0f;
        sliceFar += step;
    }
}

void collectSpotShadowCasters(RenderLight& light, const Camera& viewer, uint32_t flags,
                              const DefaultMaterials* defaults)
{
    RenderCamera& shadowView = light.spotRecord->camera;
    shadowView.scene = viewer.get_scene();
    const Shape* shape = volumeShape(shadowView.camera);
    if (DebugInfo* debugInfo = debugInfoOf(viewer); debugInfo != nullptr && shape != nullptr)
        debugInfo->drawCollectedVolume(*shape);
    shadowView.collector->setDefaultMaterials(defaults);
    shadowView.collector->collectScene(shape, shadowView.scene, flags, nullptr, false);
    shadowView.camera = nullptr;
}

} // namespace qalder
