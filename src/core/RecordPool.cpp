#include "core/RecordPool.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

#if defined(QALDER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace qalder {

namespace {

// Classes of 16, 32, 64 and 128 bytes, each aligned to its size up to a cache line: a record
// never straddles two lines, and two records of 64 bytes or more never share one, so
// producers writing neighbouring nodes do not fight over a line.
constexpr size_t ClassCount = 4;
constexpr size_t LineSize = 64;
static_assert(RecordPoolMaxSize == size_t(16) << (ClassCount - 1));
constexpr uint32_t BatchSize = 64;
/// Bytes kept per class beyond the thread caches. Like any pool, this keeps the deepest a queue
/// has been: a burst that outgrows it is paid again in fresh pages the next time.
constexpr size_t MaxSharedBytes = size_t(64) << 20;

/// A cached record. Its first bytes link it into its batch, and a batch's first record links
/// the next batch in the shared list.
struct FreeRecord
{
    FreeRecord* next;
    FreeRecord* nextBatch;
};
static_assert(sizeof(FreeRecord) <= 16);

/// Full batches any thread may take; guarded by its mutex.
struct SharedBatches
{
    std::mutex mutex;
    FreeRecord* batches = nullptr;
    uint32_t count = 0;
};
constinit SharedBatches sharedBatches[ClassCount];

/// One thread's records per class: the active list it takes from and gives to, and one full
/// batch in reserve, so a thread that alternates around a batch boundary does not lock.
struct ThreadCache
{
    FreeRecord* active[ClassCount];
    uint32_t activeCount[ClassCount];
    FreeRecord* reserve[ClassCount];
    bool registered;
    bool closed;
};
// Trivially destructible, so it stays usable while the thread's other destructors run.
constinit thread_local ThreadCache threadCacheStorage{};

size_t classSize(size_t index)
{
    return size_t(16) << index;
}

size_t classOf(size_t size)
{
    size_t index = 0;
    while (classSize(index) < size)
        ++index;
    return index;
}

// Straight from aligned_alloc and back to free, whatever memAlloc does: records of all sizes
// go back through here.
void* allocateRecord(size_t index)
{
    size_t size = classSize(index);
    return std::aligned_alloc(size < LineSize ? size : LineSize, size);
}

// Cached records are poisoned past their links: a job or node used after it was given back
// still shows up under ASan. The links stay readable, or the leak checker, which ignores
// pointers in poisoned memory, would report every cached record.
void poisonBody([[maybe_unused]] void* record, [[maybe_unused]] size_t size)
{
#if defined(QALDER_ASAN)
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(record) + sizeof(FreeRecord), size - sizeof(FreeRecord));
#endif
}

void unpoison([[maybe_unused]] void* record, [[maybe_unused]] size_t size)
{
#if defined(QALDER_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(record, size);
#endif
}

void freeList(FreeRecord* record, size_t size)
{
    while (record) {
        FreeRecord* next = record->next;
        unpoison(record, size);
        std::free(record);
        record = next;
    }
}

/// A full batch to the shared list, or freed when the list is full.
void giveBatch(size_t index, FreeRecord* batch)
{
    SharedBatches& shared = sharedBatches[index];
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.count < MaxSharedBytes / (classSize(index) * BatchSize)) {
            batch->nextBatch = shared.batches;
            shared.batches = batch;
            ++shared.count;
            return;
        }
    }
    freeList(batch, classSize(index));
}

FreeRecord* takeBatch(size_t index)
{
    SharedBatches& shared = sharedBatches[index];
    std::lock_guard<std::mutex> lock(shared.mutex);
    FreeRecord* batch = shared.batches;
    if (batch == nullptr)
        return nullptr;
    shared.batches = batch->nextBatch;
    --shared.count;
    return batch;
}

/// Gives the thread's records back when it ends; later calls on the thread bypass the cache.
struct ThreadCacheCloser
{
    ~ThreadCacheCloser()
    {
        ThreadCache& cache = threadCacheStorage;
        cache.closed = true;
        for (size_t index = 0; index < ClassCount; ++index) {
            freeList(cache.active[index], classSize(index));
            if (cache.reserve[index])
                giveBatch(index, cache.reserve[index]);
            cache.active[index] = nullptr;
            cache.activeCount[index] = 0;
            cache.reserve[index] = nullptr;
        }
    }
};
thread_local ThreadCacheCloser threadCacheCloser;

// noipa: a job may wait and resume on another worker; each call must find the thread it is on.
[[gnu::noipa]] ThreadCache& threadCache()
{
    ThreadCache& cache = threadCacheStorage;
    if (!cache.registered) {
        cache.registered = true;
        // The first use of the closer registers its destructor for this thread.
        ThreadCacheCloser* volatile closer = &threadCacheCloser;
        static_cast<void>(closer);
    }
    return cache;
}

} // namespace

void* recordAlloc(size_t size)
{
    if (size > RecordPoolMaxSize)
        return std::malloc(size);
    const size_t index = classOf(size);
    ThreadCache& cache = threadCache();
    if (cache.closed)
        return allocateRecord(index);
    FreeRecord* record = cache.active[index];
    if (record == nullptr) {
        record = std::exchange(cache.reserve[index], nullptr);
        if (record == nullptr)
            record = takeBatch(index);
        if (record == nullptr)
            return allocateRecord(index);
        cache.activeCount[index] = BatchSize;
    }
    cache.active[index] = record->next;
    --cache.activeCount[index];
    unpoison(record, classSize(index));
    return record;
}

void recordFree(void* record, size_t size)
{
    if (record == nullptr)
        return;
    if (size > RecordPoolMaxSize) {
        std::free(record);
        return;
    }
    const size_t index = classOf(size);
    ThreadCache& cache = threadCache();
    if (cache.closed) {
        std::free(record);
        return;
    }
    if (cache.activeCount[index] == BatchSize) {
        if (FreeRecord* full = std::exchange(cache.reserve[index], cache.active[index]))
            giveBatch(index, full);
        cache.active[index] = nullptr;
        cache.activeCount[index] = 0;
    }
    auto* freed = static_cast<FreeRecord*>(record);
    freed->next = cache.active[index];
    poisonBody(freed, classSize(index));
    cache.active[index] = freed;
    ++cache.activeCount[index];
}

} // namespace qalder
