#pragma once

#include "core/Array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qalder {

// Per-frame temporaries are bumped out of 2 MiB blocks, one block per thread at a time, and a
// whole frame's blocks go back to a free list in one step: nothing is freed element by element.
// The blocks are never returned to the system while the heap lives.

/// A block handed out under one frame: base is its start, position where its free space begins;
/// a position of base + BlockSize marks it full or in use by a thread.
struct ScratchBlockRecord
{
    uint8_t* position;
    uint8_t* base;
};

/// What one frame holds: its blocks, and the requests too large for a block.
struct ScratchUsedBuffer
{
    /// ScratchHeap::FreeEntry marks an entry a later frame may reuse.
    uint64_t frameId;
    Array<ScratchBlockRecord> blocks;
    /// Separate allocations (memAlloc bases), freed with the frame.
    Array<void*> large;
};
Q_BITWISE_MOVABLE(ScratchUsedBuffer);

/// The per-frame scratch memory of every thread. One global (globalScratchHeap) lives from
/// before main to exit; tests make their own.
class ScratchHeap
{
public:
    using UsedBuffer = ScratchUsedBuffer;
    static constexpr size_t BlockSize = 0x200000;
    static constexpr uint64_t FreeEntry = ~uint64_t(0);

    ScratchHeap();
    /// Frees every block and large allocation; memory of unreleased frames goes with them.
    ~ScratchHeap();

    ScratchHeap(const ScratchHeap&) = delete;
    ScratchHeap& operator=(const ScratchHeap&) = delete;

    /// A new frame id: 0, 1, 2, ... across all threads.
    uint64_t nextFrameId() { return frameCounter_.fetch_add(1, std::memory_order_relaxed); }
    /// size bytes aligned to alignment (a power of two) in the calling thread's block for the
    /// frame; null when memory runs out. A request that cannot fit a block gets an allocation of
    /// its own, freed with the frame. Any thread; a released frame's id must not be used again.
    void* allocate(uint64_t frameId, size_t size, size_t alignment);
    /// Puts every block of the frame on the free list and frees its large allocations; an
    /// unknown id does nothing. Memory of the frame must not be used afterwards.
    void releaseFrame(uint64_t frameId);

    /// A thread's place in this heap, made on its first allocation and freed when it ends.
    struct ThreadRecord;

private:
    ThreadRecord* threadRecord();
    /// Under the mutex: the frame's entry, made (or reused) when absent and `make` is set.
    UsedBuffer* findEntry(uint64_t frameId, bool make);
    bool acquireBlock(uint64_t frameId, ThreadRecord* record);
    void handBack(ThreadRecord* record);
    void* allocateLarge(uint64_t frameId, size_t size, size_t alignment);

    // Tells this heap's thread records from those of a dead heap at the same address.
    uint64_t serial_;
    std::mutex mutex_;
    Array<uint8_t*> freeBlocks_;
    Array<UsedBuffer> usedBuffers_;
    std::atomic<uint64_t> frameCounter_{0};
};

/// The process's heap, built before main.
extern ScratchHeap globalScratchHeap;

/// A heap pointer and a frame id: allocates 16-byte aligned scratch memory for one frame and
/// releases the whole frame when destroyed.
class ScratchAllocator
{
public:
    /// A fresh frame of the heap.
    explicit ScratchAllocator(ScratchHeap* heap = &globalScratchHeap) : heap_(heap), frameId_(heap->nextFrameId()) {}
    ScratchAllocator(ScratchHeap* heap, uint64_t frameId) : heap_(heap), frameId_(frameId) {}
    ~ScratchAllocator() { heap_->releaseFrame(frameId_); }

    ScratchAllocator(const ScratchAllocator&) = delete;
    ScratchAllocator& operator=(const ScratchAllocator&) = delete;

    /// Null when memory runs out.
    void* allocate(size_t size) { return heap_->allocate(frameId_, size, 16); }
    ScratchHeap* getHeap() const { return heap_; }
    uint64_t getFrameId() const { return frameId_; }
    /// Releases the whole frame and goes on with a fresh one: nothing allocated before may be
    /// used afterwards.
    void renew()
    {
        heap_->releaseFrame(frameId_);
        frameId_ = heap_->nextFrameId();
    }

private:
    ScratchHeap* heap_;
    uint64_t frameId_;
};

} // namespace qalder
