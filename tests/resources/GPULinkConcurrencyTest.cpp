#include "resources/GPUObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qalder;

namespace {

class PlainObject : public GPUObject
{
public:
    void releaseCacheElement() override {}
};

TEST(GPULinkConcurrency, TheRenderThreadRelinksWhileTheGameThreadAsks)
{
    // The render thread replaces a dead link with a new object while the game thread asks
    // whether the resource is ready: the old object's block goes with the old link.
    GPULink link;
    std::atomic<bool> done{false};
    std::thread render([&] {
        for (int i = 0; i < 20000; ++i) {
            SharedPtr<GPUObject> object(new PlainObject);
            link.set(object);
        }
        done = true;
    });
    unsigned alive = 0;
    while (!done.load())
        alive += link.isAlive() ? 1 : 0;
    render.join();
    EXPECT_FALSE(link.isAlive());
    (void)alive;
}

} // namespace
