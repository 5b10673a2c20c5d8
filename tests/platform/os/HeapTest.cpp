#include "platform/os/Heap.h"

#include "tests/support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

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
// About 190 MB: past the heap's first growth, and over several of the 64 MB heaps a thread's
// own arena would take.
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

// Every test program has the policy from its start, as the game does: none of these set it.
TEST(Heap, FreedBlocksAreReusedWithoutFaultingTheirPagesAgain)
{
    if (ownAllocator)
        GTEST_SKIP() << "the sanitizer's allocator does not take glibc's settings";
    const long pages = long(blocks * blockSize / 4096);
    // On the main thread and on another.
    EXPECT_LT(faultsOfSecondRound(), pages / 20);
    long faults = 0;
    std::thread([&faults] { faults = faultsOfSecondRound(); }).join();
    EXPECT_LT(faults, pages / 20);
}

// A thread's blocks come from the main heap, below the program break, and not from an arena of
// the thread's own mapped elsewhere; the heap's first growth asks for huge pages.
TEST(Heap, ThreadsAllocateFromTheMainHeapInHugePages)
{
    if (ownAllocator)
        GTEST_SKIP() << "the sanitizer's allocator does not take glibc's settings";
    const auto onTheHeap = [](const void* block) {
        const char* top = static_cast<const char*>(sbrk(0));
        const char* bottom = top - mallinfo2().arena;
        return block >= bottom && block < top;
    };
    constexpr size_t SIZES[] = {64, 4096, size_t(1) << 20};
    for (const size_t size : SIZES) {
        void* block = nullptr;
        bool held = false;
        std::thread([&] {
            block = std::malloc(size);
            held = onTheHeap(block);
        }).join();
        EXPECT_TRUE(held) << size << " bytes at " << block;
        std::free(block);
    }
    if (!test::hugePagesOffered())
        return;
    // Inside the heap's first growth: what a game allocates first, whatever came after.
    const char* early = static_cast<const char*>(sbrk(0)) - mallinfo2().arena + (size_t(8) << 20);
    EXPECT_TRUE(test::hugePagesAsked(early)) << test::mappingFlags(early);
}

} // namespace
} // namespace qalder
