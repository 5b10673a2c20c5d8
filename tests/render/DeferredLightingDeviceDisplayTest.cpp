/*
 * These tests drive the deferred lighting device through its frame loop without any scene. They
 * check rendering with no windows, how the device's window list keeps windows until the script
 * releases them, and that destroying the device waits for a job still running in its render group.
 * Each test creates the default geometry first and releases it only after the renderer has been
 * dropped. DeferredLightingDeviceAccess reads the device's internal state and render group.
 */
#include "app/Window.h"
#include "core/ThreadPool.h"
#include "render/DeferredLightingDevice.h"
#include "scene/DefaultGeometry.h"
#include "tests/support/DeferredLightingDeviceAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

using namespace qalder;
using qalder::test::DeferredLightingDeviceAccess;

namespace {

class DeferredLightingDeviceDisplay : public ::testing::Test
{
protected:
    void SetUp() override { createDefaultGeometry(); }
    void TearDown() override
    {
        // The device is destroyed first, while the default geometry it may still use has not yet
        // been released.
        renderer = nullptr;
        releaseDefaultGeometry();
    }

    SharedPtr<DeferredLightingDevice> renderer{new DeferredLightingDevice};
};

TEST_F(DeferredLightingDeviceDisplay, RendersFramesWithoutWindows)
{
    for (int frame = 0; frame < 3; ++frame)
        renderer->render();
    renderer->waitRender();
    // After three frames the current state index is expected to be 1. Both states, 0 and 1, must
    // hold empty window lists.
    EXPECT_EQ(DeferredLightingDeviceAccess::current(*renderer), 1u);
    EXPECT_TRUE(DeferredLightingDeviceAccess::state(*renderer, 0).windows.isEmpty());
    EXPECT_TRUE(DeferredLightingDeviceAccess::state(*renderer, 1).windows.isEmpty());
}

TEST_F(DeferredLightingDeviceDisplay, UnopenedWindowsStayListedUntilReleased)
{
    SharedPtr<Window> kept(renderer->createWindow(64, 48, false));
    SharedPtr<Window> dropped(renderer->createWindow(32, 32, false));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->get_width(), 64u);
    EXPECT_EQ(DeferredLightingDeviceAccess::windows(*renderer).count(), 2u);

    renderer->render();
    EXPECT_EQ(DeferredLightingDeviceAccess::windows(*renderer).count(), 2u)
        << "a window never opened is skipped, not dropped";

    // The platform window holds the renderer; the Window itself is the script's.
    dropped = nullptr;
    // Only after another frame and a wait does the device's list drop the window the test
    // released.
    renderer->render();
    renderer->waitRender();
    ASSERT_EQ(DeferredLightingDeviceAccess::windows(*renderer).count(), 1u);
    EXPECT_EQ(DeferredLightingDeviceAccess::windows(*renderer)[0].get(), kept.get());
}

/// A job that stays in the render group until its gate opens, standing in for a long frame.
struct Gate
{
    // The opener thread fulfils this promise. The job blocks on the shared future, and passed
    // becomes true only once that wait has returned.
    std::promise<void> opening;
    std::shared_future<void> open = opening.get_future().share();
    std::atomic<bool> passed{false};
};

// The job function receives the Gate through userData and ignores its other arguments.
void waitAtGate(void* userData, uint64_t, void**, TaskGroup*)
{
    auto* gate = static_cast<Gate*>(userData);
    gate->open.wait();
    gate->passed.store(true);
}

TEST_F(DeferredLightingDeviceDisplay, DestructionWaitsForTheRunningJob)
{
    renderer->render();
    Gate gate;
    // One frame is rendered first, then the gate job joins the device's own render group.
    globalThreadPool.submit(&DeferredLightingDeviceAccess::renderGroup(*renderer), Job::create(&waitAtGate, &gate, 0));
    // Opened well after a destruction that did not wait would have returned.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.opening.set_value();
    });
    renderer = nullptr;
    // Destruction happens about 100 ms before the gate opens, so passed can already be true here
    // only if the destructor waited for the job.
    bool passedBefore = gate.passed.load();
    // The thread is joined before the Gate it captures goes out of scope.
    opener.join();
    EXPECT_TRUE(passedBefore) << "the renderer went while a job of its render group still ran";
}

} // namespace
