/*
 * Checks that chunkCount and forEachChunk agree on how a range is split over a four-thread pool.
 * For each case, atomic counters record how often each element is visited, and a mutex guards the
 * per-chunk call counts and the set of threads that ran the callback. Every element and every
 * chunk must be seen exactly once.
 */
#include "core/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace qalder;

TEST(ParallelChunksConcurrency, ChunksSplitTheRangeOnceEachAcrossTheWorkers)
{
    ThreadPool pool(4);
    struct Case
    {
        uint32_t count;
        uint32_t minChunk;
        uint32_t chunks;
    };
    // The expected chunk counts never exceed four, the pool's thread count: 1000 elements and even
    // 7 elements with a minimum of 1 give 4 chunks, and a minimum of zero still gives 4.
    const Case cases[] = {
        {0, 16, 1}, {15, 16, 1}, {40, 16, 2}, {1000, 16, 4}, {1001, 0, 4}, {7, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(chunkCount(pool, c.count, c.minChunk), c.chunks);
        std::vector<std::atomic<int>> visits(c.count);
        std::vector<int> chunkSeen(c.chunks, 0);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        forEachChunk(pool, c.count, c.minChunk, [&](uint32_t chunk, uint32_t first, uint32_t end) {
            for (uint32_t i = first; i < end; ++i)
                visits[i].fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            ++chunkSeen[chunk];
            threads.insert(std::this_thread::get_id());
        });
        for (uint32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[i].load(), 1) << i;
        for (uint32_t chunk = 0; chunk < c.chunks; ++chunk)
            EXPECT_EQ(chunkSeen[chunk], 1) << chunk;
        // A range that yields a single chunk is expected to run on the calling thread only.
        if (c.chunks == 1) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}
