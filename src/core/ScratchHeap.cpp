#include "core/ScratchHeap.h"

#include "core/Memory.h"

#include <new>

namespace qalder {

struct ScratchHeap::ThreadRecord
{
    uint8_t* base = nullptr;
    // Next free byte of base's block.
    uint8_t* position = nullptr;
    ScratchHeap* heap = nullptr;
    uint64_t serial = 0;
    uint64_t frameId = FreeEntry;
    ThreadRecord* next = nullptr;
};

namespace {

std::atomic<uint64_t> heapSerials{1};

// The calling thread's records, one per heap it has allocated from; freed when the thread ends.
// The block a record was using stays listed under its frame and returns with it.
struct ThreadRecords
{
    ScratchHeap::ThreadRecord* first = nullptr;

    ~ThreadRecords()
    {
        while (ScratchHeap::ThreadRecord* record = first) {
            first = record->next;
            record->~ThreadRecord();
            memFree(record);
        }
    }
};

// noipa: a job may allocate, wait, and allocate again on another thread; each call must find
// the records of the thread it runs on.
[[gnu::noipa]] ThreadRecords& threadRecords()
{
    thread_local ThreadRecords records;
    return records;
}

uint8_t* alignUp(uint8_t* pointer, size_t alignment)
{
    auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<uint8_t*>((address + alignment - 1) & ~uintptr_t(alignment - 1));
}

void clearKeepingStorage(Array<ScratchBlockRecord>& blocks, Array<void*>& large)
{
    while (!blocks.isEmpty())
        blocks.removeAt(blocks.count() - 1);
    while (!large.isEmpty())
        large.removeAt(large.count() - 1);
}

} // namespace

ScratchHeap::ScratchHeap() : serial_(heapSerials.fetch_add(1, std::memory_order_relaxed)) {}

ScratchHeap::~ScratchHeap()
{
    for (uint8_t* block : freeBlocks_)
        memFree(block);
    for (UsedBuffer& entry : usedBuffers_) {
        for (ScratchBlockRecord& block : entry.blocks)
            memFree(block.base);
        for (void* allocation : entry.large)
            memFree(allocation);
    }
}

ScratchHeap::ThreadRecord* ScratchHeap::threadRecord()
{
    ThreadRecords& records = threadRecords();
    ThreadRecord* previous = nullptr;
    for (ThreadRecord* record = records.first; record; previous = record, record = record->next) {
        if (record->heap != this || record->serial != serial_)
            continue;
        // Keep the heap in use in front: most threads use one heap.
        if (previous) {
            previous->next = record->next;
            record->next = records.first;
            records.first = record;
        }
        return record;
    }
    void* storage = memAlloc(sizeof(ThreadRecord));
    if (storage == nullptr)
        return nullptr;
    auto* record = ::new (storage) ThreadRecord;
    record->heap = this;
    record->serial = serial_;
    record->next = records.first;
    records.first = record;
    return record;
}

void* ScratchHeap::allocate(uint64_t frameId, size_t size, size_t alignment)
{
    if (frameId == FreeEntry)
        return nullptr;
    if (alignment == 0)
        alignment = 1;
    // Never fits a block: it gets its own allocation rather than taking block after block.
    if (size > BlockSize || alignment - 1 > BlockSize - size)
        return allocateLarge(frameId, size, alignment);

    ThreadRecord* record = threadRecord();
    if (record == nullptr)
        return nullptr;
    if (record->frameId != frameId) {
        handBack(record);
        record->frameId = frameId;
        record->base = nullptr;
        record->position = nullptr;
    }
    for (;;) {
        if (record->base) {
            uint8_t* start = alignUp(record->position, alignment);
            if (start <= record->base + BlockSize && size <= size_t(record->base + BlockSize - start)) {
                record->position = start + size;
                return start;
            }
        }
        // The rest of the current block is given up for this frame.
        if (!acquireBlock(frameId, record))
            return nullptr;
    }
}

void ScratchHeap::releaseFrame(uint64_t frameId)
{
    if (frameId == FreeEntry)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    UsedBuffer* entry = findEntry(frameId, false);
    if (entry == nullptr)
        return;
    for (ScratchBlockRecord& block : entry->blocks)
        freeBlocks_.add(block.base);
    for (void* allocation : entry->large)
        memFree(allocation);
    clearKeepingStorage(entry->blocks, entry->large);
    entry->frameId = FreeEntry;
}

ScratchHeap::UsedBuffer* ScratchHeap::findEntry(uint64_t frameId, bool make)
{
    UsedBuffer* freeEntry = nullptr;
    for (UsedBuffer& entry : usedBuffers_) {
        if (entry.frameId == frameId)
            return &entry;
        if (freeEntry == nullptr && entry.frameId == FreeEntry)
            freeEntry = &entry;
    }
    if (!make)
        return nullptr;
    if (freeEntry) {
        freeEntry->frameId = frameId;
        return freeEntry;
    }
    UsedBuffer fresh{frameId, {}, {}};
    UsedBuffer& entry = usedBuffers_[usedBuffers_.add(fresh)];
    entry.blocks.setCapacity(10);
    return &entry;
}

bool ScratchHeap::acquireBlock(uint64_t frameId, ThreadRecord* record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A tail another thread of this frame handed back comes first.
    if (UsedBuffer* entry = findEntry(frameId, false)) {
        for (ScratchBlockRecord& block : entry->blocks) {
            if (block.position < block.base + BlockSize) {
                record->base = block.base;
                record->position = block.position;
                block.position = block.base + BlockSize;
                return true;
            }
        }
    }
    uint8_t* base = nullptr;
    if (!freeBlocks_.isEmpty()) {
        uint32_t last = freeBlocks_.count() - 1;
        base = freeBlocks_[last];
        freeBlocks_.removeAt(last, true);
    } else {
        base = static_cast<uint8_t*>(memAlloc(BlockSize));
        if (base == nullptr)
            return false;
    }
    findEntry(frameId, true)->blocks.add(ScratchBlockRecord{base + BlockSize, base});
    record->base = base;
    record->position = base;
    return true;
}

void ScratchHeap::handBack(ThreadRecord* record)
{
    if (record->frameId == FreeEntry || record->base == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    UsedBuffer* entry = findEntry(record->frameId, false);
    if (entry == nullptr)
        return;
    // Another thread of the same frame may go on in the rest of the block.
    for (ScratchBlockRecord& block : entry->blocks) {
        if (block.base == record->base) {
            block.position = record->position;
            return;
        }
    }
}

void* ScratchHeap::allocateLarge(uint64_t frameId, size_t size, size_t alignment)
{
    // memAlloc already gives 16-byte alignment.
    size_t extra = alignment > 16 ? alignment - 1 : 0;
    if (size > SIZE_MAX - extra)
        return nullptr;
    void* allocation = memAlloc(size + extra);
    if (allocation == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    findEntry(frameId, true)->large.add(allocation);
    return alignUp(static_cast<uint8_t*>(allocation), alignment);
}

} // namespace qalder
