#include "platform/os/Heap.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace qalder {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ownAllocator = true;
#else
constexpr bool ownAllocator = false;
#endif

constexpr size_t blockSize = 64 << 10;
// About 190 MB: over several of the 64 MB heaps of a thread's own arena.
constexpr size_t blocks = 3000;

long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/// Minor page faults of the second of two rounds that take, write and free the blocks in the
/// order a software driver's binning does.
long faultsOfSecondRound()
{
    long faults = 0;
    for (int round = 0; round < 2; ++round) {
        const long before = threadPageFaults();
        std::vector<void*> taken;
        for (size_t i = 0; i < blocks; ++i) {
            taken.push_back(std::malloc(blockSize));
            std::memset(taken.back(), 1, blockSize);
        }
        for (void* block : taken)
            std::free(block);
        faults = threadPageFaults() - before;
    }
    return faults;
}

TEST(Heap, FreedBlocksAreReusedWithoutFaultingTheirPagesAgain)
{
    if (ownAllocator)
        GTEST_SKIP() << "the sanitizer's allocator does not take glibc's settings";
    retainFreedHeap();
    const long pages = long(blocks * blockSize / 4096);
    // The main thread's heap and another thread's arena.
    EXPECT_LT(faultsOfSecondRound(), pages / 20);
    long faults = 0;
    std::thread([&faults] { faults = faultsOfSecondRound(); }).join();
    EXPECT_LT(faults, pages / 20);
}

} // namespace
} // namespace qalder
