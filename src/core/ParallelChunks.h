#pragma once

#include "core/TaskGroup.h"
#include "core/ThreadPool.h"

#include <algorithm>
#include <cstdint>

namespace qalder {

/// How many chunks forEachChunk splits count items into on the pool: at most one per worker,
/// none smaller than minChunk, at least one.
inline uint32_t chunkCount(const ThreadPool& pool, uint32_t count, uint32_t minChunk)
{
    const uint32_t byWork = count / std::max(minChunk, 1u);
    return std::max(1u, std::min(byWork, static_cast<uint32_t>(std::max(pool.getThreadCount(), 1))));
}

/// Where chunk starts of count items split into chunks; chunk == chunks gives count.
inline uint32_t chunkStart(uint32_t count, uint32_t chunks, uint32_t chunk)
{
    return uint32_t(uint64_t(count) * chunk / chunks);
}

/// Calls body(chunk, first, end) for chunkCount(pool, count, minChunk) contiguous ranges that
/// split [0, count) (see chunkStart), on the pool's workers (and the caller, when it is one), and returns when
/// every call has returned. A single chunk runs on the caller; so do chunks no job record
/// could be had for. body must not throw.
template <class Body> void forEachChunk(ThreadPool& pool, uint32_t count, uint32_t minChunk, const Body& body)
{
    const uint32_t chunks = chunkCount(pool, count, minChunk);
    if (chunks == 1) {
        body(0u, 0u, count);
        return;
    }
    struct Work
    {
        const Body* body;
        uint32_t count;
        uint32_t chunks;
    } work{&body, count, chunks};
    auto run = [](void* userData, uint64_t chunk, void**, TaskGroup*) {
        const Work& w = *static_cast<const Work*>(userData);
        const auto c = static_cast<uint32_t>(chunk);
        (*w.body)(c, chunkStart(w.count, w.chunks, c), chunkStart(w.count, w.chunks, c + 1));
    };
    Job* chain = nullptr;
    uint32_t chunk = chunks;
    while (chunk > 0) {
        Job* job = Job::create(run, &work, chunk - 1);
        if (job == nullptr)
            break;
        job->setNext(chain);
        chain = job;
        --chunk;
    }
    // Chunks [0, chunk) got no job.
    for (uint32_t c = 0; c < chunk; ++c)
        body(c, chunkStart(count, chunks, c), chunkStart(count, chunks, c + 1));
    pool.submitAndWait(chain);
}

} // namespace qalder
