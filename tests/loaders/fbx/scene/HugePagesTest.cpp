#include "loaders/fbx/scene/HugePages.h"
#include "loaders/fbx/scene/DefaultInitAllocator.h"

#include "tests/support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace qalder::fbx {
namespace {

// A model's long lists and the importer's answer ask for huge pages for their whole 2 MiB pages;
// the kernel marks their mapping "hg" whatever the system's setting.
TEST(HugePages, LongListsAskForHugePages)
{
    if (!test::hugePagesOffered())
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    constexpr size_t LARGE = size_t(16) << 20;
    LargeList<char> list(LARGE);
    std::vector<char, DefaultInitAllocator<char>> unset(LARGE);
    EXPECT_TRUE(test::hugePagesAsked(list.data() + LARGE / 2)) << test::mappingFlags(list.data() + LARGE / 2);
    EXPECT_TRUE(test::hugePagesAsked(unset.data() + LARGE / 2)) << test::mappingFlags(unset.data() + LARGE / 2);
}

} // namespace
} // namespace qalder::fbx
