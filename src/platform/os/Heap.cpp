#include "platform/os/Heap.h"

#include "platform/os/HugePages.h"

#include <malloc.h>

#include <cstdlib>

namespace qalder {

void setHeapPolicy()
{
    // Threads that allocate at once share the heap's lock; the small blocks that most allocations
    // are come from each thread's own cache without it.
    mallopt(M_ARENA_MAX, 1);
    // A software GL driver bins every frame's triangles into blocks it mallocs and frees again;
    // handed back at each free, the next frame faults all of those pages in anew, which cost
    // the drawing thread more than the drawing. Models loaded one after the other do the same.
    mallopt(M_TRIM_THRESHOLD, int(HeapRetained));
    // Large blocks from the heap too; setting the threshold also stops glibc moving it, and the
    // trim threshold with it, by the sizes freed.
    mallopt(M_MMAP_THRESHOLD, int(HeapLargestBlock));
    // The heap's start in huge pages, the heap grown by no more. glibc asks for huge pages
    // itself only when told at the process's start.
    mallopt(M_TOP_PAD, 0);
    growHeapInHugePages(HeapHugePageStart);
    mallopt(M_TOP_PAD, 64 << 20);
}

} // namespace qalder
