// Whole frames of real scenes drawn by the deferred renderer into a real window, checked in the
// final target's pixels.
#include "app/Viewport.h"
#include "app/Window.h"
#include "app/WindowManager.h"
#include "core/EngineConfig.h"
#include "loaders/ResourceLoaders.h"
#include "render/DebugInfo.h"
#include "render/DeferredLightingDevice.h"
#include "render/gl/GL4Context.h"
#include "render/gl/GL4Window.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"
#include "scene/Camera.h"
#include "scene/DefaultGeometry.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PointLight.h"
#include "scene/PrimitiveModels.h"
#include "scene/Scene.h"
#include "tests/support/DefaultMaterials.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SdlVideo.h"

#include <GL/glew.h>
#include <SDL.h>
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
class DeferredRenderingDisplay : public ::testing::Test
{
public:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 1);
        ASSERT_TRUE(initX11Video()) << SDL_GetError();
        log_ = std::make_unique<LogCapture>();
        setResourceLoaderInstaller(&registerResourceLoaders);
        for (const DefaultMaterialKey& key : defaultMaterialKeys)
            savedNames_.push_back(engineConfig.*key.field);
        useDefaultMaterials(engineConfig);
        createDefaultGeometry();
        renderer = SharedPtr<DeferredLightingDevice>(new DeferredLightingDevice);
        window = SharedPtr<Window>(renderer->createWindow(Side, Side, false));
        window->open();
        ASSERT_TRUE(window->isOpen());
        viewport = SharedPtr<Viewport>(new Viewport(0, 0, Side, Side));
        viewport->enableClear(Color(0.0f, 0.0f, 0.0f, 1.0f));
        window->addViewport(viewport);
    }
    void TearDown() override
    {
        if (renderer)
            renderer->waitRender();
        clearStage();
        viewport = nullptr;
        window = nullptr;
        renderer = nullptr;
        releaseDefaultGeometry();
        for (size_t i = 0; i < savedNames_.size(); ++i)
            engineConfig.*defaultMaterialKeys[i].field = savedNames_[i];
        setResourceLoaderInstaller(nullptr);
        windowManager.pumpEvents(false);
        SDL_Quit();
        if (log_) {
            EXPECT_EQ(log_->text().find("ERROR"), std::string::npos) << log_->text();
        }
    }

    /// A new scene with a camera at the origin looking along +Y in layer 0 of the viewport.
    Camera& newStage(float aspect = 1.0f)
    {
        clearStage();
        partition = SharedPtr<Partition>(new Partition());
        scene = SharedPtr<Scene>(new Scene(partition.get()));
        camera = SharedPtr<Camera>(new Camera(FieldOfView, aspect, 1.0f, 100.0f));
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
        auto& handle = static_cast<GL4Window&>(*window->getHandle());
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

    SharedPtr<DeferredLightingDevice> renderer;
    SharedPtr<Window> window;
    SharedPtr<Viewport> viewport;
    SharedPtr<Partition> partition;
    SharedPtr<Scene> scene;
    SharedPtr<Camera> camera;
    std::vector<SharedPtr<Object>> objects;

private:
    std::unique_ptr<LogCapture> log_;
    std::vector<String> savedNames_;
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
