// Game side of the renderer: the frame's owner runs these releases on the game thread; collection
// registers them from the game job and pool workers.

#include "render/frontend/FrameCleanup.h"

#include "core/Error.h"

#include <map>
#include <mutex>
#include <utility>

namespace qalder {

namespace {

/// One registered release, in the frame's own scratch memory.
struct ReleaseNode
{
    FrameRelease release;
    void* record;
    ReleaseNode* next;
};

using FrameKey = std::pair<const ScratchHeap*, uint64_t>;

// Registrations are rare (pending records and windows), so one lock for all frames costs little.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<FrameKey, ReleaseNode*>& registry()
{
    static std::map<FrameKey, ReleaseNode*> frames;
    return frames;
}

} // namespace

void addFrameRelease(ScratchAllocator* allocator, FrameRelease release, void* record)
{
    auto* node = static_cast<ReleaseNode*>(allocator->allocate(sizeof(ReleaseNode)));
    if (node == nullptr)
        reportError(1, "ScratchHeap: Out of Memory!");
    node->release = release;
    node->record = record;
    std::lock_guard<std::mutex> lock(registryMutex());
    ReleaseNode*& head = registry()[FrameKey(allocator->getHeap(), allocator->getFrameId())];
    node->next = head;
    head = node;
}

void runFrameReleases(ScratchAllocator* allocator)
{
    ReleaseNode* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto found = registry().find(FrameKey(allocator->getHeap(), allocator->getFrameId()));
        if (found == registry().end())
            return;
        node = found->second;
        registry().erase(found);
    }
    // Outside the lock: a release may drop the last reference to a surface or a window, whose
    // destructors may register nothing here but take their own locks.
    for (; node; node = node->next)
        node->release(node->record);
}

} // namespace qalder
