#include "platform/os/Heap.h"

#include "platform/os/HugePages.h"

#include <malloc.h>

#include <cstdint>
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
    // Blocks up to 32 MB (the most glibc allows) from the heap; setting the threshold also stops
    // glibc moving it, and the trim threshold with it, by the sizes freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The heap's first 30 MB asked for huge pages before anything is written there (a page
    // written first leaves its 2 MiB to be faulted in 4 KiB at a time): a block of that size,
    // made and freed untouched, takes it from the system, the heap grown by no more, and what
    // comes after starts where it began. glibc asks for huge pages itself only when told at the
    // process's start.
    constexpr size_t FIRST_GROWTH = size_t(30) << 20;
    mallopt(M_TOP_PAD, 0);
    void* first = std::malloc(FIRST_GROWTH);
    adviseHugePages(first, FIRST_GROWTH);
    std::free(first);
    // The rest of the huge page the block began in, shared with what came before, can take
    // none: it is kept, untouched, so that what comes after starts on a huge page.
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(first);
    const uintptr_t gap = ((start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1)) - start;
    // Less the header glibc keeps before a block. Volatile: the compiler drops an allocation
    // nothing reads.
    static void* volatile filler = nullptr;
    if (first != nullptr && gap > 64 && filler == nullptr)
        filler = std::malloc(gap - 16);
    mallopt(M_TOP_PAD, 64 << 20);
}

} // namespace qalder
