/*
 * Tests ScratchHeap, a per-frame bump allocator. Callers take a frame id from nextFrameId,
 * allocate within that frame with a size and alignment, and end the frame with releaseFrame, which
 * makes its blocks reusable. Within a frame each thread bumps through its own block. A request
 * that overflows the rest of a block takes a fresh block, and requests over BlockSize get separate
 * allocations that the frame frees. The tests also check ScratchArray and ScratchMap through a
 * ScratchAllocator, and run a stress test with eight threads sharing frames.
 */
#include "core/ScratchHeap.h"
#include "core/ScratchArray.h"
#include "core/SharedPtr.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

constexpr size_t Block = ScratchHeap::BlockSize;

uintptr_t address(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

// Runs one allocation on a thread of its own.
void* allocateOnAnotherThread(ScratchHeap& heap, uint64_t frame, size_t size)
{
    void* result = nullptr;
    // The join makes the write to result visible before it is returned; the request comes from a
    // thread that has not allocated before.
    std::thread([&] { result = heap.allocate(frame, size, 16); }).join();
    return result;
}

TEST(ScratchHeap, FrameIdsCountUpFromZero)
{
    ScratchHeap heap;
    EXPECT_EQ(heap.nextFrameId(), 0u);
    EXPECT_EQ(heap.nextFrameId(), 1u);
    EXPECT_EQ(heap.nextFrameId(), 2u);
}

TEST(ScratchHeap, AllocationsBumpThroughOneBlock)
{
    ScratchHeap heap;
    uint64_t frame = heap.nextFrameId();
    auto* first = static_cast<char*>(heap.allocate(frame, 16, 16));
    // Two 16-byte requests at 16-byte alignment sit back to back, the second exactly 16 bytes
    // after the first.
    EXPECT_EQ(static_cast<char*>(heap.allocate(frame, 16, 16)), first + 16);

    struct Case
    {
        size_t alignment;
    };
    for (Case c : {Case{1}, Case{2}, Case{8}, Case{16}, Case{64}, Case{4096}}) {
        SCOPED_TRACE(c.alignment);
        // The one-byte request knocks the bump position off alignment, so each aligned request
        // must pad, yet even 4096 is expected to stay within the first block.
        heap.allocate(frame, 1, 1);
        void* aligned = heap.allocate(frame, 24, c.alignment);
        ASSERT_NE(aligned, nullptr);
        EXPECT_EQ(address(aligned) % c.alignment, 0u);
        EXPECT_LT(address(aligned) - address(first), Block);
    }
    heap.releaseFrame(frame);
}

TEST(ScratchHeap, RequestThatDoesNotFitTakesANewBlockAndGivesUpTheRest)
{
    ScratchHeap heap;
    uint64_t frame = heap.nextFrameId();
    auto* first = static_cast<char*>(heap.allocate(frame, 16, 16));
    // More than the rest of the block, less than a whole one.
    auto* big = static_cast<char*>(heap.allocate(frame, Block - 8, 1));
    ASSERT_NE(big, nullptr);
    // Block - 8 bytes cannot fit after the 16 already used, so the result must lie wholly outside
    // the first block.
    EXPECT_TRUE(big + (Block - 8) <= first || big >= first + Block);
    // The new block's last bytes, not the first block's rest.
    EXPECT_EQ(static_cast<char*>(heap.allocate(frame, 8, 1)), big + (Block - 8));
    heap.releaseFrame(frame);
}

TEST(ScratchHeap, RequestLargerThanABlockGetsItsOwnAllocation)
{
    ScratchHeap heap;
    uint64_t frame = heap.nextFrameId();
    auto* small = static_cast<char*>(heap.allocate(frame, 16, 16));
    struct Case
    {
        const char* name;
        size_t size;
        size_t alignment;
    };
    // The last case is smaller than a block, but with 4096-byte alignment it is still expected to
    // bypass the thread's block.
    const Case cases[] = {
        {"one byte over", Block + 1, 16},
        {"several blocks", 3 * Block, 16},
        {"fits only without its alignment", Block - 100, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* large = heap.allocate(frame, c.size, c.alignment);
        ASSERT_NE(large, nullptr);
        EXPECT_EQ(address(large) % c.alignment, 0u);
        std::memset(large, 0xAB, c.size);
    }
    // The thread's block was left alone; the frame frees the large ones (the leak checker sees it).
    EXPECT_EQ(static_cast<char*>(heap.allocate(frame, 16, 16)), small + 16);
    heap.releaseFrame(frame);
}

TEST(ScratchHeap, ThreadsOfOneFrameWorkInDifferentBlocks)
{
    ScratchHeap heap;
    uint64_t frame = heap.nextFrameId();
    void* here = heap.allocate(frame, 16, 16);
    void* there = allocateOnAnotherThread(heap, frame, 16);
    uintptr_t distance = address(here) > address(there) ? address(here) - address(there)
                                                        : address(there) - address(here);
    // Two threads in one frame never share a block, so their first allocations are at least a
    // block apart.
    EXPECT_GE(distance, Block);
    heap.releaseFrame(frame);
}

TEST(ScratchHeap, ReleasedBlocksAreReusedByTheNextFrameOnAnyThread)
{
    ScratchHeap heap;
    uint64_t first = heap.nextFrameId();
    void* block = heap.allocate(first, 16, 16);
    heap.releaseFrame(first);

    uint64_t second = heap.nextFrameId();
    // A released block is reused by the next frame's first request, on this thread or on a thread
    // that never used the heap.
    EXPECT_EQ(heap.allocate(second, 16, 16), block);
    heap.releaseFrame(second);

    EXPECT_EQ(allocateOnAnotherThread(heap, heap.nextFrameId(), 16), block);
}

TEST(ScratchHeap, ThreadLeavingAFrameHandsBackTheRestOfItsBlock)
{
    ScratchHeap heap;
    uint64_t frame = heap.nextFrameId();
    auto* mine = static_cast<char*>(heap.allocate(frame, 32, 16));
    // Moving on to another frame hands the rest of the block back to the first frame.
    uint64_t next = heap.nextFrameId();
    heap.allocate(next, 16, 16);
    // Another thread working in the first frame continues at mine + 32, the first unused byte of
    // the handed-back block.
    EXPECT_EQ(allocateOnAnotherThread(heap, frame, 16), mine + 32);
    heap.releaseFrame(frame);
    heap.releaseFrame(next);
}

TEST(ScratchHeap, ReleasingAnUnknownFrameDoesNothing)
{
    ScratchHeap heap;
    uint64_t frame = heap.nextFrameId();
    auto* first = static_cast<char*>(heap.allocate(frame, 16, 16));
    // An id that was never issued leaves the frame's block and bump position untouched.
    heap.releaseFrame(frame + 100);
    EXPECT_EQ(static_cast<char*>(heap.allocate(frame, 16, 16)), first + 16);
    heap.releaseFrame(frame);
}

struct Tracked : qRefBase
{
    explicit Tracked(int* alive) : alive_(alive) { ++*alive_; }
    ~Tracked() override { --*alive_; }
    int* alive_;
};

TEST(ScratchArray, GrowsInScratchMemoryAndDestroysItsElements)
{
    ScratchHeap heap;
    int alive = 0;
    {
        ScratchAllocator allocator(&heap);
        ScratchArray<SharedPtr<Tracked>> array(&allocator);
        for (int i = 0; i < 100; ++i)
            array.add(SharedPtr<Tracked>(new Tracked(&alive)));
        EXPECT_EQ(array.count(), 100u);
        EXPECT_EQ(alive, 100);
        EXPECT_EQ(array[57]->alive_, &alive);
        // Shrinking the capacity to 40 destroys the 60 elements beyond it, releasing their Tracked
        // objects.
        array.setCapacity(40);
        EXPECT_EQ(alive, 40);

        ScratchMap<String, int> map(&allocator);
        for (int i = 0; i < 30; ++i)
            map.insert(String(i), i * 2);
        // Keys are the strings of i, so "17" maps to 17 * 2 = 34.
        uint32_t index = map.find("17");
        ASSERT_LT(index, map.count());
        EXPECT_EQ(map.valueAt(index), 34);
    }
    EXPECT_EQ(alive, 0);
}

TEST(ScratchHeapConcurrency, ThreadsOfOneFrameGetDisjointMemory)
{
    constexpr int threads = 8;
    constexpr int frames = 4;
    constexpr int allocations = 1500;
    ScratchHeap heap;
    std::barrier sync(threads);
    std::vector<uint64_t> frameIds;
    for (int f = 0; f < frames; ++f)
        frameIds.push_back(heap.nextFrameId());
    std::atomic<int> corrupted{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (uint64_t frame : frameIds) {
                std::vector<std::pair<unsigned char*, size_t>> mine;
                for (int i = 0; i < allocations; ++i) {
                    size_t size = 1 + random() % 3000;
                    // Sizes of 1 to 3000 bytes with alignments of 1 to 64 mix small bumps with
                    // block overflows; each thread fills its memory with t + 1.
                    auto* memory = static_cast<unsigned char*>(heap.allocate(frame, size, size_t(1) << (random() % 7)));
                    std::memset(memory, t + 1, size);
                    mine.emplace_back(memory, size);
                }
                // Three barriers per frame: everyone finishes writing before anyone checks, every
                // check ends before thread 0 releases the frame, and the release completes before
                // the next frame starts.
                sync.arrive_and_wait();
                for (auto [memory, size] : mine) {
                    for (size_t i = 0; i < size; ++i) {
                        if (memory[i] != t + 1) {
                            corrupted.fetch_add(1);
                            break;
                        }
                    }
                }
                sync.arrive_and_wait();
                if (t == 0)
                    heap.releaseFrame(frame);
                sync.arrive_and_wait();
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(corrupted.load(), 0);
}

} // namespace
