#pragma once

#include <cstddef>

namespace qalder {

/// Lets the process keep the heap it frees instead of handing it back to the system: up to
/// HeapRetained bytes at the top of the main heap, and the heaps of other threads' arenas
/// whole; blocks up to 32 MB come from the heap rather than from mappings of their own.
/// Process-wide; any thread.
void retainFreedHeap();

/// The most freed memory that stays at the top of the main heap.
constexpr size_t HeapRetained = size_t(256) << 20;

} // namespace qalder
