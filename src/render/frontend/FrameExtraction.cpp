// Game side of the renderer: runs on the game job and reads the live windows, cameras and lights.

#include "render/frontend/FrameExtraction.h"

#include "app/Window.h"
#include "math/BoundsTest.h"
#include "math/Box.h"
#include "math/ColumnCover.h"
#include "render/frontend/Collector.h"
#include "render/frontend/DebugInfo.h"
#include "render/frontend/DefaultMaterials.h"
#include "resources/Surface.h"
#include "scene/BoundingVolume.h"
#include "scene/Camera.h"
#include "scene/Link.h"
#include "scene/ShadowMap.h"
#include "scene/SpotLight.h"

#include <algorithm>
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

/// A cascade as the collection sees it: its box, and what it leaves to the cascades before it
/// (null for the first).
struct CascadeView
{
    const Box* box = nullptr;
    ColumnCover* cover = nullptr;
};

/// A cascade's box in the light's frame, and how far a lookup in its map may land from the
/// point looked up: the offset along the normal and towards the light, and a texel for rounding.
struct CascadeReach
{
    Vector3 centre;
    Vector3 half;
    float texel = 0.0f;
    float reach = 0.0f;
};

/// What cascade i must draw no caster for: one whose shadow shows only where an earlier cascade
/// is looked up, or nowhere the viewer sees. The shader takes the first cascade whose box holds
/// the point moved off its surface, so the earlier boxes count shrunk by their reach, and the
/// column grows by this cascade's reach and the filter's texel.
ColumnCover* cascadeCover(const CascadeReach* cascades, uint32_t i, const Vector3 (&axes)[3], const BoundsTest& seen,
                          float slack, ScratchAllocator* allocator)
{
    auto* cover = makeFrameRecord<ColumnCover>(allocator);
    cover->setAxes(axes[0], axes[1], axes[2]);
    const CascadeReach& own = cascades[i];
    cover->setRegion(own.centre - own.half - own.reach, own.centre + own.half + own.reach);
    cover->setGrowth(own.texel + own.reach, own.reach);
    cover->setVisible(seen, slack);
    for (uint32_t j = 0; j < i; ++j) {
        const CascadeReach& earlier = cascades[j];
        const Vector3 half = earlier.half - earlier.reach;
        if (half.x > 0.0f && half.y > 0.0f && half.z > 0.0f)
            cover->addCover(earlier.centre - half, earlier.centre + half);
    }
    return cover;
}

/// Fits the light's cascades around slices of the viewing camera's view (each twice as deep as
/// the one before, together from its near to its far distance) and gives each its box and
/// cover, in the frame; collects nothing. A cascade's casters are then the first's all its box
/// meets, a later one's only those whose shadow can show, within the camera's view, where no
/// earlier cascade is looked up. Fatal from Projection::setOrtho when a slice has no extent.
const CascadeView* fitCascades(CascadeShadowRecord& record, const RenderLight& light, const Camera& viewer,
                               ScratchAllocator* allocator)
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
    const Vector3 axes[3] = {rotation.rotVector3(Vector3(1.0f, 0.0f, 0.0f)),
                             rotation.rotVector3(Vector3(0.0f, 1.0f, 0.0f)),
                             rotation.rotVector3(Vector3(0.0f, 0.0f, 1.0f))};
    // One spare entry: a map without cascades still gets a block.
    auto* views = static_cast<CascadeView*>(
        allocateFrameMemory(allocator, sizeof(CascadeView) * (record.cascadeCount + 1)));
    auto* reaches = static_cast<CascadeReach*>(
        allocateFrameMemory(allocator, sizeof(CascadeReach) * (record.cascadeCount + 1)));
    const float width = float(record.viewport.width);
    const float height = float(record.viewport.height);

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

        Box* box = makeFrameRecord<Box>(allocator, 2.0f * r, 200.0f, 2.0f * r);
        box->update(placed);
        if (DebugInfo* debugInfo = debugInfoOf(viewer))
            debugInfo->drawCollectedVolume(*box);
        views[i] = CascadeView{box, nullptr};
        // The lookup moves a point by up to 1.5 texels along its normal and one towards the
        // light, the texel measured across the map's width; the coarser texel is spare.
        const float texel = 2.0f * r / std::min(width, height);
        reaches[i] = CascadeReach{Vector3(axes[0].dot(position), axes[1].dot(position), axes[2].dot(position)),
                                  Vector3(r, 100.0f, r), texel, 2.5f * (2.0f * r / width) + texel};

        sliceNear = sliceFar;
        step *= 2.0f;
        sliceFar += step;
    }

    // Without a sized map there is no texel to reckon with: every cascade takes all it meets.
    if (record.cascadeCount > 1 && width > 0.0f && height > 0.0f) {
        BoundsTest seen;
        if (const Shape* shape = volumeShape(&viewer))
            shape->getBoundsTest(seen);
        // Positions read back from the view's half-float targets are off by up to about a
        // thousandth of the distance.
        const float slack = std::fabs(f) * 0.002f + 0.01f;
        for (uint32_t i = 1; i < record.cascadeCount; ++i)
            views[i].cover = cascadeCover(reaches, i, axes, seen, slack, allocator);
    }
    return views;
}

/// The shape the spot light's shadow view is collected through: its shadow camera's volume, read
/// from the live light since the record keeps only what the render job draws with. Null: all.
const Shape* spotShadowShape(const RenderLight& light, ScratchAllocator* allocator)
{
    const auto* spot = static_cast<const SpotLight*>(objectOf(light, allocator));
    const SpotShadowMap* map = spot != nullptr ? spot->getShadowMap() : nullptr;
    return map != nullptr ? volumeShape(map->getCamera()) : nullptr;
}

/// The spot light's shadow view and its shape, the volume shown to the viewer's debug info.
RenderCamera& prepareSpotShadowView(RenderLight& light, const Camera& viewer, const DefaultMaterials* defaults,
                                    const Shape*& shape, ScratchAllocator* allocator)
{
    RenderCamera& shadowView = light.spotRecord->camera;
    shape = spotShadowShape(light, allocator);
    if (DebugInfo* debugInfo = debugInfoOf(viewer); debugInfo != nullptr && shape != nullptr)
        debugInfo->drawCollectedVolume(*shape);
    shadowView.collector(allocator).setDefaultMaterials(defaults);
    return shadowView;
}

} // namespace

RenderWindow* collectWindow(const FrameTarget& frame, Window* window)
{
    if (window == nullptr)
        return nullptr;
    // Cameras, lights and objects in place before any of them is read.
    Link::runDeferredWalks();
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
    Camera* camera = view.sourceCamera(frame.allocator);
    // Held for the collection: the script may let go of it meanwhile.
    SharedPtr<qRefBase> heldDebugInfo = camera ? camera->get_debugInfoRef() : SharedPtr<qRefBase>();
    auto* debugInfo = dynamic_cast<DebugInfo*>(heldDebugInfo.get());
    if (debugInfo != nullptr)
        debugInfo->createResources();
    Collector& collector = view.collector(frame.allocator);
    collector.setDefaultMaterials(frame.defaults);
    if (camera == nullptr) {
        // A view without a camera draws nothing: an empty collection of the view's kind.
        collector.collectScene(nullptr, nullptr, CF_VIEW, nullptr, false);
        return;
    }
    // The lights first: they decide which shadow views share the one walk of the drawables.
    const Shape* shape = volumeShape(camera);
    Scene* scene = camera->get_scene();
    collector.collectScene(shape, scene, CF_LIGHTS, nullptr, false);
    ScratchArray<CollectionView> views(frame.allocator);
    // What the camera draws is where the cascades' shadows can fall.
    views.add(CollectionView{&collector, shape, CF_VIEW & ~uint32_t(CF_LIGHTS), debugInfo, nullptr, true});
    for (RenderLight* light : collector.collected.lights) {
        if (light->type == LT_DIRECTIONAL && light->castsShadow && light->cascadeRecord) {
            frame.shadowLights->add(light);
            CascadeShadowRecord& record = *light->cascadeRecord;
            const CascadeView* cascades = fitCascades(record, *light, *camera, frame.allocator);
            for (uint32_t i = 0; i < record.cascadeCount; ++i) {
                Collector& cascade = record.cascades[i].collector(frame.allocator);
                cascade.setDefaultMaterials(frame.defaults);
                views.add(CollectionView{&cascade, cascades[i].box, CF_SHADOW, nullptr, cascades[i].cover});
            }
        } else if (light->type == LT_SPOT && light->spotRecord) {
            frame.shadowLights->add(light);
            const Shape* spotShape = nullptr;
            RenderCamera& shadowView = prepareSpotShadowView(*light, *camera, frame.defaults, spotShape,
                                                             frame.allocator);
            views.add(CollectionView{&shadowView.collector(frame.allocator), spotShape, CF_SHADOW, nullptr});
        }
    }
    Collector::collectViews(scene, views.items(), views.count(), frame.allocator);
    if (debugInfo != nullptr) {
        // Drawn with the emissive surfaces; their materials get the unlit fallback here too.
        ScratchArray<RenderPair>& emissive = collector.collected[SurfaceBucket::Emissive];
        uint32_t first = emissive.count();
        debugInfo->refresh(emissive, collector.allocator);
        for (uint32_t i = first; frame.defaults != nullptr && i < emissive.count(); ++i) {
            if (Surface* surface = emissive[i].value->pendingSurface.get()) {
                frame.defaults->selectMaterial(*surface, nullptr);
                emissive[i].value->recapture();
            }
        }
    }
}

} // namespace qalder
