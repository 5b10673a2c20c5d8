#include "core/Memory.h"

#include "tests/support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace qalder {
namespace {

// The engine's large blocks, made at once or grown, ask for huge pages for their whole 2 MiB
// pages (a model's meshes, an image's pixels); the kernel marks their mapping "hg".
TEST(Memory, LargeBlocksAskForHugePages)
{
    if (!test::hugePagesOffered())
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    constexpr size_t LARGE = size_t(16) << 20;
    auto* made = static_cast<char*>(memAlloc(LARGE));
    auto* grown = static_cast<char*>(memRealloc(memAlloc(1024), 1024, LARGE));
    auto* aligned = static_cast<char*>(memAllocAligned(LARGE, 64));
    for (const char* block : {made, grown, aligned}) {
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(test::hugePagesAsked(block + LARGE / 2)) << test::mappingFlags(block + LARGE / 2);
    }
    memFree(made);
    memFree(grown);
    memFree(aligned);
}

} // namespace
} // namespace qalder
