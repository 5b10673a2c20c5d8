#include "platform/os/Heap.h"

#include <malloc.h>

namespace qalder {

void retainFreedHeap()
{
    // A software GL driver bins every frame's triangles into blocks it mallocs and frees again;
    // handed back at each free, the next frame faults all of those pages in anew, which cost
    // the drawing thread more than the drawing.
    mallopt(M_TRIM_THRESHOLD, int(HeapRetained));
    // Setting one threshold stops glibc moving the other with the sizes freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Other threads' arenas drop a heap (64 MB at most) that falls wholly free unless the one
    // before it has this much room to spare: it never has.
    mallopt(M_TOP_PAD, 64 << 20);
}

} // namespace qalder
