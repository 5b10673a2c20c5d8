/*
 * Brings up a real X11 video, the default materials, default geometry and a deferred renderer with
 * one window and black-cleared viewport, and tears them down in reverse. Stdout is captured
 * between the two calls, and closeRendererWindow fails the test when the log holds "ERROR".
 */
#include "tests/support/RendererWindowTest.h"

#include "app/WindowManager.h"
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "scene/DefaultGeometry.h"
#include "tests/support/SdlVideo.h"

#include <SDL.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace qalder::test {

void RendererWindowTest::openRendererWindow(uint32_t width, uint32_t height)
{
    // Overwrites any value already set, before the renderer exists.
    setenv("LP_NUM_THREADS", "0", 1);
    // ASSERT_TRUE returns from this function on failure, leaving the log capture and all members
    // unset; waitRender and closeRendererWindow both cope with that.
    ASSERT_TRUE(initX11Video()) << SDL_GetError();
    // Starting after video initialisation, the capture covers everything logged from here until
    // closeRendererWindow.
    log_ = std::make_unique<LogCapture>();
    setResourceLoaderInstaller(&registerResourceLoaders);
    defaultMaterials_.emplace();
    createDefaultGeometry();
    renderer = SharedPtr<DeferredLightingDevice>(new DeferredLightingDevice);
    window = SharedPtr<Window>(renderer->createWindow(width, height, false));
    window->open();
    // On failure the viewport stays null and the window is still released by closeRendererWindow.
    ASSERT_TRUE(window->isOpen());
    viewport = SharedPtr<Viewport>(new Viewport(0, 0, width, height));
    viewport->enableClear(Color(0.0f, 0.0f, 0.0f, 1.0f));
    window->addViewport(viewport);
}

void RendererWindowTest::waitRender()
{
    if (renderer)
        renderer->waitRender();
}

void RendererWindowTest::closeRendererWindow()
{
    // Released in the reverse order of creation, before the geometry, materials and loader
    // installer they were made with.
    viewport = nullptr;
    window = nullptr;
    renderer = nullptr;
    releaseDefaultGeometry();
    defaultMaterials_.reset();
    setResourceLoaderInstaller(nullptr);
    // Window events still pending are pumped before SDL's video is shut down.
    windowManager.pumpEvents(false);
    // Not SDL_Quit: a shared GL test context made earlier in the run must outlive this fixture.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (log_) {
        // text() ends the capture, so a following capture can start; the check looks for "ERROR"
        // anywhere in the output.
        const std::string& text = log_->text();
        EXPECT_EQ(text.find("ERROR"), std::string::npos);
        // The capture took gtest's own failure lines too.
        if (HasFailure())
            std::cerr << text;
    }
}

} // namespace qalder::test
