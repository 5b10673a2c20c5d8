#pragma once

#include <cstddef>

namespace qalder {

// Queue nodes and job records are taken on one thread and given back on another (a producer
// allocates, the owner frees). malloc handles that pattern badly, and an allocation per item
// costs more than the queue itself. Here every thread keeps a short cache per size class, and
// threads trade whole batches through a locked list: one lock per batch, no compare-and-swap
// on shared free lists, so no ABA. A record is only ever reused after the thread that freed
// it has let go of it.

/// Largest record served from the caches; larger ones go straight to the C allocator.
constexpr size_t RecordPoolMaxSize = 128;

/// A record of `size` bytes, 16-byte aligned; null when memory runs out. Any thread.
void* recordAlloc(size_t size);
/// Gives back a record from recordAlloc with the same size; null does nothing. Any thread,
/// not only the one that took it.
void recordFree(void* record, size_t size);

} // namespace qalder
