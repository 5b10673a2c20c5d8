#pragma once

#include <cstddef>

namespace qalder {

/// Sets how the process's heap behaves, for every thread; call once, before threads other than
/// the caller allocate (a global of the core does, before main):
/// - every thread allocates from the main heap, which grows in steps of 64 MB, rather than from
///   an arena of its own that grows a page at a time (a system call per page);
/// - the first 30 MB of that heap is faulted in by huge pages where the system offers them on
///   request: faulting the script engine's and small models' memory in 4 KiB at a time cost
///   the loading thread about as much as building them;
/// - freed memory stays: up to HeapRetained bytes at the top of the heap, and blocks up to
///   32 MB come from the heap rather than from mappings of their own.
/// A sanitizer's own allocator takes none of this.
void setHeapPolicy();

/// The most freed memory that stays at the top of the main heap.
constexpr size_t HeapRetained = size_t(256) << 20;

} // namespace qalder
