// Game side of the renderer: the objects a frame's records were made from, which the records name
// by id so that no record carries a live scene pointer to the render job.

#include "render/frontend/FrameObjects.h"

#include "core/Error.h"
#include "render/frontend/FrameCleanup.h"
#include "render/frontend/FrameRegistry.h"

#include <algorithm>
#include <new>

namespace qalder {

namespace {

std::atomic<uint64_t> tableSerials{1};

// Looked up once per collection and per light or camera record, never per object.
FrameRegistry<FrameObjects*>& objectTables()
{
    static FrameRegistry<FrameObjects*> tables;
    return tables;
}

void* frameMemory(ScratchHeap* heap, uint64_t frameId, size_t size)
{
    void* memory = heap->allocate(frameId, size, 16);
    if (memory == nullptr)
        reportError(1, "ScratchHeap: Out of Memory!");
    return memory;
}

/// The calling thread's slice of the table it last added to, by that table's serial.
struct CachedSlice
{
    uint64_t serial = 0;
    void* slice = nullptr;
};

thread_local CachedSlice cachedSlice;

} // namespace

FrameObjects::FrameObjects(ScratchHeap* heap, uint64_t frameId, uint64_t serial)
    : heap_(heap), frameId_(frameId), serial_(serial)
{
}

FrameObjects& FrameObjects::of(ScratchAllocator* allocator)
{
    const FrameKey key = frameKeyOf(allocator);
    std::lock_guard<std::mutex> lock(objectTables().mutex);
    auto found = objectTables().frames.find(key);
    if (found != objectTables().frames.end())
        return *found->second;
    auto* table = ::new (frameMemory(allocator->getHeap(), key.second, sizeof(FrameObjects)))
        FrameObjects(allocator->getHeap(), key.second, tableSerials.fetch_add(1, std::memory_order_relaxed));
    // Registered before the table is listed: a table without its release would outlive the frame.
    addFrameRelease(allocator, &FrameObjects::drop, table);
    objectTables().frames.emplace(key, table);
    return *table;
}

void FrameObjects::drop(void* record)
{
    auto* table = static_cast<FrameObjects*>(record);
    {
        std::lock_guard<std::mutex> lock(objectTables().mutex);
        objectTables().frames.erase(FrameKey(table->heap_, table->frameId_));
    }
    table->~FrameObjects();
}

// noinline: a job may add, wait, and add again on another thread; each call must find the slice
// of the thread it runs on, which an add inlined into its caller might not look up again.
[[gnu::noinline]] uint32_t FrameObjects::add(Object* object)
{
    if (object == nullptr)
        return 0;
    CachedSlice& cached = cachedSlice;
    auto* slice = cached.serial == serial_ ? static_cast<Slice*>(cached.slice) : nullptr;
    uint32_t used = slice != nullptr ? slice->used.load(std::memory_order_relaxed) : SliceSize;
    if (used == SliceSize) {
        slice = addSlice();
        used = 0;
        cached.serial = serial_;
        cached.slice = slice;
    }
    slice->entries[used] = object;
    slice->used.store(used + 1, std::memory_order_release);
    return slice->firstId + used;
}

FrameObjects::Slice* FrameObjects::addSlice()
{
    auto* slice = ::new (frameMemory(heap_, frameId_, sizeof(Slice))) Slice;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t count = sliceCount_.load(std::memory_order_relaxed);
    // Ids are 32 bits and 0 names nothing.
    if (uint64_t(count + 1) * SliceSize > UINT32_MAX)
        reportError(1, "Array index out of range!");
    Slice** directory = directory_.load(std::memory_order_relaxed);
    if (count == capacity_) {
        const uint32_t grown = std::max<uint32_t>(16, capacity_ * 2);
        auto** larger = static_cast<Slice**>(frameMemory(heap_, frameId_, sizeof(Slice*) * grown));
        std::copy(directory, directory + count, larger);
        directory = larger;
        capacity_ = grown;
        directory_.store(directory, std::memory_order_release);
    }
    slice->firstId = count * SliceSize + 1;
    directory[count] = slice;
    sliceCount_.store(count + 1, std::memory_order_release);
    return slice;
}

Object* FrameObjects::at(uint32_t id) const
{
    if (id == 0)
        return nullptr;
    const uint32_t slice = (id - 1) / SliceSize;
    const uint32_t index = (id - 1) % SliceSize;
    // The count first: a directory read after it lists at least that many slices.
    if (slice >= sliceCount_.load(std::memory_order_acquire))
        reportError(1, "Array index out of range!");
    const Slice* listed = directory_.load(std::memory_order_acquire)[slice];
    if (index >= listed->used.load(std::memory_order_acquire))
        reportError(1, "Array index out of range!");
    return listed->entries[index];
}

} // namespace qalder
