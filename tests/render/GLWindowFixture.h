#pragma once

#include "TestTargets.h"

#include "tests/support/SdlVideo.h"

#include "app/Viewport.h"
#include "app/Window.h"
#include "app/WindowManager.h"
#include "render/gl/GL4Device.h"
#include "render/gl/GL4Window.h"
#include "render/gl/GLDeferredTargets.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qalder {

/// SDL video, a GL device whose windows get TestTargets, and helpers that do for a window what
/// the render job does for its viewports' clears.
class GLWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // llvmpipe's rasteriser threads synchronise through futexes that ThreadSanitizer cannot
        // see; drawing on the calling thread keeps its reports to our own threads.
        setenv("LP_NUM_THREADS", "0", 1);
        ASSERT_TRUE(test::initX11Video()) << SDL_GetError();
        setGLWindowTargetsMaker(&TestTargets::make);
        device_ = std::make_unique<GL4Device>();
        device_->onContextCreated = [this] { ++contextsCreated_; };
        TestTargets::freedWithoutContext = 0;
    }
    void TearDown() override
    {
        device_.reset();
        setGLWindowTargetsMaker(nullptr);
        EXPECT_EQ(TestTargets::live, 0) << "every window's targets are freed";
        EXPECT_EQ(TestTargets::freedWithoutContext, 0) << "targets are freed with the context current";
        // Runs what the windows posted to the main thread (grabs), as the engine's shutdown does.
        windowManager.pumpEvents(false);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    SharedPtr<Window> makeWindow(uint32_t width, uint32_t height, Renderer* renderer = nullptr)
    {
        SharedPtr<Window> window(new Window(width, height, false));
        device_->createWindowHandle(window.get(), renderer);
        return window;
    }
    static GL4Window& gl4(const SharedPtr<Window>& window) { return static_cast<GL4Window&>(*window->getHandle()); }
    static TestTargets* targets(const SharedPtr<Window>& window)
    {
        return static_cast<TestTargets*>(gl4(window).getTargets());
    }

    /// Clears the final target to the background, then each clearing viewport's rectangle to
    /// its colour, as the render job's passes do; the frame is open.
    void clearViewports(const SharedPtr<Window>& window, const Color& background)
    {
        GL4Window& handle = gl4(window);
        device_->bindLightTarget(handle);
        device_->setViewport(0, 0, int32_t(window->get_width()), int32_t(window->get_height()));
        device_->clearColor(background);
        for (const SharedPtr<Viewport>& viewport : window->getViewports()) {
            if (!viewport->isClearEnabled())
                continue;
            device_->setViewport(int32_t(viewport->x), int32_t(viewport->y), int32_t(viewport->width),
                                 int32_t(viewport->height));
            device_->clearColor(viewport->getClearColor());
        }
    }

    std::unique_ptr<GL4Device> device_;
    int contextsCreated_ = 0;
};

/// The RGBA bytes of pixel (x, y) of pixels read from a target width pixels wide.
inline std::vector<uint8_t> pixelAt(const std::vector<uint8_t>& pixels, unsigned width, unsigned x, unsigned y)
{
    size_t at = (size_t(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

} // namespace qalder
