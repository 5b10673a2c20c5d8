// Picking's game-thread half and its arithmetic: rays and picking collectors at extraction, the
// pixel a request reads back, and how an id read back becomes a result.
#include "render/frame/Picking.h"
#include "app/Viewport.h"
#include "app/Window.h"
#include "math/Ray.h"
#include "render/DeferredLightingDevice.h"
#include "render/frontend/Collector.h"
#include "render/frontend/FrameCleanup.h"
#include "resources/ShaderSet.h"
#include "scene/Camera.h"
#include "scene/Partition.h"
#include "scene/Scene.h"
#include "tests/render/FrameTestUtil.h"
#include "tests/support/DeferredLightingDeviceAccess.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <set>

using namespace qalder;
using qalder::test::DeferredLightingDeviceAccess;

namespace {

void expectNear(const Vector3& got, const Vector3& want, float tolerance = 1e-4f)
{
    test::expectVectorNear(got, want, tolerance);
}

// Drives the picking functions directly on a DrawingState the fixture owns, with records built by
// makeFrameRecord in that state's allocator.
class PickingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        createDefaultGeometry();
        partition = SharedPtr<Partition>(new Partition());
        scene = SharedPtr<Scene>(new Scene(partition.get()));
        renderer = SharedPtr<DeferredLightingDevice>(new DeferredLightingDevice);
        // Collection gives surfaces without a program a fallback, which must have one.
        for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i) {
            SharedPtr<Material> material(new Material(MT_OPAQUE));
            material->setShaderSet(new ShaderSet());
            // Slots 0 to SlotCount - 1 are all filled, so whichever slot a surface falls back to
            // holds a material with a ShaderSet.
            renderer->getDefaults().set(static_cast<DefaultMaterials::Slot>(i), material);
        }
    }
    void TearDown() override
    {
        // The frame records live in the state's allocator and were built from this scene's window,
        // cameras and objects; the state is reset and freed before the renderer and the scene's
        // contents are released.
        state->reset();
        state.reset();
        renderer = nullptr;
        scene->clear();
        releaseDefaultGeometry();
    }

    /// A camera at the origin looking along +Y, in the scene.
    SharedPtr<Camera> camera()
    {
        SharedPtr<Camera> made(new Camera(60.0f, 1.0f, 1.0f, 100.0f));
        scene->add(made.get());
        return made;
    }
    /// The window's frame record, as extraction builds it, with its picks.
    RenderWindow& record(Window& window)
    {
        // The record is built while the window still holds its requests; clearing the window's
        // list afterwards leaves the picks only in the record's pickingBatches, where the tests
        // read them.
        auto* made = makeFrameRecord<RenderWindow>(&state->allocator, window, &state->allocator);
        state->windows.add(made);
        window.getPickingRequests().clear();
        return *made;
    }
    static PickingFunction ignore()
    {
        // Drops the result: these tests read what the request holds, not what a callback gets.
        return [](const SharedPtr<Object>&, const Vector3&, const Vector3&) {};
    }

    SharedPtr<Mesh> mesh = makeTriangleMesh();
    SharedPtr<Partition> partition;
    SharedPtr<Scene> scene;
    SharedPtr<DeferredLightingDevice> renderer;
    std::unique_ptr<DrawingState> state = std::make_unique<DrawingState>();
};

} // namespace

TEST_F(PickingTest, RaysPerCameraCollectTheObjectsUnderThem)
{
    SharedPtr<Object> hit = makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL)),
                                        makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_EMISSIVE)),
                                        makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_ADDITIVE))});
    hit->setPosition(Vector3(-0.5f, 10.0f, -0.5f));
    scene->add(hit.get());
    SharedPtr<Object> aside = makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))});
    // At the same depth but 50 units to the side, so neither camera's centre ray reaches it and
    // each Opaque bucket holds only hit.
    aside->setPosition(Vector3(50.0f, 10.0f, 0.0f));
    scene->add(aside.get());

    SharedPtr<Window> window(new Window(100, 100, false));
    SharedPtr<Viewport> viewport(new Viewport(0, 0, 100, 100));
    window->addViewport(viewport);
    SharedPtr<Camera> first = camera();
    SharedPtr<Camera> second = camera();
    viewport->addCamera(0, first);
    viewport->addCamera(1, second);
    // Two picks at the centre: the object is collected once per camera all the same.
    window->pick(50, 50, ignore());
    window->pick(50, 50, ignore());

    RenderWindow& frame = record(*window);
    DeferredLightingDeviceAccess::collectPickingRays(*renderer, *state, frame.pickingBatches);

    // Slot 0 plus one slot per camera: the two requests share the cameras' numbering instead of
    // adding slots of their own.
    ASSERT_EQ(state->pickingCameras.count(), 3u);
    EXPECT_EQ(state->pickingCameras[0], nullptr) << "no camera has position 0";
    const RenderViewport& drawn = *frame.viewports[0];
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RenderCamera& view = *drawn.cameras[i];
        // Camera i on the viewport gets picking index i + 1, and the state's slot at that index
        // points back at its record.
        EXPECT_EQ(view.pickingIndex, i + 1);
        EXPECT_EQ(state->pickingCameras[i + 1], &view);
        ASSERT_NE(view.pickingBuckets, nullptr);
        const RenderBuckets& buckets = *view.pickingBuckets;
        ASSERT_EQ(buckets[SurfaceBucket::Opaque].count(), 1u);
        EXPECT_EQ(objectOf(*buckets[SurfaceBucket::Opaque][0].key, &state->allocator), hit.get());
        EXPECT_EQ(buckets[SurfaceBucket::Emissive].count(), 1u);
        EXPECT_TRUE(buckets[SurfaceBucket::Additive].isEmpty()) << "additive surfaces cannot be picked";
    }
    // Every request holds one ray per camera, keyed by the camera's picking index; both cameras
    // sit at the origin looking along +Y, so the first ray through the centre points along +Y.
    for (const PickingRequest& request : frame.pickingBatches.valueAt(0)) {
        ASSERT_EQ(request.rays.count(), 2u);
        EXPECT_EQ(request.rays[0].key, 1u);
        EXPECT_EQ(request.rays[1].key, 2u);
        expectNear(request.rays[0].value.getDirection(), Vector3(0.0f, 1.0f, 0.0f));
    }
}

TEST_F(PickingTest, CamerasPastTheIdsRangeTakeNoPartInsteadOfWrapping)
{
    SharedPtr<Window> window(new Window(100, 100, false));
    SharedPtr<Viewport> viewport(new Viewport(0, 0, 100, 100));
    window->addViewport(viewport);
    std::vector<SharedPtr<Camera>> cameras;
    // 300 layers, more cameras than the picking ids can number, as the count of MaxPickingCameras
    // + 1 slots below requires.
    for (uint32_t layer = 0; layer < 300; ++layer) {
        cameras.push_back(camera());
        viewport->addCamera(layer, cameras.back());
    }
    window->pick(50, 50, ignore());

    RenderWindow& frame = record(*window);
    DeferredLightingDeviceAccess::collectPickingRays(*renderer, *state, frame.pickingBatches);

    EXPECT_EQ(state->pickingCameras.count(), MaxPickingCameras + 1);
    std::set<uint32_t> indices;
    uint32_t picking = 0;
    for (const RenderCamera* view : frame.viewports[0]->cameras) {
        // Index 0 marks a camera left out of picking; such a camera must also have no picking
        // buckets.
        if (view->pickingIndex == 0) {
            EXPECT_EQ(view->pickingBuckets, nullptr);
            continue;
        }
        ++picking;
        EXPECT_LE(view->pickingIndex, MaxPickingCameras);
        // insert reports false for an index already seen, which is how a wrapped index would show.
        EXPECT_TRUE(indices.insert(view->pickingIndex).second) << "two cameras share index " << view->pickingIndex;
    }
    EXPECT_EQ(picking, MaxPickingCameras);
    // The request carries rays only for the cameras that got an index, the last one keyed
    // MaxPickingCameras.
    const PickingRequest& request = frame.pickingBatches.valueAt(0)[0];
    ASSERT_EQ(request.rays.count(), MaxPickingCameras);
    EXPECT_EQ(request.rays[MaxPickingCameras - 1].key, MaxPickingCameras);
}

TEST_F(PickingTest, PixelIsTheOneUnderThePointKeptInsideViewportAndWindow)
{
    struct Case
    {
        const char* name;
        uint32_t vx, vy, vw, vh;
        int32_t rx, ry;
        bool found;
        int32_t x, y;
    };
    // The window is 100 x 80; ry counts up from the viewport's bottom edge to the top of the
    // picked pixel, so the pixel row is one below it.
    const Case cases[] = {
        {"inside", 0, 0, 100, 80, 10, 20, true, 10, 19},
        {"offset viewport", 20, 40, 50, 40, 10, 20, true, 30, 59},
        {"bottom edge", 20, 40, 50, 40, 0, 0, true, 20, 40},
        {"top right edge", 20, 40, 50, 40, 50, 40, true, 69, 79},
        {"viewport past the window", 60, 60, 100, 100, 100, 100, true, 99, 79},
        {"viewport outside the window", 100, 0, 10, 10, 0, 5, false, 0, 0},
        {"empty viewport", 10, 10, 0, 5, 0, 0, false, 0, 0},
    };
    // Worked: for the offset viewport at (20, 40), rx 10 gives column 20 + 10 = 30 and ry 20 gives
    // row 40 + 20 - 1 = 59. At the bottom edge ry 0 would give row 39, below the viewport, and is
    // held at 40; at the top right rx 50 would give column 70, one past it, and is held at 69.
    SharedPtr<Window> window(new Window(100, 80, false));
    RenderWindow& frame = record(*window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Viewport> source(new Viewport(c.vx, c.vy, c.vw, c.vh));
        // A fresh viewport record per case, each read against the same 100 x 80 window record.
        RenderViewport viewport(*source, &state->allocator);
        PickingRequest request;
        request.x = c.rx;
        request.y = c.ry;
        int32_t x = 0, y = 0;
        // A viewport reaching past the window is held to the window's last column and row, 99 and
        // 79; one that starts at the window's right edge or has zero width has no pixel, and the
        // result false skips the x and y checks.
        ASSERT_EQ(pickingPixel(frame, viewport, request, x, y), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST_F(PickingTest, PositionLiesAtTheDistanceFromTheCameraAlongTheRay)
{
    Transform placed(Quaternion(), Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 1.0f, 1.0f));
    Projection perspective;
    perspective.setPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    // For this perspective ray both checks agree: the result lies 10 from the camera and equals
    // the camera position plus 10 times the ray's direction.
    Ray ray = perspective.getRay(0.5f, -0.25f, placed);
    Vector3 got = pickedPosition(ray, placed.get_position(), 10.0f);
    EXPECT_NEAR((got - placed.get_position()).length(), 10.0f, 1e-4f);
    Vector3 along = ray.getDirection() * 10.0f + placed.get_position();
    expectNear(got, along);

    // An orthographic ray starts beside the camera: the point is still the one at that
    // distance from the camera, on the ray.
    Projection orthographic;
    orthographic.setOrtho(-5.0f, 5.0f, -5.0f, 5.0f, 0.0f, 100.0f);
    Ray straight = orthographic.getRay(0.6f, 0.0f, placed);
    got = pickedPosition(straight, placed.get_position(), 5.0f);
    // Worked: the camera is at (1, 2, 3) and the ray runs along +Y 3 units to its side, so the
    // point 5 from the camera lies 4 along it, since 3 × 3 + 4 × 4 = 5 × 5, giving (4, 6, 3).
    expectNear(got, Vector3(4.0f, 6.0f, 3.0f));
}

TEST_F(PickingTest, IdsNamingNothingLeaveTheResultEmpty)
{
    SharedPtr<Object> object = makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))});
    SharedPtr<Camera> source = camera();
    // Two below the origin, so 7 along the centre ray, which points along +Y, ends at y = -2 + 7 =
    // 5.
    source->setPosition(Vector3(0.0f, -2.0f, 0.0f));
    RenderCamera& view = *makeFrameRecord<RenderCamera>(&state->allocator, source.get(), &state->allocator);
    // Slot 0 stays null as collection leaves it; slots 1 and 2 both name the view, so camera 2
    // exists but no request below has a ray for it.
    state->pickingCameras.add(nullptr);
    state->pickingCameras.add(&view);
    state->pickingCameras.add(&view);
    RenderObject& record = *makeFrameRecord<RenderObject>(&state->allocator, object.get(), &state->allocator);
    ScratchArray<const RenderObject*> picked(&state->allocator);
    picked.add(&record);
    // Two entries, so entry indices 0 and 1 name records and 2 is past the end.
    picked.add(&record);

    struct Case
    {
        const char* name;
        uint32_t id;
        bool hit;
    };
    const Case cases[] = {
        {"cleared target", 0, false},
        {"second entry of camera 1", makePickingId(1, 1), true},
        {"entry past the picked objects", makePickingId(1, 2), false},
        {"camera past the picking cameras", makePickingId(3, 0), false},
        {"camera position 0", makePickingId(0, 1), false},
        {"camera without a ray of the request", makePickingId(2, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickingRequest request;
        // A fresh request per case, with only a ray keyed 1, so results from an earlier case
        // cannot carry over.
        request.rays.add(qPair<uint32_t, Ray>(1u, view.projection.getRay(0.0f, 0.0f, view.transform)));
        EXPECT_EQ(applyPickingResult(*state, picked, request, c.id, 7.0f), c.hit);
        if (c.hit) {
            EXPECT_EQ(request.resultEntry, 2u) << "the second entry, plus one";
            expectNear(request.resultPosition, Vector3(0.0f, 5.0f, 0.0f));
        } else {
            // resultEntry 0 means no object; a hit stores the entry index plus one.
            EXPECT_EQ(request.resultEntry, 0u);
            expectNear(request.resultPosition, Vector3(0.0f, 0.0f, 0.0f));
        }
        // The normal is (0, 1, 0) whether or not the id names an object.
        expectNear(request.resultNormal, Vector3(0.0f, 1.0f, 0.0f));
    }
}
