#pragma once

#include <cstddef>

namespace qalder {

/// Sets how the process's heap behaves, for every thread; call once, before threads other than
/// the caller allocate (a global of the core does, before main):
/// - every thread allocates from the main heap, which grows in steps of 64 MB, rather than from
///   an arena of its own that grows a page at a time (a system call per page);
/// - the first HeapHugePageStart bytes of that heap are faulted in by huge pages where the
///   system offers them on request: faulting the script engine's and small models' memory in
///   4 KiB at a time cost the loading thread about as much as building them;
/// - freed memory stays: up to HeapRetained bytes at the top of the heap, and blocks up to
///   HeapLargestBlock come from the heap rather than from mappings of their own.
/// The importer process sets its heap by the same values (it links none of the engine).
/// A sanitizer's own allocator takes none of this.
void setHeapPolicy();

/// The most freed memory that stays at the top of the main heap.
constexpr size_t HeapRetained = size_t(256) << 20;
/// The largest block that comes from the heap rather than from a mapping of its own: the most
/// glibc takes (a larger value is refused, leaving every block from 128 KiB up mapped anew).
constexpr size_t HeapLargestBlock = size_t(32) << 20;
/// The heap's start that is faulted in by huge pages.
constexpr size_t HeapHugePageStart = size_t(30) << 20;

} // namespace qalder
