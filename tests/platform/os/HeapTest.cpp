#include "platform/os/Heap.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qalder {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ownAllocator = true;
#else
constexpr bool ownAllocator = false;
#endif

TEST(Heap, FreedBlocksStayWithTheProcess)
{
    if (ownAllocator)
        GTEST_SKIP() << "the sanitizer's allocator does not take glibc's settings";
    retainFreedHeap();
    // Blocks of the size a software driver bins into, freed in the order they came.
    constexpr size_t blockSize = 64 << 10;
    constexpr size_t blocks = 512;
    std::vector<void*> taken;
    for (size_t i = 0; i < blocks; ++i) {
        taken.push_back(std::malloc(blockSize));
        std::memset(taken.back(), 1, blockSize);
    }
    for (void* block : taken)
        std::free(block);
    EXPECT_GE(mallinfo2().fordblks, blocks * blockSize);

    // A block bigger than the default mapping threshold comes from the heap too.
    const size_t mappedBefore = mallinfo2().hblkhd;
    void* large = std::malloc(size_t(16) << 20);
    EXPECT_EQ(mallinfo2().hblkhd, mappedBefore);
    std::free(large);
}

} // namespace
} // namespace qalder
