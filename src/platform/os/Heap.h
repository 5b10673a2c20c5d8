#pragma once

#include <cstddef>

namespace qalder {

/// Lets the process keep up to HeapRetained bytes of freed heap instead of handing it back to
/// the system, and serves blocks up to 32 MB from the heap rather than from mappings of their
/// own. Process-wide; any thread.
void retainFreedHeap();

/// What retainFreedHeap keeps at most.
constexpr size_t HeapRetained = size_t(256) << 20;

} // namespace qalder
