// Game side of the renderer: the objects a frame's records were made from, which the records name
// by id so that no record carries a live scene pointer to the render job.

#pragma once

#include "core/ScratchHeap.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qalder {

class Object;

/// The objects of one frame's records, in the frame's scratch memory, in slices of SliceSize:
/// each thread appends only to a slice of its own, so collecting workers share no writes and take
/// no lock per object. An id packs the slice and the place in it; 0 names no object. Made on
/// first use and dropped with the frame's releases; holds no references.
class FrameObjects
{
public:
    static constexpr uint32_t SliceSize = 1024;

    /// The table of the allocator's current frame, made on first use. Any thread.
    static FrameObjects& of(ScratchAllocator* allocator);

    FrameObjects(const FrameObjects&) = delete;
    FrameObjects& operator=(const FrameObjects&) = delete;

    /// Lists the object in the calling thread's slice and returns its id; 0 for null. Any
    /// thread; fatal "Array index out of range!" once a frame has 2^32 - 1 entries.
    uint32_t add(Object* object);
    /// The object of the id; null for 0; fatal "Array index out of range!" for an id the table
    /// never gave. Any thread, once the add that gave the id happened before.
    Object* at(uint32_t id) const;

private:
    /// SliceSize entries, appended to by one thread.
    struct Slice
    {
        /// The id of entries[0].
        uint32_t firstId = 0;
        /// Written by the owning thread only; atomic so that at may check an id while that
        /// thread goes on appending.
        std::atomic<uint32_t> used{0};
        Object* entries[SliceSize];
    };

    FrameObjects(ScratchHeap* heap, uint64_t frameId, uint64_t serial);
    ~FrameObjects() = default;
    /// A new slice for the calling thread, listed in the directory.
    Slice* addSlice();
    static void drop(void* table);

    /// The frame the table and its slices live in.
    ScratchHeap* heap_;
    uint64_t frameId_;
    /// Unique among all tables: a thread's cached slice belongs to this table when its serial
    /// matches, so a slice of a dropped frame is never written.
    uint64_t serial_;
    /// Guards growing the directory. A grown directory is a new array: readers may hold an older
    /// one, which stays valid for the slices it lists until the frame goes.
    std::mutex mutex_;
    std::atomic<Slice**> directory_{nullptr};
    std::atomic<uint32_t> sliceCount_{0};
    uint32_t capacity_ = 0;
};

} // namespace qalder
