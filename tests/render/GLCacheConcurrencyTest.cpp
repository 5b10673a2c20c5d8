#include "app/ThreadDispatcher.h"
#include "render/gl/GLCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

std::atomic<int> destroyed{0};

/// Stands in for a GL object: the cache's bookkeeping needs no context.
class CountedObject : public CachedGPUObject
{
public:
    ~CountedObject() override { destroyed.fetch_add(1); }
};

TEST(GLCacheConcurrency, ReleasesFromManyThreadsMeetDrainsAndClears)
{
    constexpr int threads = 4;
    constexpr int perThread = 200;
    destroyed = 0;
    ThreadDispatcher dispatcher;
    auto cache = std::make_unique<GLCache>();
    // What the resources of the other threads hold.
    std::vector<std::unique_ptr<GPULink>> links;
    for (int i = 0; i < threads * perThread; ++i) {
        SharedPtr<CachedGPUObject> object(new CountedObject);
        links.push_back(std::make_unique<GPULink>());
        links.back()->set(object);
        cache->add(object, &dispatcher);
    }

    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                links[size_t(t * perThread + i)]->release();
            running.fetch_sub(1);
        });
    // The context's thread drains meanwhile, and once clears while releases are under way.
    bool cleared = false;
    while (running.load() != 0) {
        dispatcher.getQueue().runAll();
        if (!cleared && destroyed.load() > perThread) {
            cache->clear();
            cleared = true;
        }
    }
    for (std::thread& worker : workers)
        worker.join();
    dispatcher.getQueue().runAll();
    cache.reset();
    EXPECT_EQ(destroyed.load(), threads * perThread);
}

} // namespace
