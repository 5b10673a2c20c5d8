// Game side of the renderer: the collectors of a frame's views, which the view records name by
// id so the render job never reaches game-side collection state.

#include "render/frontend/FrameViews.h"

#include "core/Error.h"
#include "render/frontend/FrameCleanup.h"
#include "render/frontend/FrameRegistry.h"

#include <vector>

namespace qalder {

namespace {

// Views are made a few per camera and light, so one lock for all frames costs little.
FrameRegistry<std::vector<Collector*>>& tables()
{
    static FrameRegistry<std::vector<Collector*>> views;
    return views;
}

void dropFrameViews(void* record)
{
    std::lock_guard<std::mutex> lock(tables().mutex);
    tables().frames.erase(*static_cast<FrameKey*>(record));
}

} // namespace

uint32_t addFrameView(ScratchAllocator* allocator, Collector* collector)
{
    const FrameKey key = frameKeyOf(allocator);
    bool first = false;
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(tables().mutex);
        auto [table, made] = tables().frames.try_emplace(key);
        first = made;
        id = uint32_t(table->second.size());
        table->second.push_back(collector);
    }
    if (first) {
        auto* kept = static_cast<FrameKey*>(allocator->allocate(sizeof(FrameKey)));
        if (kept == nullptr)
            reportError(1, "ScratchHeap: Out of Memory!");
        *kept = key;
        addFrameRelease(allocator, dropFrameViews, kept);
    }
    return id;
}

Collector& frameView(ScratchAllocator* allocator, uint32_t id)
{
    std::lock_guard<std::mutex> lock(tables().mutex);
    auto found = tables().frames.find(frameKeyOf(allocator));
    if (found == tables().frames.end() || id >= found->second.size())
        reportError(1, "Array index out of range!");
    return *found->second[id];
}

} // namespace qalder
