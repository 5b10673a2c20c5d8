// Picks answered through the renderer's id pass: drawn by one frame's render job, delivered
// during the next frame's render.
#include "app/Viewport.h"
#include "app/Window.h"
#include "app/WindowManager.h"
#include "core/EngineConfig.h"
#include "loaders/ResourceLoaders.h"
#include "render/DeferredLightingDevice.h"
#include "resources/ResourcePool.h"
#include "scene/Camera.h"
#include "scene/Partition.h"
#include "scene/PrimitiveMeshes.h"
#include "scene/Scene.h"
#include "tests/render/FrameTestUtil.h"
#include "tests/support/DefaultMaterials.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SdlVideo.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qalder;
using namespace qalder::test;

namespace {

/// What one callback got.
struct Answer
{
    Object* object = nullptr;
    Vector3 position;
    Vector3 normal;
};

class PickingDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(initX11Video()) << SDL_GetError();
        createDefaultGeometry();
        setResourceLoaderInstaller(&registerResourceLoaders);
        for (const DefaultMaterialKey& key : defaultMaterialKeys)
            savedNames.push_back(engineConfig.*key.field);
        useDefaultMaterials(engineConfig);
        renderer = SharedPtr<DeferredLightingDevice>(new DeferredLightingDevice);
    }
    void TearDown() override
    {
        if (window)
            window->close();
        if (renderer)
            renderer->waitRender();
        window = nullptr;
        renderer = nullptr;
        for (SharedPtr<Scene>& scene : scenes)
            scene->clear();
        scenes.clear();
        releaseDefaultGeometry();
        for (size_t i = 0; i < savedNames.size(); ++i)
            engineConfig.*defaultMaterialKeys[i].field = savedNames[i];
        setResourceLoaderInstaller(nullptr);
        windowManager.pumpEvents(false);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    /// An open window of the renderer.
    void open(uint32_t width, uint32_t height)
    {
        window = SharedPtr<Window>(renderer->createWindow(width, height, false));
        window->open();
        ASSERT_TRUE(window->isOpen());
    }
    /// A new scene with a camera at the origin looking along +Y.
    SharedPtr<Camera> cameraInNewScene(float aspect)
    {
        scenes.push_back(SharedPtr<Scene>(new Scene(new Partition())));
        SharedPtr<Camera> camera(new Camera(60.0f, aspect, 1.0f, 100.0f));
        scenes.back()->add(camera.get());
        return camera;
    }
    /// A unit cube at the position in the newest scene; its material has no program of its own.
    SharedPtr<Object> cube(const Vector3& position)
    {
        SharedPtr<Object> made = makeObject({makeSurface(createCubeMesh(), makeMaterial(MT_OPAQUE, DM_NORMAL))});
        made->setPosition(position);
        scenes.back()->add(made.get());
        return made;
    }
    PickingFunction recordInto(std::vector<Answer>& answers)
    {
        return [&answers](const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) {
            answers.push_back(Answer{object.get(), position, normal});
        };
    }

    std::vector<String> savedNames;
    SharedPtr<DeferredLightingDevice> renderer;
    SharedPtr<Window> window;
    std::vector<SharedPtr<Scene>> scenes;
};

} // namespace

TEST_F(PickingDisplay, PickAnswersWithObjectPositionAndNormalOneFrameLater)
{
    open(64, 64);
    SharedPtr<Viewport> viewport(new Viewport(0, 0, 64, 64));
    window->addViewport(viewport);
    viewport->addCamera(0, cameraInNewScene(1.0f));
    SharedPtr<Object> target = cube(Vector3(0.0f, 5.0f, 0.0f));

    std::vector<Answer> hit, empty;
    window->pick(32, 32, recordInto(hit));
    window->pick(2, 2, recordInto(empty));
    LogCapture log;
    renderer->render();
    const bool answeredAtOnce = !hit.empty();
    renderer->render();
    const std::string logged = log.text();
    EXPECT_EQ(logged.find("ERROR"), std::string::npos) << logged;
    EXPECT_FALSE(answeredAtOnce) << "drawn by this frame's job, answered by the next render";

    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0].object, target.get());
    // The cube's face toward the camera lies at y = 4.5; the ray runs through a pixel's corner.
    EXPECT_NEAR(hit[0].position.x, 0.0f, 0.1f);
    EXPECT_NEAR(hit[0].position.y, 4.5f, 0.05f);
    EXPECT_NEAR(hit[0].position.z, 0.0f, 0.1f);
    EXPECT_EQ(hit[0].normal.y, 1.0f);

    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].object, nullptr);
    EXPECT_EQ(empty[0].position.length(), 0.0f);
    EXPECT_EQ(empty[0].normal.y, 1.0f);

    // Nothing stays behind: a frame without picks delivers nothing more.
    renderer->render();
    renderer->render();
    EXPECT_EQ(hit.size(), 1u);
}

TEST_F(PickingDisplay, PickInEitherOfTwoStackedViewportsHitsThatViewportsObject)
{
    open(64, 64);
    // OpenGL counts rows up from the bottom: lower holds the bottom half of the window.
    SharedPtr<Viewport> lower(new Viewport(0, 0, 64, 32));
    SharedPtr<Viewport> upper(new Viewport(0, 32, 64, 32));
    window->addViewport(lower);
    window->addViewport(upper);
    lower->addCamera(0, cameraInNewScene(2.0f));
    SharedPtr<Object> lowerCube = cube(Vector3(0.0f, 5.0f, 0.0f));
    upper->addCamera(0, cameraInNewScene(2.0f));
    SharedPtr<Object> upperCube = cube(Vector3(0.0f, 8.0f, 0.0f));

    struct Case
    {
        const char* name;
        uint32_t x, y;
        Object* object;
        float distance;
    };
    // Mouse rows count down from the top.
    const Case cases[] = {
        {"lower half", 32, 48, lowerCube.get(), 4.5f},
        {"upper half", 32, 16, upperCube.get(), 7.5f},
    };
    std::vector<Answer> answers[2];
    for (uint32_t i = 0; i < 2; ++i)
        window->pick(cases[i].x, cases[i].y, recordInto(answers[i]));
    renderer->render();
    renderer->render();
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(answers[i].size(), 1u);
        EXPECT_EQ(answers[i][0].object, cases[i].object);
        EXPECT_NEAR(answers[i][0].position.y, cases[i].distance, 0.05f);
    }
}

TEST_F(PickingDisplay, IdsLeftFromAnEarlierFrameAreNotReadAgain)
{
    open(64, 64);
    // The right viewport is drawn last, so its rectangle is the scissor the next frame finds.
    SharedPtr<Viewport> left(new Viewport(0, 0, 32, 64));
    SharedPtr<Viewport> right(new Viewport(32, 0, 32, 64));
    window->addViewport(left);
    window->addViewport(right);
    left->addCamera(0, cameraInNewScene(0.5f));
    SharedPtr<Object> target = cube(Vector3(0.0f, 5.0f, 0.0f));
    right->addCamera(0, cameraInNewScene(0.5f));

    std::vector<Answer> before;
    window->pick(16, 32, recordInto(before));
    renderer->render();
    renderer->render();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].object, target.get());

    // The cube moves up out of the first pixel; a second pick finds it where it went, so the
    // frame draws it and its id names it again.
    target->setPosition(Vector3(0.0f, 5.0f, 1.5f));
    std::vector<Answer> emptied, moved;
    window->pick(16, 32, recordInto(emptied));
    window->pick(16, 14, recordInto(moved));
    renderer->render();
    renderer->render();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].object, target.get());
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied[0].object, nullptr) << "the earlier frame's id is cleared away";
}

using PickingDisplayConcurrency = PickingDisplay;

TEST_F(PickingDisplayConcurrency, ObjectsTheGameDropsWhileTheirFrameIsDrawnAreStillAnswered)
{
    open(32, 32);
    SharedPtr<Viewport> viewport(new Viewport(0, 0, 32, 32));
    window->addViewport(viewport);
    viewport->addCamera(0, cameraInNewScene(1.0f));
    std::vector<Answer> answers;
    const size_t frames = 8;
    for (size_t frame = 0; frame < frames; ++frame) {
        SharedPtr<Object> target = cube(Vector3(0.0f, 5.0f, 0.0f));
        window->pick(16, 16, recordInto(answers));
        renderer->render();
        // The game lets go of the object at once, while the render job may be drawing it.
        scenes.back()->remove(target.get());
        target = nullptr;
    }
    renderer->render();
    ASSERT_EQ(answers.size(), frames);
    for (const Answer& answer : answers)
        EXPECT_NE(answer.object, nullptr) << "the frame holds what its picks draw";
}
