// Game side of the renderer: the collectors of a frame's views, which the view records name by
// id so the render job never reaches game-side collection state.

#include "render/frontend/FrameViews.h"

#include "core/Error.h"
#include "render/frontend/FrameCleanup.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace qalder {

namespace {

using FrameKey = std::pair<const ScratchHeap*, uint64_t>;

// Views are made a few per camera and light, so one lock for all frames costs little.
std::mutex& tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<FrameKey, std::vector<Collector*>>& tables()
{
    static std::map<FrameKey, std::vector<Collector*>> frames;
    return frames;
}

void dropFrameViews(void* record)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    tables().erase(*static_cast<FrameKey*>(record));
}

} // namespace

uint32_t addFrameView(ScratchAllocator* allocator, Collector* collector)
{
    FrameKey key(allocator->getHeap(), allocator->getFrameId());
    bool first = false;
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        auto [table, made] = tables().try_emplace(key);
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
    std::lock_guard<std::mutex> lock(tableMutex());
    auto found = tables().find(FrameKey(allocator->getHeap(), allocator->getFrameId()));
    if (found == tables().end() || id >= found->second.size())
        reportError(1, "Array index out of range!");
    return *found->second[id];
}

} // namespace qalder
