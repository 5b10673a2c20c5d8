// Game side of the renderer: the frame's owner runs these releases on the game thread; collection
// registers them from the game job and pool workers.

#include "render/frontend/FrameCleanup.h"

#include "core/Error.h"
#include "render/frontend/FrameRegistry.h"

namespace qalder {

namespace {

/// One registered release, in the frame's own scratch memory.
struct ReleaseNode
{
    FrameRelease release;
    void* record;
    ReleaseNode* next;
};

// Registrations are rare (pending records and windows), so one lock for all frames costs little.
FrameRegistry<ReleaseNode*>& registry()
{
    static FrameRegistry<ReleaseNode*> releases;
    return releases;
}

} // namespace

void addFrameRelease(ScratchAllocator* allocator, FrameRelease release, void* record)
{
    auto* node = static_cast<ReleaseNode*>(allocator->allocate(sizeof(ReleaseNode)));
    if (node == nullptr)
        reportError(1, "ScratchHeap: Out of Memory!");
    node->release = release;
    node->record = record;
    std::lock_guard<std::mutex> lock(registry().mutex);
    ReleaseNode*& head = registry().frames[frameKeyOf(allocator)];
    node->next = head;
    head = node;
}

void runFrameReleases(ScratchAllocator* allocator)
{
    ReleaseNode* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto found = registry().frames.find(frameKeyOf(allocator));
        if (found == registry().frames.end())
            return;
        node = found->second;
        registry().frames.erase(found);
    }
    // Outside the lock: a release may drop the last reference to a surface or a window, whose
    // destructors may register nothing here but take their own locks.
    for (; node; node = node->next)
        node->release(node->record);
}

} // namespace qalder
