// Whole frames of real scenes drawn by the deferred renderer into a real window, checked in the
// final target's pixels.
#include "app/Viewport.h"
#include "app/Window.h"
#include "core/EngineConfig.h"
#include "render/DeferredLightingDevice.h"
#include "render/frame/DrawingState.h"
#include "render/frontend/DebugInfo.h"
#include "render/gl/GL4Context.h"
#include "render/gl/GL4Window.h"
#include "resources/Image.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"
#include "resources/ShaderSet.h"
#include "resources/Texture.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PointLight.h"
#include "scene/PrimitiveModels.h"
#include "scene/Scene.h"
#include "scene/SpotLight.h"
#include "tests/render/FrameTestUtil.h"
#include "tests/support/DeferredLightingDeviceAccess.h"
#include "tests/support/RendererWindowTest.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qalder;
using namespace qalder::test;

namespace {

constexpr uint32_t Side = 64;
// A camera at the origin looks along +Y with this vertical field of view, in degrees.
constexpr float FieldOfView = 60.0f;
// The backdrop: a white wall facing the camera at this distance, wider than the view.
constexpr float WallDistance = 10.0f;

struct Rgb
{
    int r, g, b;
};

/// The window pixel (from the bottom left) where a point in front of a camera at the origin,
/// looking along +Y, lands; the viewport is the whole window unless given.
void pixelOf(const Vector3& point, int& px, int& py, int height = int(Side), int y0 = 0)
{
    float scale = 1.0f / std::tan(FieldOfView * 0.5f * 3.14159265f / 180.0f);
    float aspect = float(Side) / float(height);
    px = int(std::lround(Side * 0.5f * (1.0f + scale / aspect * point.x / point.y)));
    py = y0 + int(std::lround(height * 0.5f * (1.0f + scale * point.z / point.y)));
}

/// A real renderer with the shipped default materials, one open window with one viewport, and
/// a scene of its own per stage. Nothing logged on the way may be an error.
class DeferredRenderingDisplay : public RendererWindowTest
{
public:
    void SetUp() override { openRendererWindow(Side, Side); }
    void TearDown() override
    {
        waitRender();
        clearStage();
        closeRendererWindow();
    }

    /// A new scene with a camera at the origin looking along +Y in layer 0 of the viewport.
    Camera& newStage(float aspect = 1.0f, float farDistance = 100.0f)
    {
        clearStage();
        partition = SharedPtr<Partition>(new Partition());
        scene = SharedPtr<Scene>(new Scene(partition.get()));
        camera = SharedPtr<Camera>(new Camera(FieldOfView, aspect, 1.0f, farDistance));
        scene->add(camera.get());
        viewport->addCamera(0, camera);
        return *camera;
    }
    void clearStage()
    {
        if (scene)
            scene->clear();
        objects.clear();
        scene = nullptr;
        partition = nullptr;
        camera = nullptr;
    }
    /// An object of the model at the position, kept by the test and added to the scene.
    Object& add(const SharedPtr<Model>& model, const Vector3& position, Scene* into = nullptr)
    {
        SharedPtr<Object> object(new Object(Object::OT_DEFAULT));
        object->set_model(model.get());
        object->setPosition(position);
        (into ? into : scene.get())->add(object.get());
        objects.push_back(object);
        return *object;
    }
    /// A surface's material: the colour, type and mode, and no shader set (the fallback's).
    static SharedPtr<Model> painted(SharedPtr<Model> model, const Color& colour, qMaterialType type = MT_OPAQUE,
                                    qDrawMode mode = DM_NORMAL)
    {
        Material& material = *model->surfaces[0]->material;
        material.color = colour;
        material.type = type;
        material.mode = mode;
        return model;
    }
    /// A plane width x height facing the camera.
    static SharedPtr<Model> plane(float width, float height, const Color& colour, qMaterialType type = MT_OPAQUE,
                                  qDrawMode mode = DM_NORMAL)
    {
        SharedPtr<Model> model(new Model(String("plane")));
        model->surfaces.add(createPlaneSurface(width, height));
        return painted(model, colour, type, mode);
    }
    void addWall(const Color& colour = Color(1.0f, 1.0f, 1.0f, 1.0f))
    {
        add(plane(40.0f, 40.0f, colour), Vector3(0.0f, WallDistance, 0.0f));
    }
    /// A directional light whose light travels along direction.
    SharedPtr<DirectionalLight> sun(const Vector3& direction, const Color& colour)
    {
        SharedPtr<DirectionalLight> light(new DirectionalLight());
        light->setRotation(Quaternion(direction, Vector3(0.0f, 0.0f, 1.0f)));
        light->set_color(colour);
        scene->add(light.get());
        objects.push_back(light);
        return light;
    }

    /// Draws a few frames and returns the final target's pixels, RGBA from the bottom row up.
    std::vector<uint8_t> drawFrames(int frames = 3)
    {
        for (int i = 0; i < frames; ++i)
            renderer->render();
        renderer->waitRender();
        return readFinal(*window);
    }
    /// The window's final target; no render job runs.
    static std::vector<uint8_t> readFinal(Window& from)
    {
        auto& handle = static_cast<GL4Window&>(*from.getHandle());
        std::lock_guard<std::mutex> lock(handle.getMutex());
        GL4Context::Scope scope(*handle.getContext(), handle.getSdlWindow());
        EXPECT_TRUE(scope.isCurrent());
        std::vector<uint8_t> pixels(size_t(Side) * Side * 4);
        handle.getTargets()->bindFinalForReading();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(Side), GLsizei(Side), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return pixels;
    }
    static Rgb at(const std::vector<uint8_t>& pixels, int x, int y)
    {
        size_t i = (size_t(y) * Side + size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    static Rgb at(const std::vector<uint8_t>& pixels, const Vector3& point)
    {
        int x = 0, y = 0;
        pixelOf(point, x, y);
        return at(pixels, x, y);
    }

    SharedPtr<Partition> partition;
    SharedPtr<Scene> scene;
    SharedPtr<Camera> camera;
    std::vector<SharedPtr<Object>> objects;
};

/// Within tolerance of the expected channel values (0 to 255).
::testing::AssertionResult near(const Rgb& got, const Rgb& want, int tolerance)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r
                                         << ", " << want.g << ", " << want.b << ") +- " << tolerance;
}

/// 255 x the fraction, as the 8-bit target rounds it.
int channel(float fraction)
{
    return int(std::lround(std::fmin(fraction, 1.0f) * 255.0f));
}

// The base light level of the device: what a white surface shows with no light.
constexpr float Ambient = 0.08f;

} // namespace

TEST_F(DeferredRenderingDisplay, LightsAddUpOnTheBackdrop)
{
    struct Probe
    {
        Vector3 point;
        Rgb want;
    };
    struct Case
    {
        const char* name;
        std::function<void(DeferredRenderingDisplay&)> stage;
        std::vector<Probe> probes;
    };
    const int a = channel(Ambient);
    // Diffuse of a light travelling along (0, 1, 0) on the wall: full.
    const Case cases[] = {
        {"ambient only: the base light alone",
         [](DeferredRenderingDisplay& t) { t.addWall(Color(1.0f, 0.5f, 0.25f, 1.0f)); },
         {{Vector3(0.0f, WallDistance, 0.0f), {a, channel(Ambient * 0.5f), channel(Ambient * 0.25f)}},
          {Vector3(-3.0f, WallDistance, 2.0f), {a, channel(Ambient * 0.5f), channel(Ambient * 0.25f)}}}},
        {"one point light: bright near, dark past its range",
         [](DeferredRenderingDisplay& t) {
             t.addWall();
             SharedPtr<PointLight> light(new PointLight(3.0f));
             light->setPosition(0.0f, WallDistance - 1.0f, 0.0f);
             t.scene->add(light.get());
             t.objects.push_back(light);
         },
         // One unit from the light, straight on: (1 - 1/3)^2 of it.
         {{Vector3(0.0f, WallDistance, 0.0f),
           {channel(Ambient + 4.0f / 9.0f), channel(Ambient + 4.0f / 9.0f), channel(Ambient + 4.0f / 9.0f)}},
          {Vector3(4.0f, WallDistance, 0.0f), {a, a, a}},
          {Vector3(0.0f, WallDistance, -4.0f), {a, a, a}}}},
        {"point light around the camera: lit from inside its volume",
         [](DeferredRenderingDisplay& t) {
             t.addWall();
             SharedPtr<PointLight> light(new PointLight(20.0f));
             t.scene->add(light.get());
             t.objects.push_back(light);
         },
         {{Vector3(0.0f, WallDistance, 0.0f),
           {channel(Ambient + 0.25f), channel(Ambient + 0.25f), channel(Ambient + 0.25f)}}}},
        {"spot light: inside its cone only",
         [](DeferredRenderingDisplay& t) {
             t.addWall();
             SharedPtr<SpotLight> spot(new SpotLight(0.6f, 10.0f));
             spot->setPosition(0.0f, WallDistance - 5.0f, 0.0f);
             t.scene->add(spot.get());
             t.objects.push_back(spot);
         },
         // Half the range away, straight on: (1 - 1/2)^2 of it.
         {{Vector3(0.0f, WallDistance, 0.0f),
           {channel(Ambient + 0.25f), channel(Ambient + 0.25f), channel(Ambient + 0.25f)}},
          {Vector3(3.0f, WallDistance, 0.0f), {a, a, a}}}},
        {"one directional light with the base light",
         [](DeferredRenderingDisplay& t) {
             t.addWall();
             t.sun(Vector3(0.0f, 1.0f, 0.0f), Color(0.5f, 0.0f, 0.0f, 1.0f));
         },
         {{Vector3(0.0f, WallDistance, 0.0f), {channel(Ambient + 0.5f), a, a}}}},
        {"two directional lights add",
         [](DeferredRenderingDisplay& t) {
             t.addWall();
             t.sun(Vector3(0.0f, 1.0f, 0.0f), Color(0.5f, 0.0f, 0.0f, 1.0f));
             t.sun(Vector3(0.0f, 1.0f, 0.0f), Color(0.0f, 0.5f, 0.0f, 1.0f));
         },
         {{Vector3(0.0f, WallDistance, 0.0f), {channel(Ambient + 0.5f), channel(Ambient + 0.5f), a}},
          {Vector3(3.0f, WallDistance, -2.0f), {channel(Ambient + 0.5f), channel(Ambient + 0.5f), a}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newStage();
        c.stage(*this);
        std::vector<uint8_t> pixels = drawFrames();
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << "at (" << probe.point.x << ", " << probe.point.z << ")");
            EXPECT_TRUE(near(at(pixels, probe.point), probe.want, 3));
        }
    }
}

TEST_F(DeferredRenderingDisplay, ShadowCasterDarkensTheWallBehindItAndNotBeside)
{
    // The light travels right and away, along (1, 2, 0): the caster's shadow falls on the wall
    // two units to its right.
    const Vector3 along(1.0f, 2.0f, 0.0f);
    struct Case
    {
        const char* name;
        std::function<void(DeferredRenderingDisplay&, const Vector3&)> light;
    };
    const Case cases[] = {
        {"first directional light, drawn with the base light",
         [](DeferredRenderingDisplay& t, const Vector3& d) {
             t.sun(d, Color(1.0f, 1.0f, 1.0f, 1.0f))->setShadowMap(TX_512, TX_512);
         }},
        {"further directional light, added",
         [](DeferredRenderingDisplay& t, const Vector3& d) {
             t.sun(d, Color(0.0f, 0.0f, 0.0f, 1.0f));
             t.sun(d, Color(1.0f, 1.0f, 1.0f, 1.0f))->setShadowMap(TX_512, TX_512);
         }},
        {"spot light on the caster's line",
         [](DeferredRenderingDisplay& t, const Vector3& d) {
             SharedPtr<SpotLight> spot(new SpotLight(1.0f, 40.0f));
             spot->setPosition(-3.0f, 2.0f, 0.0f);
             spot->setRotation(Quaternion(d, Vector3(0.0f, 0.0f, 1.0f)));
             spot->setShadowMap(TX_512, TX_512);
             t.scene->add(spot.get());
             t.objects.push_back(spot);
         }},
    };
    const int a = channel(Ambient);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newStage();
        addWall();
        c.light(*this, along);
        add(painted(createCubeModel(), Color(1.0f, 1.0f, 1.0f, 1.0f)), Vector3(-1.0f, WallDistance - 4.0f, 0.0f));

        std::vector<uint8_t> pixels = drawFrames();
        EXPECT_TRUE(near(at(pixels, Vector3(1.0f, WallDistance, 0.0f)), {a, a, a}, 3))
            << "behind the caster only the base light is left";
        for (const Vector3& beside : {Vector3(3.5f, WallDistance, 0.0f), Vector3(1.0f, WallDistance, -2.0f)}) {
            SCOPED_TRACE(testing::Message() << "beside at (" << beside.x << ", " << beside.z << ")");
            EXPECT_GT(at(pixels, beside).r, a + 60);
        }
    }
}

TEST_F(DeferredRenderingDisplay, TwoCamerasSharingAShadowedSunBothSeeTheShadow)
{
    // The wall and caster above twice, 100 units apart, each seen by a camera of its own; the
    // second caster stands higher, so that a camera lit with the other's cascades in the sun's
    // one map finds its own shadow missing.
    struct Case
    {
        const char* name;
        bool secondWindow;
    };
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const int a = channel(Ambient);
    for (const Case& c : {Case{"a camera in each window", true}, Case{"a camera in each of two viewports", false}}) {
        SCOPED_TRACE(c.name);
        // Stacked viewports are half the window high.
        const int height = c.secondWindow ? int(Side) : int(Side / 2);
        newStage(float(Side) / float(height));
        SharedPtr<Camera> other(new Camera(FieldOfView, float(Side) / float(height), 1.0f, 100.0f));
        other->setPosition(100.0f, 0.0f, 0.0f);
        scene->add(other.get());
        objects.push_back(other);
        sun(Vector3(1.0f, 2.0f, 0.0f), white)->setShadowMap(TX_512, TX_512);
        const float casterHeight[2] = {0.0f, 2.0f};
        for (int site = 0; site < 2; ++site) {
            float x = 100.0f * float(site);
            add(plane(40.0f, 40.0f, white), Vector3(x, WallDistance, 0.0f));
            add(painted(createCubeModel(), white), Vector3(x - 1.0f, WallDistance - 4.0f, casterHeight[site]));
        }
        SharedPtr<Window> second;
        SharedPtr<Viewport> otherViewport;
        if (c.secondWindow) {
            second = SharedPtr<Window>(renderer->createWindow(Side, Side, false));
            second->open();
            otherViewport = SharedPtr<Viewport>(new Viewport(0, 0, Side, Side));
            second->addViewport(otherViewport);
        } else {
            viewport->height = Side / 2;
            otherViewport = SharedPtr<Viewport>(new Viewport(0, Side / 2, Side, Side / 2));
            window->addViewport(otherViewport);
        }
        otherViewport->enableClear(Color(0.0f, 0.0f, 0.0f, 1.0f));
        otherViewport->addCamera(0, other);

        std::vector<uint8_t> firstPixels = drawFrames();
        std::vector<uint8_t> otherPixels = c.secondWindow ? readFinal(*second) : firstPixels;
        struct View
        {
            const char* name;
            const std::vector<uint8_t>& pixels;
            int y0;
            float z;
        };
        for (const View& view : {View{"first camera", firstPixels, 0, casterHeight[0]},
                                 View{"second camera", otherPixels, c.secondWindow ? 0 : height, casterHeight[1]}}) {
            SCOPED_TRACE(view.name);
            int x = 0, y = 0;
            pixelOf(Vector3(1.0f, WallDistance, view.z), x, y, height, view.y0);
            EXPECT_TRUE(near(at(view.pixels, x, y), {a, a, a}, 3)) << "behind the caster only the base light";
            pixelOf(Vector3(3.5f, WallDistance, view.z), x, y, height, view.y0);
            EXPECT_GT(at(view.pixels, x, y).r, a + 60) << "beside the shadow";
        }
        renderer->waitRender();
        if (!c.secondWindow) {
            window->removeViewport(otherViewport.get());
            viewport->height = Side;
        }
    }
}

TEST_F(DeferredRenderingDisplay, ShadowsLeavingAnEarlierCascadeShowInTheNext)
{
    // Far 400: the sun's cascades are boxes 200 deep along the light around (0, 49, 0), (0, 172,
    // 0) and (0, 400, 0). The light falls away from the camera at 45 degrees onto a floor far
    // below, where each cube's shadow lies beyond the depth of a box that holds the cube and is
    // looked up in the next cascade.
    const Vector3 along(0.0f, 1.0f, -1.0f);
    struct Case
    {
        const char* name;
        Vector3 caster;
        float edge;
        float floor;
    };
    const Case cases[] = {
        {"in the first two boxes, shadow in the second cascade", Vector3(0.0f, 67.4f, 17.4f), 12.0f, -60.0f},
        {"in the last two boxes, shadow in the third cascade", Vector3(0.0f, 247.5f, -35.4f), 20.0f, -70.0f},
    };
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const int a = channel(Ambient);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newStage(1.0f, 400.0f);
        sun(along, white)->setShadowMap(TX_512, TX_512);
        Object& floor = add(plane(1000.0f, 1000.0f, white), Vector3(0.0f, 300.0f, c.floor));
        floor.setRotation(Vector3(1.0f, 0.0f, 0.0f), -1.5707963f);
        add(painted(createCubeModel(), white), c.caster).setScale(c.edge);

        // Along the light from the cube's centre down to the floor.
        const Vector3 shadow = c.caster + along * (c.caster.z - c.floor);
        std::vector<uint8_t> pixels = drawFrames();
        EXPECT_TRUE(near(at(pixels, shadow), {a, a, a}, 3)) << "in the shadow only the base light";
        EXPECT_GT(at(pixels, shadow + Vector3(2.0f * c.edge, 0.0f, 0.0f)).r, a + 60) << "beside the shadow";
    }
}

TEST_F(DeferredRenderingDisplay, UnlitSurfacesShowOverTheLitImage)
{
    struct Case
    {
        const char* name;
        bool nearFirst;
    };
    // Red half covered by green nearer to the camera, over the black clear colour.
    const Rgb over = {channel(0.25f), channel(0.5f), 0};
    for (const Case& c : {Case{"nearer added first", true}, Case{"farther added first", false}}) {
        SCOPED_TRACE(c.name);
        newStage();
        SharedPtr<Model> redQuad = plane(2.0f, 2.0f, Color(1.0f, 0.0f, 0.0f, 0.5f), MT_TRANSLUCENT, DM_EMISSIVE);
        SharedPtr<Model> greenQuad = plane(2.0f, 2.0f, Color(0.0f, 1.0f, 0.0f, 0.5f), MT_TRANSLUCENT, DM_EMISSIVE);
        // The same depth order whatever order the scene holds them in: the sort decides.
        if (c.nearFirst)
            add(greenQuad, Vector3(0.0f, 5.0f, 0.0f));
        add(redQuad, Vector3(0.0f, 6.0f, 0.0f));
        if (!c.nearFirst)
            add(greenQuad, Vector3(0.0f, 5.0f, 0.0f));
        // An emissive surface in a scene without lights shows its own colour; a normal one
        // beside it only the base light's share.
        add(plane(1.0f, 1.0f, Color(0.0f, 0.0f, 1.0f, 1.0f), MT_OPAQUE, DM_EMISSIVE), Vector3(-2.5f, 8.0f, 0.0f));
        add(plane(1.0f, 1.0f, Color(0.0f, 0.0f, 1.0f, 1.0f)), Vector3(2.5f, 8.0f, 0.0f));

        std::vector<uint8_t> pixels = drawFrames();
        EXPECT_TRUE(near(at(pixels, Vector3(0.0f, 5.0f, 0.0f)), over, 3)) << "blended back to front";
        EXPECT_TRUE(near(at(pixels, Vector3(-2.5f, 8.0f, 0.0f)), {0, 0, 255}, 1));
        EXPECT_TRUE(near(at(pixels, Vector3(2.5f, 8.0f, 0.0f)), {0, 0, channel(Ambient)}, 3));
    }
}

TEST_F(DeferredRenderingDisplay, OrthographicCameraShowsTheNearerSurface)
{
    // Two squares straight ahead, the nearer one half covering the farther: through an
    // orthographic camera the nearer must show where they overlap, whatever is drawn first.
    struct Case
    {
        const char* name;
        qDrawMode nearMode;
        bool farFirst;
    };
    const Case cases[] = {
        {"lit, farther added first", DM_NORMAL, true},
        {"lit, nearer added first", DM_NORMAL, false},
        {"unlit over lit", DM_EMISSIVE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newStage();
        viewport->removeCamera(camera.get());
        scene->remove(camera.get());
        camera = SharedPtr<Camera>(new Camera(-4.0f, 4.0f, 4.0f, -4.0f, 1.0f, 50.0f));
        scene->add(camera.get());
        viewport->addCamera(0, camera);
        sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
        auto farther = [&] { add(plane(4.0f, 4.0f, Color(0.0f, 1.0f, 0.0f, 1.0f)), Vector3(0.0f, 20.0f, 0.0f)); };
        if (c.farFirst)
            farther();
        add(plane(4.0f, 4.0f, Color(1.0f, 0.0f, 0.0f, 1.0f), MT_OPAQUE, c.nearMode), Vector3(-2.0f, 5.0f, 0.0f));
        if (!c.farFirst)
            farther();

        std::vector<uint8_t> pixels = drawFrames();
        // 8 world units across 64 pixels: x = -1 (overlap) at pixel 24, x = 1 (farther only)
        // at pixel 40.
        Rgb overlap = at(pixels, 24, 32);
        EXPECT_GT(overlap.r, 200) << "the nearer red square";
        EXPECT_LT(overlap.g, 30);
        Rgb fartherOnly = at(pixels, 40, 32);
        EXPECT_GT(fartherOnly.g, 200) << "the farther green square beside it";
    }
}

TEST_F(DeferredRenderingDisplay, StackedViewportsShowTheirOwnCameras)
{
    // The viewport rectangles count from the bottom of the window, as GL does.
    viewport->width = Side;
    viewport->height = Side / 2;
    SharedPtr<Viewport> upper(new Viewport(0, Side / 2, Side, Side / 2));
    upper->enableClear(Color(0.0f, 0.0f, 0.0f, 1.0f));
    window->addViewport(upper);
    Camera& lowerCamera = newStage(2.0f);
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Each camera faces a square of its own colour; the other camera's square is far aside.
    add(plane(2.0f, 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f)), Vector3(0.0f, 5.0f, 0.0f));
    add(plane(2.0f, 2.0f, Color(0.0f, 1.0f, 0.0f, 1.0f)), Vector3(100.0f, 5.0f, 0.0f));
    SharedPtr<Camera> upperCamera(new Camera(FieldOfView, 2.0f, 1.0f, 100.0f));
    upperCamera->setPosition(100.0f, 0.0f, 0.0f);
    scene->add(upperCamera.get());
    objects.push_back(upperCamera);
    upper->addCamera(0, upperCamera);
    EXPECT_EQ(viewport->getCamera(0), &lowerCamera);

    std::vector<uint8_t> pixels = drawFrames();
    const int full = channel(Ambient + 1.0f);
    int x = 0, y = 0;
    pixelOf(Vector3(0.0f, 5.0f, 0.0f), x, y, int(Side / 2), 0);
    EXPECT_TRUE(near(at(pixels, x, y), {full, 0, 0}, 3)) << "lower viewport, its camera's red square";
    pixelOf(Vector3(0.0f, 5.0f, 0.0f), x, y, int(Side / 2), int(Side / 2));
    EXPECT_TRUE(near(at(pixels, x, y), {0, full, 0}, 3)) << "upper viewport, its camera's green square";
    pixelOf(Vector3(1.5f, 5.0f, 0.0f), x, y, int(Side / 2), int(Side / 2));
    EXPECT_TRUE(near(at(pixels, x, y), {0, 0, 0}, 0)) << "beside the square the upper clear colour";
}

TEST_F(DeferredRenderingDisplay, SecondCameraOfAViewportDrawsOverTheFirst)
{
    // Layer 0 sees a red square on the left in its scene, layer 1 a green one on the right in
    // another: the second keeps the first's image where it draws nothing.
    newStage();
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
    add(plane(2.0f, 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f)), Vector3(-2.0f, 8.0f, 0.0f));
    SharedPtr<Partition> overPartition(new Partition());
    SharedPtr<Scene> over(new Scene(overPartition.get()));
    SharedPtr<Camera> overCamera(new Camera(FieldOfView, 1.0f, 1.0f, 100.0f));
    over->add(overCamera.get());
    SharedPtr<DirectionalLight> overLight(new DirectionalLight());
    overLight->setRotation(Quaternion(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)));
    over->add(overLight.get());
    add(plane(2.0f, 2.0f, Color(0.0f, 1.0f, 0.0f, 1.0f)), Vector3(2.0f, 8.0f, 0.0f), over.get());
    viewport->addCamera(1, overCamera);

    std::vector<uint8_t> pixels = drawFrames();
    EXPECT_TRUE(near(at(pixels, Vector3(-2.0f, 8.0f, 0.0f)), {255, 0, 0}, 3));
    EXPECT_TRUE(near(at(pixels, Vector3(2.0f, 8.0f, 0.0f)), {0, 255, 0}, 3));
    EXPECT_TRUE(near(at(pixels, Vector3(0.0f, 8.0f, 2.5f)), {0, 0, 0}, 0));
    renderer->waitRender();
    viewport->removeCamera(overCamera.get());
    over->clear();
}

TEST_F(DeferredRenderingDisplay, DebugLinesOfABoundingVolumeAppear)
{
    struct Case
    {
        const char* name;
        bool boundingVolumes;
    };
    for (const Case& c : {Case{"switch off: nothing", false}, Case{"switch on: the sphere's lines", true}}) {
        SCOPED_TRACE(c.name);
        Camera& view = newStage();
        SharedPtr<DebugInfo> debug(new DebugInfo());
        debug->set_boundingvolumes(c.boundingVolumes);
        view.set_debugInfoRef(debug);
        add(painted(createCubeModel(), Color(1.0f, 1.0f, 1.0f, 1.0f)), Vector3(0.0f, 6.0f, 0.0f));

        std::vector<uint8_t> pixels = drawFrames();
        int blue = 0;
        for (int y = 0; y < int(Side); ++y) {
            for (int x = 0; x < int(Side); ++x) {
                Rgb pixel = at(pixels, x, y);
                if (pixel.b > 200 && pixel.r < 40 && pixel.g < 40)
                    ++blue;
            }
        }
        if (c.boundingVolumes) {
            EXPECT_GT(blue, 20);
        } else {
            EXPECT_EQ(blue, 0);
        }
    }
}

TEST_F(DeferredRenderingDisplay, ShutsDownCleanlyAfterDrawing)
{
    newStage();
    addWall();
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f))->setShadowMap(TX_256, TX_256);
    drawFrames(2);
    // The window goes first, then the renderer it held: the fixture's log check covers both,
    // and the sanitizer build the memory.
    window->close();
    EXPECT_FALSE(window->isOpen());
    renderer->render();
    renderer->waitRender();
    window = nullptr;
    renderer = nullptr;
}

TEST_F(DeferredRenderingDisplay, DefaultMaterialsAreReadyWithTheContextAndFallbacksChosenByCollection)
{
    using Slot = DefaultMaterials::Slot;
    // The window opened in SetUp made the context: every configured slot got its program then,
    // the shadowed light materials too, which no surface ever hands to the cache.
    for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i) {
        auto slot = static_cast<Slot>(i);
        SCOPED_TRACE(DefaultMaterials::keyOf(slot));
        ASSERT_TRUE(renderer->getDefaults().get(slot));
        EXPECT_TRUE(renderer->getDefaults().get(slot)->isReady());
    }

    newStage();
    SharedPtr<Model> bare = createCubeModel();
    bare->surfaces[0]->material = nullptr;
    SharedPtr<Material> unprogrammed(new Material(MT_OPAQUE));
    SharedPtr<Model> plain = createCubeModel();
    plain->surfaces[0]->material = unprogrammed;
    add(bare, Vector3(-1.0f, 5.0f, 0.0f));
    add(plain, Vector3(1.0f, 5.0f, 0.0f));
    // Collection alone, on this thread, with no render job to do it.
    {
        auto state = std::make_unique<DrawingState>();
        renderer->collect(*state);
        ASSERT_EQ(state->windows.count(), 1u);
    }
    const SharedPtr<Material>& opaque = renderer->getDefaults().get(Slot::DeferredOpaqueMat);
    ASSERT_TRUE(bare->surfaces[0]->material);
    EXPECT_NE(bare->surfaces[0]->material.get(), opaque.get()) << "a surface without material takes a copy";
    EXPECT_EQ(bare->surfaces[0]->material->shaderSet.get(), opaque->shaderSet.get()) << "with the default's program";
    EXPECT_EQ(unprogrammed->shaderSet.get(), opaque->shaderSet.get()) << "a material takes its program";
}

TEST_F(DeferredRenderingDisplay, EveryWindowShowsItsOwnViewports)
{
    Camera& first = newStage();
    SharedPtr<Window> second(renderer->createWindow(Side, Side, false));
    second->open();
    SharedPtr<Viewport> secondViewport(new Viewport(0, 0, Side, Side));
    second->addViewport(secondViewport);
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f))->setShadowMap(TX_256, TX_256);
    add(plane(2.0f, 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f)), Vector3(0.0f, 5.0f, 0.0f));
    add(plane(2.0f, 2.0f, Color(0.0f, 1.0f, 0.0f, 1.0f)), Vector3(100.0f, 5.0f, 0.0f));
    SharedPtr<Camera> other(new Camera(FieldOfView, 1.0f, 1.0f, 100.0f));
    other->setPosition(100.0f, 0.0f, 0.0f);
    scene->add(other.get());
    objects.push_back(other);
    secondViewport->addCamera(0, other);
    EXPECT_EQ(viewport->getCamera(0), &first);

    std::vector<uint8_t> firstPixels = drawFrames();
    std::vector<uint8_t> secondPixels = readFinal(*second);
    const int full = channel(Ambient + 1.0f);
    EXPECT_TRUE(near(at(firstPixels, Vector3(0.0f, 5.0f, 0.0f)), {full, 0, 0}, 3));
    EXPECT_TRUE(near(at(secondPixels, Vector3(0.0f, 5.0f, 0.0f)), {0, full, 0}, 3));
    secondViewport = nullptr;
    second = nullptr;
}

TEST_F(DeferredRenderingDisplay, MeshReleasedAfterCollectionStillDrawsInEveryWindowOfTheFrame)
{
    newStage();
    SharedPtr<Window> second(renderer->createWindow(Side, Side, false));
    second->open();
    SharedPtr<Viewport> secondViewport(new Viewport(0, 0, Side, Side));
    second->addViewport(secondViewport);
    secondViewport->addCamera(0, camera);
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
    SharedPtr<Model> square = plane(2.0f, 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
    Object& object = add(square, Vector3(0.0f, 5.0f, 0.0f));
    drawFrames();

    // The frame holds the square's GPU mesh; then the game lets go of the mesh before the render
    // job draws that frame, which posts its release to the render thread.
    auto state = std::make_unique<DrawingState>();
    renderer->collect(*state);
    ASSERT_EQ(state->windows.count(), 2u);
    object.set_model(nullptr);
    square = nullptr;
    renderer->renderJob(*state);

    const int full = channel(Ambient + 1.0f);
    for (Window* shown : {window.get(), second.get()}) {
        SCOPED_TRACE(shown == window.get() ? "first window" : "second window");
        EXPECT_TRUE(near(at(readFinal(*shown), Vector3(0.0f, 5.0f, 0.0f)), {full, 0, 0}, 3));
    }
    state = nullptr;
    secondViewport = nullptr;
    second = nullptr;
}

TEST_F(DeferredRenderingDisplay, FrameDrawsWithTheDefaultMaterialsItWasCollectedWith)
{
    using Slot = DefaultMaterials::Slot;
    newStage();
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
    add(plane(2.0f, 2.0f, Color(1.0f, 0.0f, 0.0f, 1.0f)), Vector3(0.0f, 5.0f, 0.0f));
    drawFrames();

    // The game empties every slot after collecting the frame and before the render job draws
    // it: the frame still lights with what it captured.
    auto state = std::make_unique<DrawingState>();
    renderer->collect(*state);
    std::vector<SharedPtr<Material>> saved;
    for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i) {
        saved.push_back(renderer->getDefaults().get(static_cast<Slot>(i)));
        renderer->getDefaults().set(static_cast<Slot>(i), SharedPtr<Material>());
    }
    renderer->renderJob(*state);
    EXPECT_TRUE(near(at(readFinal(*window), Vector3(0.0f, 5.0f, 0.0f)), {channel(Ambient + 1.0f), 0, 0}, 3));

    for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i)
        renderer->getDefaults().set(static_cast<Slot>(i), saved[i]);
    state = nullptr;
}

TEST_F(DeferredRenderingDisplay, TexturedSurfacesDrawWithTheirTextureInEveryPass)
{
    struct Case
    {
        const char* name;
        qMaterialType type;
        qDrawMode mode;
        uint8_t alpha;
        Rgb want;
    };
    // Green texels on a white material in front of the black clear colour, under a white light
    // along the view.
    const Case cases[] = {
        {"normal opaque, lit", MT_OPAQUE, DM_NORMAL, 255, {0, 255, 0}},
        {"normal transparent, solid texels", MT_TRANSPARENT, DM_NORMAL, 255, {0, 255, 0}},
        {"normal transparent, clear texels cut out", MT_TRANSPARENT, DM_NORMAL, 0, {0, 0, 0}},
        {"emissive opaque", MT_OPAQUE, DM_EMISSIVE, 255, {0, 255, 0}},
        {"emissive translucent, half covering", MT_TRANSLUCENT, DM_EMISSIVE, 128, {0, 128, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newStage();
        sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
        SharedPtr<Image> image = Image::create();
        image->bitmap = FreeImage_Allocate(2, 2, 32);
        BYTE* bits = FreeImage_GetBits(image->bitmap);
        for (int i = 0; i < 4; ++i) {
            bits[i * 4 + FI_RGBA_RED] = 0;
            bits[i * 4 + FI_RGBA_GREEN] = 255;
            bits[i * 4 + FI_RGBA_BLUE] = 0;
            bits[i * 4 + FI_RGBA_ALPHA] = c.alpha;
        }
        SharedPtr<Model> quad = plane(2.0f, 2.0f, Color(1.0f, 1.0f, 1.0f, 1.0f), c.type, c.mode);
        quad->surfaces[0]->material->textures.add(
            TextureInfo{Transform(), SharedPtr<Texture>(new Texture("green", image, 0, 0, 0, 0))});
        add(quad, Vector3(0.0f, 5.0f, 0.0f));

        std::vector<uint8_t> pixels = drawFrames();
        EXPECT_TRUE(near(at(pixels, Vector3(0.0f, 5.0f, 0.0f)), c.want, 3));
    }
}

/// One bone that moves its vertices two units right.
ObjectSkeleton* makeShiftingSkeleton(const Array<qBindPose>& poses, Object* /*owner*/)
{
    auto* skeleton = new TestSkeleton(poses.count());
    skeleton->matrices[0] = Transform(Quaternion(), Vector3(2.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f)).getMatrix();
    return skeleton;
}

/// A 1 x 1 square of the colour facing the camera, every vertex wholly on bone 0.
SharedPtr<Model> skinnedSquare(const Color& colour)
{
    SharedPtr<Mesh> mesh(new Mesh);
    for (Vector3 corner : {Vector3(-0.5f, 0.0f, -0.5f), Vector3(0.5f, 0.0f, -0.5f), Vector3(0.5f, 0.0f, 0.5f),
                           Vector3(-0.5f, 0.0f, 0.5f)}) {
        mesh->positions.add(corner);
        mesh->normals.add(Vector3(0.0f, -1.0f, 0.0f));
        mesh->boneWeights.add(Vector4(1.0f, 0.0f, 0.0f, 0.0f));
        for (int i = 0; i < 4; ++i)
            mesh->boneIndices.add(0u);
    }
    for (uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        mesh->indices.add(index);
    SharedPtr<Model> model(new Model(String("skinned")));
    model->surfaces.add(makeSurface(mesh, makeMaterial(qMT_SKIN, DM_NORMAL)));
    model->surfaces[0]->material->color = colour;
    model->bindPoses.add(qBindPose());
    return model;
}

TEST_F(DeferredRenderingDisplay, SkinnedSurfaceDrawsWhereItsBonesMoveIt)
{
    setSkeletonMaker(&makeShiftingSkeleton);
    newStage();
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
    add(skinnedSquare(Color(1.0f, 0.0f, 0.0f, 1.0f)), Vector3(0.0f, 5.0f, 0.0f));

    std::vector<uint8_t> pixels = drawFrames();
    setSkeletonMaker(nullptr);
    EXPECT_TRUE(near(at(pixels, Vector3(2.0f, 5.0f, 0.0f)), {255, 0, 0}, 3)) << "moved by its bone";
    EXPECT_TRUE(near(at(pixels, Vector3(0.0f, 5.0f, 0.0f)), {0, 0, 0}, 0)) << "not in its bind pose";
}

TEST_F(DeferredRenderingDisplay, BatchedDrawsShowWhatSingleDrawsShow)
{
    setSkeletonMaker(&makeShiftingSkeleton);
    newStage();
    addWall();
    sun(Vector3(0.3f, 1.0f, -0.6f), Color(0.9f, 0.9f, 0.8f, 1.0f))->setShadowMap(TX_256, TX_256);
    SharedPtr<PointLight> lamp(new PointLight(8.0f));
    lamp->setPosition(-2.0f, 5.0f, 2.0f);
    lamp->set_color(Color(0.3f, 0.3f, 0.9f, 1.0f));
    scene->add(lamp.get());
    objects.push_back(lamp);

    // Two shared materials over cubes and spheres, cubes with equal materials of their own, a
    // translucent kind and a skinned square, on a 10 x 10 x 10 grid of turned objects; in front,
    // three squares of one skinned model at one place, each in a pose of its own.
    SharedPtr<Material> warm(new Material(MT_OPAQUE));
    warm->color = Color(0.9f, 0.4f, 0.2f, 1.0f);
    SharedPtr<Material> cool(new Material(MT_OPAQUE));
    cool->color = Color(0.2f, 0.8f, 0.6f, 1.0f);
    auto with = [](SharedPtr<Model> model, const SharedPtr<Material>& material) {
        model->surfaces[0]->material = material;
        return model;
    };
    const SharedPtr<Model> kinds[] = {with(createCubeModel(), warm), with(createSphereModel(1), cool),
                                      with(createCubeModel(), cool), with(createSphereModel(1), warm)};
    const SharedPtr<Model> glass = painted(createCubeModel(), Color(0.2f, 0.4f, 1.0f, 0.5f), MT_TRANSLUCENT,
                                           DM_EMISSIVE);
    for (int i = 0; i < 999; ++i) {
        const Vector3 position(-3.6f + 0.8f * float(i % 10), 6.0f + 0.8f * float(i / 100),
                               -3.6f + 0.8f * float(i / 10 % 10));
        SharedPtr<Model> model = i % 10 == 3  ? glass
                                 : i % 7 == 0 ? painted(createCubeModel(), warm->color)
                                              : kinds[i % 4];
        Object& object = add(model, position);
        object.setRotation(Vector3(1.0f, 1.0f, 0.5f), 0.37f * float(i));
        object.setScale(0.3f + 0.05f * float(i % 3));
    }
    add(skinnedSquare(Color(1.0f, 1.0f, 0.0f, 1.0f)), Vector3(-2.0f, 4.0f, -1.0f));
    const SharedPtr<Model> shared = skinnedSquare(Color(1.0f, 1.0f, 0.0f, 1.0f));
    const Vector3 place(0.0f, 4.0f, 1.2f);
    const Vector3 poses[] = {Vector3(-1.5f, 0.0f, 0.0f), Vector3(1.5f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.1f)};
    for (const Vector3& shift : poses) {
        auto* skeleton = static_cast<TestSkeleton*>(add(shared, place).get_skeleton());
        ASSERT_NE(skeleton, nullptr);
        skeleton->matrices[0] = Transform(Quaternion(), shift, Vector3(1.0f, 1.0f, 1.0f)).getMatrix();
    }

    const std::vector<uint8_t> batched = drawFrames();
    renderer->waitRender();
    DeferredLightingDeviceAccess::device(*renderer).batching = false;
    const std::vector<uint8_t> single = drawFrames();
    setSkeletonMaker(nullptr);

    // The objects fill most of the frame; the same pixels show in both.
    int covered = 0;
    int differing = 0;
    for (int y = 0; y < int(Side); ++y) {
        for (int x = 0; x < int(Side); ++x) {
            const Rgb got = at(batched, x, y);
            covered += got.r != got.g || got.g != got.b ? 1 : 0;
            if (!near(got, at(single, x, y), 2)) {
                ++differing;
                ADD_FAILURE() << "at (" << x << ", " << y << ") " << near(got, at(single, x, y), 2).message();
            }
            if (differing > 10)
                return;
        }
    }
    EXPECT_GT(covered, int(Side * Side) / 2);
    const Rgb yellow = at(batched, Vector3(0.0f, 4.0f, -1.0f));
    EXPECT_TRUE(yellow.r > 150 && yellow.g > 150 && yellow.b < 30) << "the skinned square, moved by its bone";
    for (const Vector3& shift : poses) {
        const Rgb posed = at(batched, place + shift);
        EXPECT_TRUE(posed.r > 150 && posed.g > 150 && posed.b < 30) << "a shared square in its own pose";
    }
    const Rgb unposed = at(batched, place);
    EXPECT_FALSE(unposed.r > 150 && unposed.g > 150 && unposed.b < 30) << "no shared square in its bind pose";
}

using DeferredRenderingDisplayConcurrency = DeferredRenderingDisplay;

TEST_F(DeferredRenderingDisplayConcurrency, NewSurfacesEveryFrameWhileThePreviousFrameDraws)
{
    newStage();
    addWall();
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(0.5f, 0.5f, 0.5f, 1.0f))->setShadowMap(TX_256, TX_256);
    SharedPtr<PointLight> light(new PointLight(6.0f));
    light->setPosition(0.0f, 6.0f, 0.0f);
    scene->add(light.get());
    objects.push_back(light);

    // Each frame brings surfaces that need a fallback and GPU objects, some sharing one
    // material, collected while the render job draws the frame before.
    SharedPtr<Material> shared(new Material(MT_OPAQUE));
    shared->color = Color(0.0f, 0.0f, 1.0f, 1.0f);
    std::vector<SharedPtr<Model>> models;
    for (int frame = 0; frame < 12; ++frame) {
        float x = -4.0f + float(frame % 6) * 1.5f;
        float z = frame < 6 ? 1.5f : -1.5f;
        SharedPtr<Model> model = createCubeModel();
        if (frame % 3 == 0)
            model->surfaces[0]->material = nullptr;
        else if (frame % 3 == 1)
            model->surfaces[0]->material = shared;
        else
            painted(model, Color(1.0f, 0.0f, 0.0f, 0.5f), MT_TRANSLUCENT, DM_EMISSIVE);
        add(model, Vector3(x, 8.0f, z));
        models.push_back(model);
        renderer->render();
    }
    std::vector<uint8_t> pixels = drawFrames(2);
    EXPECT_TRUE(shared->isReady());
    for (size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        ASSERT_TRUE(models[i]->surfaces[0]->material);
        EXPECT_TRUE(models[i]->surfaces[0]->material->isReady());
    }
    // The last cube, emissive red over the lit wall.
    EXPECT_GT(at(pixels, Vector3(3.5f, 8.0f, -1.5f)).r, 150);
}

TEST_F(DeferredRenderingDisplayConcurrency, MaterialsChangeWhileTheRenderJobFinishesTheirSurfaces)
{
    newStage();
    sun(Vector3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Each frame brings a cube whose mesh has no GPU object yet, so the render job finishes its
    // surface; meanwhile the game, on its next frame, changes what that surface draws with: the
    // material's colour and mode (which drops its program), or the material itself.
    std::vector<SharedPtr<Model>> models;
    for (int frame = 0; frame < 12; ++frame) {
        float x = -4.0f + float(frame % 6) * 1.5f;
        float z = frame < 6 ? 1.5f : -1.5f;
        SharedPtr<Model> model = painted(createCubeModel(), Color(1.0f, 0.0f, 0.0f, 1.0f));
        add(model, Vector3(x, 8.0f, z));
        models.push_back(model);
        renderer->render();
        Surface& surface = *model->surfaces[0];
        if (frame % 2 == 0) {
            surface.material->color = Color(0.0f, 1.0f, 0.0f, 1.0f);
            surface.material->set_mode(DM_NORMAL);
        } else {
            SharedPtr<Material> green(new Material(MT_OPAQUE));
            green->color = Color(0.0f, 1.0f, 0.0f, 1.0f);
            surface.material = green;
        }
    }
    std::vector<uint8_t> pixels = drawFrames(2);
    for (size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        EXPECT_TRUE(models[i]->surfaces[0]->material->isReady());
    }
    const int full = channel(Ambient + 1.0f);
    EXPECT_TRUE(near(at(pixels, Vector3(3.5f, 8.0f, -1.5f)), {0, full, 0}, 3)) << "the last cube, as changed";
}
