#include "resources/GPUObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_set>
#include <vector>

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

TEST(GPULinkConcurrency, LockFreeReadsSeeOnlyObjectsTheLinkHeld)
{
    // The render thread relinks to objects it keeps alive while another thread's objects die
    // and move the generation on; the game thread's plain reads must only ever return one of
    // the linked objects (or none before the first), and the last one once both are done.
    constexpr int links = 5000;
    std::vector<SharedPtr<GPUObject>> linked;
    std::unordered_set<const GPUObject*> addresses{nullptr};
    for (int i = 0; i < links; ++i) {
        linked.emplace_back(new PlainObject);
        addresses.insert(linked.back().get());
    }
    GPULink link;
    std::atomic<int> running{2};
    std::thread render([&] {
        for (const SharedPtr<GPUObject>& object : linked)
            link.set(object);
        --running;
    });
    std::thread deaths([&] {
        for (int i = 0; i < links; ++i)
            SharedPtr<GPUObject> dying(new PlainObject);
        --running;
    });
    int strays = 0;
    while (running.load() != 0)
        strays += addresses.count(link.get()) ? 0 : 1;
    render.join();
    deaths.join();
    EXPECT_EQ(strays, 0);
    EXPECT_EQ(link.get(), linked.back().get());
}

} // namespace
