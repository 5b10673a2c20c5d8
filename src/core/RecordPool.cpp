#include "core/RecordPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(QALDER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace qalder {

namespace {

constexpr size_t Granule = 16;
constexpr size_t ClassCount = RecordPoolMaxSize / Granule;
constexpr uint32_t BatchSize = 32;
/// Bytes kept per class beyond the thread caches. Like any pool, this keeps the deepest a queue
/// has been: a burst that outgrows it is paid again in fresh memory the next time.
constexpr size_t MaxSharedBytes = size_t(64) << 20;

// Free records are held by pointer arrays, never linked through themselves: taking a record
// must not read it, or every push would wait for a line the consumer wrote last.

/// A batch of free records in the shared lists; the holders themselves are recycled too.
struct Batch
{
    Batch* next = nullptr;
    uint32_t count = 0;
    void* records[BatchSize];
};

/// Full batches any thread may take, and empty holders; guarded by the mutex.
struct SharedBatches
{
    std::mutex mutex;
    Batch* full = nullptr;
    Batch* empty = nullptr;
    uint32_t fullCount = 0;
};
constinit SharedBatches sharedBatches[ClassCount];

/// One thread's free records per class: up to two batches, so a thread that alternates around
/// a batch boundary does not lock.
struct ThreadCache
{
    void* records[ClassCount][2 * BatchSize];
    uint32_t count[ClassCount];
    bool registered;
    bool closed;
};
// Trivially destructible, so it stays usable while the thread's other destructors run.
constinit thread_local ThreadCache threadCacheStorage{};

size_t classSize(size_t index)
{
    return (index + 1) * Granule;
}

// Cached records are poisoned whole: a job or node used after it was given back still shows
// up under ASan.
void poison([[maybe_unused]] void* record, [[maybe_unused]] size_t size)
{
#if defined(QALDER_ASAN)
    ASAN_POISON_MEMORY_REGION(record, size);
#endif
}

void unpoison([[maybe_unused]] void* record, [[maybe_unused]] size_t size)
{
#if defined(QALDER_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(record, size);
#endif
}

void freeRecords(void** records, uint32_t count, size_t size)
{
    for (uint32_t i = 0; i < count; ++i) {
        unpoison(records[i], size);
        std::free(records[i]);
    }
}

/// Moves `count` records into the shared list, or frees them when the list is full.
void giveRecords(size_t index, void** records, uint32_t count)
{
    SharedBatches& shared = sharedBatches[index];
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (shared.fullCount >= MaxSharedBytes / (classSize(index) * BatchSize)) {
        lock.unlock();
        freeRecords(records, count, classSize(index));
        return;
    }
    Batch* batch = shared.empty;
    if (batch) {
        shared.empty = batch->next;
    } else {
        lock.unlock();
        batch = new (std::nothrow) Batch;
        if (batch == nullptr) {
            freeRecords(records, count, classSize(index));
            return;
        }
        lock.lock();
    }
    std::memcpy(batch->records, records, count * sizeof(void*));
    batch->count = count;
    batch->next = shared.full;
    shared.full = batch;
    ++shared.fullCount;
}

/// Fills the cache's records of a class from a shared batch; the count taken, 0 when none.
uint32_t takeRecords(size_t index, void** records)
{
    SharedBatches& shared = sharedBatches[index];
    std::lock_guard<std::mutex> lock(shared.mutex);
    Batch* batch = shared.full;
    if (batch == nullptr)
        return 0;
    shared.full = batch->next;
    --shared.fullCount;
    uint32_t count = batch->count;
    std::memcpy(records, batch->records, count * sizeof(void*));
    batch->next = shared.empty;
    shared.empty = batch;
    return count;
}

/// Gives the thread's records back when it ends; later calls on the thread bypass the cache.
struct ThreadCacheCloser
{
    ~ThreadCacheCloser()
    {
        ThreadCache& cache = threadCacheStorage;
        cache.closed = true;
        for (size_t index = 0; index < ClassCount; ++index) {
            for (uint32_t given = 0; given < cache.count[index]; given += BatchSize) {
                uint32_t count = cache.count[index] - given;
                giveRecords(index, cache.records[index] + given, count < BatchSize ? count : BatchSize);
            }
            cache.count[index] = 0;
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
    if (size == 0 || size > RecordPoolMaxSize)
        return std::malloc(size == 0 ? 1 : size);
    const size_t index = (size - 1) / Granule;
    ThreadCache& cache = threadCache();
    if (cache.closed)
        return std::malloc(classSize(index));
    uint32_t& count = cache.count[index];
    if (count == 0)
        count = takeRecords(index, cache.records[index]);
    if (count == 0)
        return std::malloc(classSize(index));
    void* record = cache.records[index][--count];
    unpoison(record, classSize(index));
    return record;
}

void recordFree(void* record, size_t size)
{
    if (record == nullptr)
        return;
    if (size == 0 || size > RecordPoolMaxSize) {
        std::free(record);
        return;
    }
    const size_t index = (size - 1) / Granule;
    ThreadCache& cache = threadCache();
    if (cache.closed) {
        std::free(record);
        return;
    }
    uint32_t& count = cache.count[index];
    if (count == 2 * BatchSize) {
        // The older half goes; the records freed last stay, as they are likely still cached.
        giveRecords(index, cache.records[index], BatchSize);
        std::memmove(cache.records[index], cache.records[index] + BatchSize, BatchSize * sizeof(void*));
        count = BatchSize;
    }
    poison(record, classSize(index));
    cache.records[index][count++] = record;
}

} // namespace qalder
