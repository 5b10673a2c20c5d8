// The frame's table of the objects its records name: ids per thread slice, checked lookups, and a
// table per frame that never writes into an earlier frame's slices.
#include "render/frontend/FrameObjects.h"
#include "tests/render/FrameTestUtil.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

// Tests for the frame's object table, which gives each object a 32-bit id. The tests check that
// ids are distinct and nonzero and resolve to their objects across several slices. They check that
// null maps to 0 and back, and that looking up an id never issued fails fatally with the index
// message. They also check that each allocator has its own table, that a renewed frame starts
// again at id 1, and that threads adding and reading at once get correct results. The objects are
// made here and held by SharedPtr so their raw pointers stay valid while the table names them.
std::vector<SharedPtr<Object>> makeObjects(uint32_t count)
{
    std::vector<SharedPtr<Object>> objects;
    for (uint32_t i = 0; i < count; ++i)
        objects.emplace_back(new Object(Object::OT_DEFAULT));
    return objects;
}

class FrameObjectsTest : public FrameTest
{};

class FrameObjectsConcurrency : public FrameTest
{};

} // namespace

TEST_F(FrameObjectsTest, IdsNameTheirObjectsAcrossSlices)
{
    FrameObjects& table = FrameObjects::of(&allocator);
    // of() gives the same table for the same allocator, so repeated calls within one frame share
    // ids.
    EXPECT_EQ(&FrameObjects::of(&allocator), &table) << "one table per frame";
    // Two full slices plus 5, so ids spill into a third slice.
    std::vector<SharedPtr<Object>> objects = makeObjects(2 * FrameObjects::SliceSize + 5);
    std::vector<uint32_t> ids;
    for (const SharedPtr<Object>& object : objects)
        ids.push_back(table.add(object.get()));

    std::set<uint32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    EXPECT_EQ(distinct.count(0u), 0u) << "0 names no object";
    for (size_t i = 0; i < objects.size(); ++i)
        ASSERT_EQ(table.at(ids[i]), objects[i].get()) << i;
    // Null is never stored: it maps to the reserved id 0, and 0 looks up as null.
    EXPECT_EQ(table.add(nullptr), 0u);
    EXPECT_EQ(table.at(0), nullptr);
}

TEST_F(FrameObjectsTest, IdsTheTableNeverGaveAreFatal)
{
    FrameObjects& table = FrameObjects::of(&allocator);
    std::vector<SharedPtr<Object>> objects = makeObjects(3);
    uint32_t last = 0;
    for (const SharedPtr<Object>& object : objects)
        last = table.add(object.get());

    const struct Case
    {
        const char* name;
        uint32_t id;
    } cases[] = {
        {"past the end of a listed slice", last + 1},
        {"in a slice never made", 5 * FrameObjects::SliceSize + 1},
        {"the largest id", UINT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fatalText runs the lookup and returns the fatal message it raised. All three cases
        // report the same index-range text.
        EXPECT_EQ(test::fatalText([&] { table.at(c.id); }), "Array index out of range!");
    }
}

TEST_F(FrameObjectsTest, EachFrameHasItsOwnTableAndSlices)
{
    std::vector<SharedPtr<Object>> objects = makeObjects(4);
    FrameObjects& first = FrameObjects::of(&allocator);
    const uint32_t early = first.add(objects[0].get());

    // Another frame in between: the thread's slice of the first table stays its own.
    ScratchAllocator other(heap.get());
    FrameObjects& second = FrameObjects::of(&other);
    ASSERT_NE(&second, &first);
    const uint32_t elsewhere = second.add(objects[1].get());
    const uint32_t later = first.add(objects[2].get());
    EXPECT_EQ(first.at(early), objects[0].get());
    EXPECT_EQ(first.at(later), objects[2].get());
    EXPECT_EQ(second.at(elsewhere), objects[1].get());
    runFrameReleases(&other);

    // The dropped frame's slice is not written again: the renewed frame starts from its first id.
    runFrameReleases(&allocator);
    allocator.renew();
    FrameObjects& renewed = FrameObjects::of(&allocator);
    EXPECT_EQ(renewed.add(objects[3].get()), 1u);
    EXPECT_EQ(renewed.at(1), objects[3].get());
}

TEST_F(FrameObjectsConcurrency, ThreadsAppendToTheirOwnSlicesAndReadWhileOthersAppend)
{
    constexpr uint32_t ThreadCount = 4;
    // A slice and a half per thread, so each thread fills one slice and starts another while the
    // others are still adding.
    constexpr uint32_t PerThread = FrameObjects::SliceSize + FrameObjects::SliceSize / 2;
    std::vector<SharedPtr<Object>> objects = makeObjects(ThreadCount * PerThread);
    FrameObjects& table = FrameObjects::of(&allocator);
    std::vector<std::vector<uint32_t>> ids(ThreadCount);
    std::vector<uint32_t> misread(ThreadCount, 0);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < PerThread; ++i) {
                Object* object = objects[t * PerThread + i].get();
                ids[t].push_back(table.add(object));
                // The thread's own earlier ids, while the others grow the directory.
                const uint32_t back = ids[t][i / 2];
                if (table.at(back) != objects[t * PerThread + i / 2].get())
                    ++misread[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<uint32_t> distinct;
    for (uint32_t t = 0; t < ThreadCount; ++t) {
        EXPECT_EQ(misread[t], 0u) << t;
        for (uint32_t i = 0; i < PerThread; ++i) {
            distinct.insert(ids[t][i]);
            ASSERT_EQ(table.at(ids[t][i]), objects[t * PerThread + i].get());
        }
    }
    // No two threads were given the same id.
    EXPECT_EQ(distinct.size(), size_t(ThreadCount * PerThread));
}
