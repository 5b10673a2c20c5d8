#include "platform/os/Heap.h"

#include "platform/os/HugePages.h"

#include <malloc.h>
#include <unistd.h>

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
    // Setting one threshold stops glibc moving the other with the sizes freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    // A block larger than the heap's free top makes it grow by the block and the pad: the
    // growth is asked for huge pages, which glibc asks only when told at the process's start.
    char* const before = static_cast<char*>(sbrk(0));
    void* probe = std::malloc(size_t(4) << 20);
    // Kept from the compiler, which drops a block freed unused.
    __asm__ volatile("" : : "g"(probe) : "memory");
    char* const after = static_cast<char*>(sbrk(0));
    std::free(probe);
    if (before != reinterpret_cast<char*>(-1) && after > before)
        adviseHugePages(before, size_t(after - before));
}

} // namespace qalder
