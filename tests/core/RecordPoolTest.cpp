/*
 * Exercises recordAlloc and recordFree, an allocator whose callers pass the size back when
 * freeing. The first test checks 16-byte alignment and reuse of a freed record on the same thread.
 * The second checks sizes outside the cached range and a null free. The last has four producer
 * threads stamp records that the main thread validates and frees, so records are freed on a
 * different thread from the one that took them.
 */
#include "core/RecordPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

TEST(RecordPool, ReusesARecordGivenBackOnTheSameThread)
{
    // Sizes from 1 up to RecordPoolMaxSize are all expected to hand a freed record straight back
    // to the next request of that size.
    for (size_t size : {size_t(1), size_t(40), size_t(64), RecordPoolMaxSize}) {
        SCOPED_TRACE(size);
        void* first = recordAlloc(size);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        std::memset(first, 0xAB, size);
        recordFree(first, size);
        // A size in the same class takes the same record back.
        void* second = recordAlloc(size);
        EXPECT_EQ(second, first);
        recordFree(second, size);
    }
}

TEST(RecordPool, SizesBeyondTheCachesStillWork)
{
    // Zero and sizes above RecordPoolMaxSize bypass the caches; the memset shows the returned
    // memory is writable for the full size.
    for (size_t size : {size_t(0), RecordPoolMaxSize + 1, size_t(4096)}) {
        SCOPED_TRACE(size);
        void* record = recordAlloc(size);
        ASSERT_NE(record, nullptr);
        std::memset(record, 0xCD, size);
        recordFree(record, size);
    }
    recordFree(nullptr, 40);
}

// Records cross threads the way queue nodes and jobs do: taken on one, given back on another.
// A record handed out twice while in use would have its stamp overwritten.
TEST(RecordPoolConcurrency, RecordsTakenOnOneThreadAndFreedOnAnother)
{
    constexpr int producers = 4;
    constexpr int perProducer = 50000;
    struct StampedRecord
    {
        uint64_t producer;
        uint64_t sequence;
        uint64_t check;
    };
    std::mutex mutex;
    std::vector<StampedRecord*> inFlight;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                auto* stamp = static_cast<StampedRecord*>(recordAlloc(sizeof(StampedRecord)));
                ASSERT_NE(stamp, nullptr);
                *stamp = {uint64_t(p), uint64_t(i), uint64_t(p) * 1000003u + uint64_t(i)};
                std::lock_guard<std::mutex> lock(mutex);
                inFlight.push_back(stamp);
            }
            done.fetch_add(1);
        });
    }
    std::vector<int> next(producers, 0);
    int bad = 0;
    int freed = 0;
    std::vector<StampedRecord*> taken;
    for (;;) {
        // Reading done before the swap guarantees one more pass that collects everything pushed
        // before the last producer finished.
        bool finished = done.load() == producers;
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken.swap(inFlight);
        }
        for (StampedRecord* stamp : taken) {
            // Each producer pushes its records in sequence under the mutex, so they must also
            // arrive in order.
            if (stamp->producer >= producers || stamp->check != stamp->producer * 1000003u + stamp->sequence ||
                int(stamp->sequence) != next[stamp->producer])
                ++bad;
            else
                ++next[stamp->producer];
            recordFree(stamp, sizeof(StampedRecord));
            ++freed;
        }
        taken.clear();
        if (finished)
            break;
    }
    for (std::thread& thread : threads)
        thread.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (StampedRecord* stamp : inFlight) {
            recordFree(stamp, sizeof(StampedRecord));
            ++freed;
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(freed, producers * perProducer);
}

} // namespace
