#include "render/gl/GL4Device.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace qalder;

TEST(GL4Device, DrawingFromAThreadThatDoesNotOwnTheDeviceIsCaughtInSanitizerBuilds)
{
#if QALDER_ASSERTS
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No frame has begun: the thread that made the device owns it, and any other is refused
    // before it reaches GL.
    GL4Device device;
    struct Case
    {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"viewport", [&] { device.setViewport(0, 0, 1, 1); }},
        {"blend state", [&] { device.setAdditiveBlend(); }},
        {"draw", [&] { device.drawMesh(nullptr, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(std::thread(c.call).join(), "Assertion failed: isOwnerThread\\(\\)");
    }
#else
    GTEST_SKIP() << "asserts are on in the sanitizer builds only";
#endif
}
