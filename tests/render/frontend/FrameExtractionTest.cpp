// Frame extraction of windows, viewports, cameras and the shadow views of their lights.
#include "render/frontend/FrameExtraction.h"
#include "app/Viewport.h"
#include "app/Window.h"
#include "core/Error.h"
#include "render/frontend/Collector.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PointLight.h"
#include "scene/Scene.h"
#include "scene/SpotLight.h"
#include "tests/render/FrameTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qalder;

namespace {

// Tests for turning windows, viewports and cameras into frame records. Collecting a window yields
// one record per viewport, keeps only enabled cameras on filled layers, and moves pending picks
// into per-viewport batches. Collecting a camera adds a shadow view for each light that has a
// shadow map: three cascades for a directional light, one camera for a spot light. The fixture
// builds a fresh partition and scene for each test. It keeps the frame's window and shadow-light
// arrays as records in the shared allocator; collectWindow and collectCamera append to them
// through frame. The cascade tests recompute each light camera's sphere from the viewer's
// projection and compare extents and positions.
class FrameExtractionTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        partition = SharedPtr<Partition>(new Partition());
        // The scene keeps a raw pointer to the partition. Members are destroyed in reverse order,
        // so declaring partition before scene makes it outlive the scene.
        scene = SharedPtr<Scene>(new Scene(partition.get()));
    }
    void TearDown() override
    {
        scene->clear();
        FrameTest::TearDown();
    }

    /// A camera at the position looking along +Y, in the scene.
    SharedPtr<Camera> camera(float fovy, float nearDistance, float farDistance, const Vector3& position)
    {
        SharedPtr<Camera> made(new Camera(fovy, 1.0f, nearDistance, farDistance));
        made->setPosition(position);
        scene->add(made.get());
        return made;
    }
    /// An object with an opaque and an emissive surface at the position, in the scene.
    SharedPtr<Object> caster(const Vector3& position)
    {
        // The second surface is emissive, so the shadow tests can check that only the normal-mode
        // surface reaches a light's caster buckets.
        SharedPtr<Object> made = makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL)),
                                             makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_EMISSIVE))});
        made->setPosition(position);
        scene->add(made.get());
        return made;
    }
    // The record is built in the frame allocator from the camera. The allocator is passed again so
    // objectOf and sourceCamera can map the record back to its camera through the frame's object
    // table.
    RenderCamera& view(Camera* source) { return *makeFrameRecord<RenderCamera>(&allocator, source, &allocator); }

    SharedPtr<Mesh> mesh = makeTriangleMesh();
    SharedPtr<Partition> partition;
    SharedPtr<Scene> scene;
    // In the frame, as the drawing state's: their destructors may throw.
    ScratchArray<RenderWindow*>& windows = *makeFrameRecord<ScratchArray<RenderWindow*>>(&allocator, &allocator);
    ScratchArray<RenderLight*>& shadowLights = *makeFrameRecord<ScratchArray<RenderLight*>>(&allocator, &allocator);
    // Both output arrays are reached through this target, so every collect call in a test appends
    // to the same windows and shadowLights.
    FrameTarget frame{&allocator, &windows, &shadowLights, nullptr};
};

} // namespace

TEST_F(FrameExtractionTest, WindowBecomesViewportsOfEnabledLiveCameras)
{
    // A null window gives no record. Because windows later holds exactly one entry, this call
    // added nothing to it either.
    EXPECT_EQ(collectWindow(frame, nullptr), nullptr);

    SharedPtr<Window> window(new Window(640, 480, false));
    SharedPtr<Viewport> top(new Viewport(0, 240, 640, 240));
    top->enableClear(Color(0.5f, 0.0f, 0.0f, 1.0f));
    SharedPtr<Viewport> bottom(new Viewport(0, 0, 640, 240));
    window->addViewport(top);
    window->addViewport(bottom);
    SharedPtr<Camera> first = camera(60.0f, 1.0f, 100.0f, Vector3(0.0f, 0.0f, 0.0f));
    SharedPtr<Camera> disabled = camera(60.0f, 1.0f, 100.0f, Vector3(0.0f, 0.0f, 0.0f));
    // Disabling it, while it stays in the scene and in the viewport, is what lets the check at the
    // first viewport's camera count show that collection skips disabled cameras.
    disabled->disable();
    SharedPtr<Camera> second = camera(60.0f, 1.0f, 100.0f, Vector3(0.0f, 0.0f, 0.0f));
    top->addCamera(0, first);
    top->addCamera(1, disabled);
    EXPECT_EQ(top->getCamera(2), nullptr) << "adds an empty layer";
    // Layer 3 is added with layer 2 never filled, so the viewport holds a gap. Collection passes
    // over that gap, along with the disabled camera on layer 1.
    top->addCamera(3, second);

    RenderWindow* record = collectWindow(frame, window.get());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(windows.count(), 1u);
    EXPECT_EQ(windows[0], record);
    EXPECT_EQ(record->width, 640u);
    EXPECT_EQ(record->height, 480u);
    // Viewport records keep the window's order. The top viewport, added first, is record 0, which
    // is why it carries y 240.
    ASSERT_EQ(record->viewports.count(), 2u);
    const RenderViewport& upper = *record->viewports[0];
    EXPECT_EQ(upper.y, 240u);
    EXPECT_EQ(upper.height, 240u);
    EXPECT_EQ(upper.clearEnabled, 1);
    expectColor(upper.clearColor, Color(0.5f, 0.0f, 0.0f, 1.0f));
    ASSERT_EQ(upper.cameras.count(), 2u) << "the disabled camera and the empty layer are passed over";
    // objectOf and sourceCamera both resolve the record back to its scene camera through the frame
    // allocator's table. The kept cameras stay in layer order: first, then second.
    EXPECT_EQ(objectOf(*upper.cameras[0], &allocator), first.get());
    EXPECT_EQ(objectOf(*upper.cameras[1], &allocator), second.get());
    EXPECT_EQ(upper.cameras[0]->sourceCamera(&allocator), first.get());
    // The bottom viewport has no cameras, yet it still gets a record.
    EXPECT_EQ(record->viewports[1]->cameras.count(), 0u);
}

TEST_F(FrameExtractionTest, PendingPicksMoveIntoTheFrame)
{
    SharedPtr<Window> window(new Window(100, 100, false));
    SharedPtr<Viewport> kept(new Viewport(0, 0, 100, 50));
    SharedPtr<Viewport> removed(new Viewport(0, 50, 100, 50));
    window->addViewport(kept);
    window->addViewport(removed);
    int answered = 0;
    // By the viewports' rectangles, y 10 falls in kept (rows 0 to 50) and y 90 falls in removed
    // (rows 50 to 100). After removed is dropped, only the first pick still has a viewport.
    window->pick(10, 10, [&](const SharedPtr<Object>&, const Vector3&, const Vector3&) { ++answered; });
    window->pick(10, 90, [&](const SharedPtr<Object>&, const Vector3&, const Vector3&) { ++answered; });
    window->removeViewport(removed.get());

    RenderWindow* record = collectWindow(frame, window.get());
    // The window's request list is emptied even though one pick is discarded, so a dropped pick is
    // never offered again.
    EXPECT_EQ(window->getPickingRequests().count(), 0u) << "every pick is in the frame now";
    ASSERT_EQ(record->pickingBatches.count(), 1u) << "picks of a viewport the window lost are dropped";
    EXPECT_EQ(record->pickingBatches.keyAt(0), record->viewports[0]);
    ASSERT_EQ(record->pickingBatches.valueAt(0).count(), 1u);
    EXPECT_EQ(record->pickingBatches.valueAt(0)[0].x, 10);
    // Collection only moves the callbacks; none of them runs during extraction.
    EXPECT_EQ(answered, 0);
}

TEST_F(FrameExtractionTest, NullViewportIsFatal)
{
    SharedPtr<Window> window(new Window(100, 100, false));
    // An empty SharedPtr is stored as a viewport. Collection throws instead of skipping it.
    window->addViewport(SharedPtr<Viewport>());
    EXPECT_THROW(collectWindow(frame, window.get()), QalderException);
}

TEST_F(FrameExtractionTest, CascadesSliceTheViewTwiceAsDeepEachTime)
{
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    sun->setShadowMap(TX_256, TX_256);
    scene->add(sun.get());
    SharedPtr<Object> nearCaster = caster(Vector3(0.0f, 50.0f, 0.0f));

    // Near 1 and far 701: slices [1, 101], [101, 301] and [301, 701].
    SharedPtr<Camera> viewer = camera(90.0f, 1.0f, 701.0f, Vector3(0.0f, 0.0f, 0.0f));
    const Matrix4x4& m = viewer->getProjection().m;
    // k is 1 plus the squared inverses of the two projection terms. When those inverses are the
    // per-depth half-extents, (k−1)·d² is a slice corner's squared distance off the axis at depth
    // d. Setting the distances to the near and far corners equal gives the sphere centre at depth
    // h = k·(f+n)/2.
    const float k = 1.0f / (m.m[0] * m.m[0]) + 1.0f / (m.m[9] * m.m[9]) + 1.0f;
    RenderCamera& record = view(viewer.get());
    collectCamera(frame, record);

    ASSERT_EQ(shadowLights.count(), 1u);
    RenderLight& light = *shadowLights[0];
    EXPECT_EQ(objectOf(light, &allocator), sun.get());
    ASSERT_NE(light.cascadeRecord, nullptr);
    ASSERT_EQ(light.cascadeRecord->cascadeCount, 3u);
    struct Slice
    {
        float nearEnd;
        float farEnd;
    };
    const Slice slices[] = {{1.0f, 101.0f}, {101.0f, 301.0f}, {301.0f, 701.0f}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Slice& s = slices[i];
        // Worked number: if k is 3, slice [1, 101] gives h = 102·3/2 = 153, which is beyond 101.
        // The sphere is then pulled back to the far end, with radius 101·√2 ≈ 142.8.
        float h = (s.farEnd + s.nearEnd) * k / 2.0f;
        ASSERT_GT(h, s.farEnd) << "a wide view puts every sphere beyond its slice";
        // So each sphere sits on its slice's far end, and the light camera 100 units behind it
        // against the light, which shines along -Y.
        const RenderCamera& cascade = light.cascadeRecord->cascades[i];
        // With the centre on the far end, the radius is the far corner's distance off the axis,
        // f·√(k−1). Left and right are ±r.
        const float r = std::sqrt(s.farEnd * s.farEnd * (k - 1.0f));
        EXPECT_NEAR(cascade.projection.right, r, r * 1e-5f);
        EXPECT_NEAR(cascade.projection.left, -r, r * 1e-5f);
        // The camera sits 100 units behind the centre, and the range reaches 100 beyond it, so the
        // far distance is 200 for every slice.
        EXPECT_EQ(cascade.projection.farDistance, 200.0f);
        // Worked number: for slice 0 the centre is at y 101, so the light camera sits at y 1.
        EXPECT_NEAR(cascade.transform.get_position().y, s.farEnd - 100.0f, 1e-3f);
    }
    // Shadow casters: normal-mode surfaces only.
    const Collector::Collected& firstCascade = *light.cascadeRecord->cascades[0].buckets;
    ASSERT_EQ(firstCascade[SurfaceBucket::Opaque].count(), 1u);
    EXPECT_EQ(objectOf(*firstCascade[SurfaceBucket::Opaque][0].key, &allocator), nearCaster.get());
    EXPECT_EQ(firstCascade[SurfaceBucket::Emissive].count(), 0u);
    // A shadow view gathers casters only; the light bucket stays empty.
    EXPECT_EQ(firstCascade.lights.count(), 0u);
}

TEST_F(FrameExtractionTest, LaterCascadesLeaveCastersWhoseShadowShowsOnlyInAnEarlierOne)
{
    // Near 1, far 701, a 90 degree view: the cascades' boxes sit on the slices' far ends (y 101,
    // 301, 701), all wide enough across to hold both casters, and the light falls steeply away
    // from the camera, so that every box holds both along the light too.
    const Vector3 light = Vector3(0.0f, 0.2f, -1.0f).normalized();
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    sun->setRotation(Quaternion(light, Vector3(0.0f, 0.0f, 1.0f)));
    sun->setShadowMap(TX_256, TX_256);
    scene->add(sun.get());
    // Below the view: the shadow runs on out of sight before it leaves the first box.
    SharedPtr<Object> hidden = caster(Vector3(0.0f, 50.0f, -100.0f));
    // In front of the camera: the shadow leaves the first box where the camera sees.
    const Vector3 seenAt(0.0f, 200.0f, -30.0f);
    SharedPtr<Object> seen = caster(seenAt);
    SharedPtr<Camera> viewer = camera(90.0f, 1.0f, 701.0f, Vector3(0.0f, 0.0f, 0.0f));

    // A shadow shows only on what the camera draws: a receiver on the seen caster's shadow,
    // out in the last cascade's part of the view, or close by, inside the first cascade's box,
    // or none.
    struct Case
    {
        const char* name;
        float receiverAlongLight;
        bool laterCascadesTakeTheSeenOne;
    };
    const Case cases[] = {
        {"a receiver far along the shadow", 150.0f, true},
        {"a receiver near along the shadow", 20.0f, false},
        {"nothing beyond the casters", 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Object> receiver;
        if (c.receiverAlongLight > 0.0f)
            receiver = caster(seenAt + light * c.receiverAlongLight);
        // Each case collects into a new camera record from the same viewer.
        collectCamera(frame, view(viewer.get()));

        ASSERT_EQ(shadowLights.count(), 1u);
        const CascadeShadowRecord& record = *shadowLights[0]->cascadeRecord;
        ASSERT_EQ(record.cascadeCount, 3u);
        // Lists the objects in one cascade's opaque bucket, leaving out the receiver, and sorts
        // them so the comparison ignores collection order.
        auto casters = [&](uint32_t cascade) {
            std::vector<Object*> objects;
            for (const RenderPair& pair : (*record.cascades[cascade].buckets)[SurfaceBucket::Opaque]) {
                if (Object* object = objectOf(*pair.key, &allocator); object != receiver.get())
                    objects.push_back(object);
            }
            std::sort(objects.begin(), objects.end());
            return objects;
        };
        std::vector<Object*> both = {hidden.get(), seen.get()};
        // Sorted the same way as the lambda's result, so that EXPECT_EQ compares the two as sets.
        std::sort(both.begin(), both.end());
        const std::vector<Object*> later = c.laterCascadesTakeTheSeenOne ? std::vector<Object*>{seen.get()}
                                                                         : std::vector<Object*>{};
        EXPECT_EQ(casters(0), both) << "the first cascade takes every caster in its box";
        EXPECT_EQ(casters(1), later);
        EXPECT_EQ(casters(2), later);

        // shadowLights is cleared so the next case again finds exactly one entry. The receiver is
        // removed so the next case starts with only the two casters.
        shadowLights.clear();
        if (receiver)
            scene->remove(receiver.get());
    }
}

TEST_F(FrameExtractionTest, NarrowViewCentresTheSphereInsideItsSlice)
{
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    sun->setShadowMap(TX_256, TX_256);
    scene->add(sun.get());
    // A 10 degree view makes k small enough that the first sphere's centre falls inside its slice
    // instead of on the far end.
    SharedPtr<Camera> viewer = camera(10.0f, 1.0f, 701.0f, Vector3(0.0f, 0.0f, 0.0f));
    const Matrix4x4& m = viewer->getProjection().m;
    const float k = 1.0f / (m.m[0] * m.m[0]) + 1.0f / (m.m[9] * m.m[9]) + 1.0f;
    collectCamera(frame, view(viewer.get()));

    ASSERT_EQ(shadowLights.count(), 1u);
    const RenderCamera& cascade = shadowLights[0]->cascadeRecord->cascades[0];
    // 102 is the slice's near plus far, 1 + 101, so this is the same h = k·(f+n)/2 as in the wide
    // test.
    const float h = 102.0f * k / 2.0f;
    ASSERT_LT(h, 101.0f);
    // This is (101−h)² + 101²·(k−1) expanded: the squared distance from the centre at depth h to a
    // corner of the far end. By the choice of h, it equals the distance to a near corner.
    const float r = std::sqrt(101.0f * 101.0f * k + h * h - 2.0f * 101.0f * h);
    EXPECT_NEAR(cascade.projection.right, r, r * 1e-4f);
    // The light camera still sits 100 units behind the centre, now at h − 100 rather than at the
    // far end.
    EXPECT_NEAR(cascade.transform.get_position().y, h - 100.0f, 1e-3f);
}

TEST_F(FrameExtractionTest, SpotLightCollectsItsCastersThroughItsShadowCamera)
{
    SharedPtr<SpotLight> spot(new SpotLight(1.0f, 50.0f));
    spot->setShadowMap(TX_128, TX_128);
    scene->add(spot.get());
    SharedPtr<Object> lit = caster(Vector3(0.0f, 10.0f, 0.0f));
    // The viewer sits at y −30 looking along +Y, so the caster at y 10 is 40 units ahead, inside
    // its 1 to 100 range.
    SharedPtr<Camera> viewer = camera(60.0f, 1.0f, 100.0f, Vector3(0.0f, -30.0f, 0.0f));

    RenderCamera& record = view(viewer.get());
    collectCamera(frame, record);
    ASSERT_EQ(shadowLights.count(), 1u);
    SpotShadowRecord& shadow = *shadowLights[0]->spotRecord;
    // The shadow camera is copied into the record as values, so it has no scene camera to resolve.
    EXPECT_EQ(shadow.camera.sourceCamera(&allocator), nullptr) << "the record keeps the shadow camera's values only";
    const Collector::Collected& casters = *shadow.camera.buckets;
    // Spheres never cull against a frustum: the caster is there for its shadow flags alone.
    ASSERT_EQ(casters[SurfaceBucket::Opaque].count(), 1u);
    EXPECT_EQ(objectOf(*casters[SurfaceBucket::Opaque][0].key, &allocator), lit.get());
    // As with cascades, only the normal-mode surface is taken as a caster.
    EXPECT_EQ(casters[SurfaceBucket::Emissive].count(), 0u);
}

TEST_F(FrameExtractionTest, LightsWithoutShadowMapsAddNoShadowViews)
{
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    scene->add(sun.get());
    SharedPtr<SpotLight> spot(new SpotLight(1.0f, 50.0f));
    scene->add(spot.get());
    SharedPtr<PointLight> point(new PointLight(5.0f));
    scene->add(point.get());
    SharedPtr<Camera> viewer = camera(60.0f, 1.0f, 100.0f, Vector3(0.0f, -30.0f, 0.0f));

    RenderCamera& record = view(viewer.get());
    collectCamera(frame, record);
    // All three lights still light the view; they just get no shadow views.
    EXPECT_EQ(record.buckets->lights.count(), 3u);
    EXPECT_EQ(shadowLights.count(), 0u);
}

TEST_F(FrameExtractionTest, CameraOutsideAnySceneCollectsNothing)
{
    // This camera is never added to a scene, while the caster below is.
    SharedPtr<Camera> loose(new Camera(60.0f, 1.0f, 1.0f, 100.0f));
    caster(Vector3(0.0f, 10.0f, 0.0f));
    RenderCamera& record = view(loose.get());
    collectCamera(frame, record);
    EXPECT_EQ((*record.buckets)[SurfaceBucket::Opaque].count(), 0u);
}
