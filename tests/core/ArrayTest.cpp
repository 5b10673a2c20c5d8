/*
 * Tests the engine's Array container. It covers the growth rule, find and removeAt under the
 * sorted flag, shrinking, and fatal handling of bad indexes and failed allocation. It also covers
 * release of SharedPtr elements, copy and move semantics, addUninitialized, and a sort that must
 * keep recursion shallow and lose no element. The compile-time checks guard which element types
 * may be moved byte by byte. Helpers build int arrays with a chosen sorted flag, count live
 * Tracked objects, cap storage with a byte budget, and measure how deep a sort's stack reaches.
 */
#include "core/Array.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace qalder;

// Types that point into themselves must never reach bytewise storage; engine records may.
static_assert(!IsBitwiseMovable<std::string>::value);
static_assert(!IsBitwiseMovable<std::function<void()>>::value);
static_assert(!IsBitwiseMovable<qPair<String, std::string>>::value);
// A single std::string half rules a pair out; String and SharedPtr halves allow it.
static_assert(IsBitwiseMovable<qPair<String, SharedPtr<String>>>::value);
static_assert(IsBitwiseMovable<Map<String, Map<String, int>>>::value);
static_assert(IsBitwiseMovable<Array<Array<String>>>::value);

namespace {

using Ints = Array<int>;

// The flag is set as given, not computed: callers pass values already in order whenever sorted is
// true.
Ints makeInts(const std::vector<int>& values, bool sorted)
{
    Ints array;
    for (int v : values)
        array.add(v);
    array.setSorted(sorted);
    return array;
}

std::vector<int> contents(const Ints& array)
{
    return std::vector<int>(array.begin(), array.end());
}

/// Counts live instances, to see which operations release their SharedPtr elements.
struct Tracked : qRefBase
{
    // live counts every Tracked in the process; tests compare against a base taken first, since
    // other arrays may still hold some.
    Tracked() { ++live; }
    ~Tracked() override { --live; }
    static inline int live = 0;
};
using TrackedArray = Array<SharedPtr<Tracked>>;

TrackedArray makeTracked(int count)
{
    TrackedArray array;
    for (int i = 0; i < count; ++i)
        array.add(SharedPtr<Tracked>(new Tracked));
    return array;
}

/// Storage that refuses to grow past a byte budget.
struct BudgetTraits
{
    size_t budget = 0;
    void* reallocate(void* items, size_t oldBytes, size_t newBytes)
    {
        // A null return is how growth fails here; the tests expect it to become a fatal error that
        // leaves the old storage in place.
        return newBytes > budget ? nullptr : memRealloc(items, oldBytes, newBytes);
    }
    void release(void* items) { memFree(items); }
};

/// Records the deepest stack frame from which a comparison is made.
struct DepthProbeFunctor
{
    static inline uintptr_t deepest = UINTPTR_MAX;
    bool operator()(int a, int b) const
    {
        // The lowest frame address seen is the deepest call, since the stack grows toward lower
        // addresses.
        deepest = std::min(deepest, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
        return a < b;
    }
};

// Kept out of line so its own frame sits above everything body calls; the result is the distance
// from that frame down to the deepest comparison.
template <class F> [[gnu::noinline]] uintptr_t stackBytesUsedBy(F&& body)
{
    auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    DepthProbeFunctor::deepest = top;
    body();
    return top - DepthProbeFunctor::deepest;
}

} // namespace

TEST(Array, GrowsByHalfWithAFloorOfTen)
{
    struct Case
    {
        uint32_t adds;
        uint32_t capacity;
    };
    // The first add allocates 10 slots; after that each growth adds half, rounded down: 10, 15,
    // 22, 33, 49.
    const Case cases[] = {{1, 10}, {10, 10}, {11, 15}, {15, 15}, {16, 22}, {23, 33}, {34, 49}};
    Ints array;
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(array.items(), nullptr);
    uint32_t added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adds);
        for (; added < c.adds; ++added)
            ASSERT_EQ(array.add(int(added)), added);
        EXPECT_EQ(array.capacity(), c.capacity);
    }
    EXPECT_EQ(array[33], 33);
}

TEST(Array, AddOfOwnElementSurvivesGrowth)
{
    Array<String> array;
    for (int i = 0; i < 10; ++i)
        array.add(String(int32_t(i)));
    array.add(array[3]); // the storage moves while the argument points into it
    EXPECT_STREQ(array[10].c_str(), "3");
}

TEST(Array, FindFollowsTheSortedFlag)
{
    struct Case
    {
        const char* name;
        std::vector<int> values;
        bool sorted;
        int value;
        uint32_t expected;
    };
    // A missing value yields count(), whether the search is binary or linear: 3 for three
    // elements, 1 for one, 0 for none. An unsorted search returns the first equal element, so 3 is
    // found at 0, not 2.
    const Case cases[] = {
        {"empty sorted", {}, true, 4, 0},
        {"empty unsorted", {}, false, 4, 0},
        {"sorted below first", {5, 7, 9}, true, 1, 3},
        {"sorted above last", {5, 7, 9}, true, 10, 3},
        {"sorted gap", {5, 7, 9}, true, 6, 3},
        {"sorted first", {5, 7, 9}, true, 5, 0},
        {"sorted last", {5, 7, 9}, true, 9, 2},
        {"sorted single below", {5}, true, 4, 1},
        {"unsorted first equal", {3, 1, 3, 2}, false, 3, 0},
        {"unsorted absent", {3, 1, 3, 2}, false, 7, 4},
        {"unsorted last", {3, 1, 3, 2}, false, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ints array = makeInts(c.values, c.sorted);
        EXPECT_EQ(array.find(c.value), c.expected);
    }
}

TEST(Array, FindInSortedArrayHitsAnEqualElement)
{
    // With a run of equal keys a binary search may land on any of them, so only the value at the
    // found index is checked.
    Ints array = makeInts({1, 2, 2, 2, 2, 3}, true);
    uint32_t index = array.find(2);
    ASSERT_LT(index, array.count());
    EXPECT_EQ(array[index], 2);
}

TEST(Array, RemoveAtKeepsOrderOnlyWhileSorted)
{
    struct Case
    {
        const char* name;
        bool sorted;
        uint32_t index;
        std::vector<int> expected;
    };
    // An unsorted removal fills the gap with the last element, so 5 moves into index 1; a sorted
    // removal shifts the tail down. An index past the end changes nothing and is not fatal.
    const Case cases[] = {
        {"sorted middle", true, 1, {1, 3, 4, 5}},    {"sorted last", true, 4, {1, 2, 3, 4}},
        {"unsorted middle", false, 1, {1, 5, 3, 4}}, {"unsorted last", false, 4, {1, 2, 3, 4}},
        {"out of range", false, 5, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ints array = makeInts({1, 2, 3, 4, 5}, c.sorted);
        array.removeAt(c.index);
        EXPECT_EQ(contents(array), c.expected);
        EXPECT_EQ(array.isSorted(), c.sorted);
    }
}

TEST(Array, ShrinkAfterRemovalFreesStorageUnlessCapacityIsKept)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep capacity" : "shrink");
        Ints array = makeInts({7}, true);
        array.setKeepCapacity(keep);
        // The second argument asks for a shrink after the removal; keep-capacity overrides it and
        // holds the 10 slots.
        array.removeAt(0, true);
        EXPECT_EQ(array.count(), 0u);
        EXPECT_EQ(array.capacity(), keep ? 10u : 0u);
        EXPECT_EQ(array.items() == nullptr, !keep);
    }

    // 40 of 49 slots in use keep the storage; 20 shrink it to trunc(20 x 1.5) = 30.
    Ints array;
    for (int i = 0; i < 41; ++i)
        array.add(i);
    ASSERT_EQ(array.capacity(), 49u);
    array.removeAt(0, true);
    EXPECT_EQ(array.capacity(), 49u);
    while (array.count() > 20)
        array.removeAt(0);
    array.shrink();
    EXPECT_EQ(array.capacity(), 30u);
}

TEST(Array, BadIndexIsFatal)
{
    Ints array = makeInts({1, 2}, false);
    const Ints& constArray = array;
    // UINT32_MAX checks that a huge index cannot wrap past the bound. A non-const index reports
    // through the fatal handler; a const one throws QalderException.
    for (uint32_t index : {2u, 3u, UINT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(test::fatalText([&] { array[index] = 0; }), "Array index out of range!");
        EXPECT_THROW(constArray[index], QalderException);
    }
    Ints empty;
    EXPECT_THROW(empty[0], QalderException);
}

TEST(Array, FailedGrowthIsFatalAndKeepsTheElements)
{
    Array<int, DefaultSortFunctor, BudgetTraits> array(BudgetTraits{10 * sizeof(int)});
    for (int i = 0; i < 10; ++i)
        array.add(i);
    int* storage = array.items();
    // The eleventh add asks for 15 ints against a budget of 10, so the reallocation returns null.
    EXPECT_EQ(test::fatalText([&] { array.add(10); }), "Array::setCapacity: Out of Memory!");
    EXPECT_EQ(array.count(), 10u);
    EXPECT_EQ(array.capacity(), 10u);
    EXPECT_EQ(array.items(), storage);
    EXPECT_EQ(array[9], 9);
}

TEST(Array, ReleasesElementsItDrops)
{
    struct Case
    {
        const char* name;
        std::function<void(TrackedArray&)> operation;
        int liveAfter;
    };
    const TrackedArray two = makeTracked(2);
    // Each case starts from five live Tracked, and liveAfter counts those still alive beyond the
    // base, which already includes two's pair; assigning two releases all five.
    const Case cases[] = {
        {"assign smaller", [&](TrackedArray& a) { a = two; }, 0},
        {"assign empty", [](TrackedArray& a) { a = TrackedArray(); }, 0},
        {"set capacity below count", [](TrackedArray& a) { a.setCapacity(3); }, 3},
        {"remove sorted",
         [](TrackedArray& a) {
             a.setSorted(true);
             a.removeAt(0);
         },
         4},
        {"remove unsorted", [](TrackedArray& a) { a.removeAt(0); }, 4},
        {"clear", [](TrackedArray& a) { a.clear(); }, 0},
    };
    const int base = Tracked::live;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TrackedArray array = makeTracked(5);
            c.operation(array);
            EXPECT_EQ(Tracked::live - base, c.liveAfter);
        }
        // Destroying the array releases whatever the operation left.
        EXPECT_EQ(Tracked::live, base);
    }
}

TEST(Array, CopiesTakeExactCapacityAndFlags)
{
    Ints source = makeInts({4, 5, 6}, true);
    source.setKeepCapacity(true);
    Ints copy(source);
    // A copy allocates exactly count slots, 3 here, not the floor of 10 that add would use, and
    // takes both flags.
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_TRUE(copy.isSorted());
    EXPECT_TRUE(copy.keepsCapacity());

    // Assignment keeps its own keep-capacity flag, and its capacity when that suffices.
    Ints target = makeInts({1, 2, 3, 4, 5, 6, 7, 8}, false);
    // The target already had 10 slots for its 8 elements; 3 fit, so no reallocation happens.
    target = source;
    EXPECT_EQ(contents(target), (std::vector<int>{4, 5, 6}));
    EXPECT_TRUE(target.isSorted());
    EXPECT_FALSE(target.keepsCapacity());
    EXPECT_EQ(target.capacity(), 10u);
}

TEST(Array, AppendCopiesBehindAndClearsSorted)
{
    Ints array = makeInts({1, 2}, true);
    array.append(makeInts({3}, true));
    // Appending an array to itself copies the elements it held before the call.
    array.append(array);
    EXPECT_EQ(contents(array), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_FALSE(array.isSorted());
    Ints sorted = makeInts({1}, true);
    // Even an empty append clears the sorted flag.
    sorted.append(Ints());
    EXPECT_FALSE(sorted.isSorted());
}

TEST(Array, AddUninitializedAppendsRoomBehindAndGrowsLikeAdd)
{
    struct Case
    {
        uint32_t count, reserved, added;
        uint32_t capacity;
    };
    // Room held already, add()'s growth when it is enough, the exact count when it is not.
    const Case cases[] = {{0, 0, 0, 0}, {0, 0, 3, 10}, {4, 20, 16, 20}, {10, 10, 1, 15}, {10, 10, 40, 50}};
    // 16 added to 4 fill the 20 reserved slots exactly; 40 added to 10 exceed the 15 that growth
    // gives, so the capacity becomes exactly 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " + " << c.added << " in " << c.reserved);
        Ints array;
        array.setCapacity(c.reserved);
        for (uint32_t i = 0; i < c.count; ++i)
            array.add(int(i));
        array.setSorted(true);
        // The returned pointer is the first new slot, directly behind the existing elements; the
        // call clears the sorted flag.
        int* first = array.addUninitialized(c.added);
        EXPECT_EQ(first, array.items() + c.count);
        for (uint32_t i = 0; i < c.added; ++i)
            first[i] = int(100 + i);
        EXPECT_EQ(array.count(), c.count + c.added);
        EXPECT_EQ(array.capacity(), c.capacity);
        EXPECT_FALSE(array.isSorted());
        for (uint32_t i = 0; i < array.count(); ++i)
            EXPECT_EQ(array[i], int(i < c.count ? i : 100 + i - c.count));
    }
}

TEST(Array, AddUninitializedPastTheLimitIsFatalAndKeepsTheElements)
{
    Array<int, DefaultSortFunctor, BudgetTraits> array(BudgetTraits{10 * sizeof(int)});
    for (int i = 0; i < 4; ++i)
        array.add(i);
    int* storage = array.items();
    // 4 + 7 exceeds the 10-int budget; 4 + (UINT32_MAX - 3) would wrap a 32-bit count to 0, and
    // must fail the same way instead of passing as a small request.
    for (uint32_t n : {7u, UINT32_MAX - 3u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(test::fatalText([&] { array.addUninitialized(n); }), "Array::setCapacity: Out of Memory!");
        EXPECT_EQ(array.count(), 4u);
        EXPECT_EQ(array.items(), storage);
        EXPECT_EQ(array[3], 3);
    }
}

TEST(Array, SortOfFewerThanTwoElementsLeavesTheFlag)
{
    for (const std::vector<int>& values : {std::vector<int>{}, std::vector<int>{5}}) {
        SCOPED_TRACE(values.size());
        Ints array = makeInts(values, false);
        // sort() leaves fewer than two elements unflagged; two elements get the flag.
        array.sort();
        EXPECT_FALSE(array.isSorted());
    }
    Ints array = makeInts({2, 1}, false);
    array.sort();
    EXPECT_TRUE(array.isSorted());
    EXPECT_EQ(contents(array), (std::vector<int>{1, 2}));
}

TEST(Array, SortOrdersWithShallowRecursion)
{
    // Many equal keys once recursed once per element; sorts run on 1 MiB fiber stacks.
    constexpr int n = 5000;
    std::mt19937 random(7);
    struct Case
    {
        const char* name;
        std::function<int(int)> value;
    };
    const Case cases[] = {
        {"all equal", [](int) { return 4; }},       {"two keys", [](int i) { return i % 2; }},
        {"ascending", [](int i) { return i; }},     {"descending", [](int i) { return n - i; }},
        {"sawtooth", [](int i) { return i % 17; }}, {"random", [&](int) { return int(random() % 1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<int, DepthProbeFunctor> array;
        std::vector<int> expected;
        for (int i = 0; i < n; ++i) {
            int value = c.value(i);
            array.add(value);
            expected.push_back(value);
        }
        std::sort(expected.begin(), expected.end());
        // The deepest comparison must stay within 32 KiB of the sort's caller for every input
        // shape, including all-equal keys.
        uintptr_t used = stackBytesUsedBy([&] { array.sort(); });
        EXPECT_LT(used, 32u * 1024u);
        EXPECT_TRUE(array.isSorted());
        EXPECT_TRUE(std::equal(array.begin(), array.end(), expected.begin(), expected.end()));
    }
}

TEST(Array, SortKeepsEveryElementAmongEqualKeys)
{
    // Elements equal in key are still distinct: a partition that lost or doubled one would
    // pass a check of the keys alone. Sizes straddle the switch to insertion sort.
    struct Keyed
    {
        int key;
        int id;
    };
    struct KeyLess
    {
        bool operator()(const Keyed& a, const Keyed& b) const { return a.key < b.key; }
    };
    std::mt19937 random(3);
    struct Case
    {
        const char* name;
        int keys;
    };
    const Case cases[] = {{"all equal", 1}, {"two keys", 2}, {"three keys", 3}, {"ten keys", 10}, {"distinct", 0}};
    for (const Case& c : cases) {
        for (int n : {15, 16, 17, 40, 1000, 20000}) {
            SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
            Array<Keyed, KeyLess> array;
            for (int i = 0; i < n; ++i)
                array.add({c.keys ? int(random() % unsigned(c.keys)) : int(random()), i});
            array.sort();
            // seen marks each id once: a duplicate fails at once, and the count check below
            // catches a lost element.
            std::vector<bool> seen(size_t(n), false);
            for (uint32_t i = 0; i < array.count(); ++i) {
                if (i > 0) {
                    ASSERT_LE(array[i - 1].key, array[i].key) << "at " << i;
                }
                ASSERT_FALSE(seen[size_t(array[i].id)]) << "id " << array[i].id << " twice";
                seen[size_t(array[i].id)] = true;
            }
            EXPECT_EQ(array.count(), uint32_t(n));
        }
    }
}

TEST(Array, SortOfSharedPointersKeepsTheirCounts)
{
    TrackedArray array = makeTracked(300);
    // Reverse, then sort: every element moves at least once.
    std::vector<SharedPtr<Tracked>> held(array.begin(), array.end());
    // held is ordered by SharedPtr's own comparison; the sorted array must end in the same order,
    // so Array's default order agrees with it.
    std::sort(held.begin(), held.end());
    TrackedArray reversed;
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        reversed.add(*it);
    // Clearing the original leaves exactly two owners per object.
    array.clear();
    reversed.sort();
    ASSERT_EQ(reversed.count(), 300u);
    for (uint32_t i = 0; i < reversed.count(); ++i) {
        EXPECT_EQ(reversed[i].get(), held[i].get());
        // One strong reference here, one in `held`.
        EXPECT_EQ(ReferenceBlock::strongOf(reversed[i].block()->count.load()), 2u);
    }
}

TEST(Array, MoveTakesTheStorageAndLeavesTheSourceEmpty)
{
    const int base = Tracked::live;
    {
        TrackedArray source = makeTracked(5);
        source.setSorted(true);
        SharedPtr<Tracked>* storage = source.items();
        // The move hands over the storage pointer itself, and the sorted flag with it; the source
        // is left with no storage, like a new array.
        TrackedArray moved(std::move(source));
        EXPECT_EQ(moved.items(), storage);
        EXPECT_EQ(moved.count(), 5u);
        EXPECT_TRUE(moved.isSorted());
        EXPECT_EQ(source.count(), 0u);
        EXPECT_EQ(source.capacity(), 0u);
        EXPECT_EQ(source.items(), nullptr);
        EXPECT_EQ(Tracked::live - base, 5);

        // The target's own elements go; the moved ones stay alive.
        TrackedArray target = makeTracked(3);
        target.setKeepCapacity(true);
        // Move assignment takes the source's storage but keeps the target's own keep-capacity
        // flag.
        target = std::move(moved);
        EXPECT_EQ(Tracked::live - base, 5);
        EXPECT_EQ(target.items(), storage);
        EXPECT_TRUE(target.keepsCapacity());
        EXPECT_EQ(moved.count(), 0u);

        TrackedArray& self = target;
        // Self-move assignment must leave the elements in place.
        target = std::move(self);
        EXPECT_EQ(target.count(), 5u);

        // A moved-from array is usable again.
        moved.add(SharedPtr<Tracked>(new Tracked));
        EXPECT_EQ(moved.count(), 1u);
    }
    EXPECT_EQ(Tracked::live, base);
}

TEST(Array, MoveAssignmentTakesTheSourceTraits)
{
    // The storage belongs to the traits that allocated it; the budget travels with it.
    Array<int, DefaultSortFunctor, BudgetTraits> source(BudgetTraits{20 * sizeof(int)});
    for (int i = 0; i < 10; ++i)
        source.add(i);
    Array<int, DefaultSortFunctor, BudgetTraits> target(BudgetTraits{0});
    target = std::move(source);
    EXPECT_EQ(target.traits().budget, 20 * sizeof(int));
    // The eleventh add grows to 15 ints, within the moved 20-int budget; the target's own budget
    // of 0 would have refused it.
    target.add(10);
    EXPECT_EQ(target[10], 10);
}

TEST(Array, SortOfSubrangeLeavesTheRest)
{
    Ints array = makeInts({9, 8, 3, 1, 2, 0}, false);
    // The range runs from the start index up to but not including the end: indexes 2 to 4 are
    // sorted, and the 0 at index 5 stays.
    array.sort(2, 5);
    EXPECT_EQ(contents(array), (std::vector<int>{9, 8, 1, 2, 3, 0}));
}

TEST(Array, DefaultOrderOfPointersAndStrings)
{
    int cells[3] = {};
    Array<int*> pointers;
    for (int* p : {&cells[2], &cells[0], &cells[1]})
        pointers.add(p);
    // Pointers sort by address, which here follows the cells' order in the array.
    pointers.sort();
    EXPECT_EQ(pointers[0], &cells[0]);
    EXPECT_EQ(pointers[2], &cells[2]);

    Array<String> strings;
    for (const char* s : {"b", "B", "ab", "a"})
        strings.add(s);
    // Strings sort case-sensitively, with B before a, as in byte order.
    strings.sort();
    const char* expected[] = {"B", "a", "ab", "b"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(strings[i].c_str(), expected[i]);
    EXPECT_EQ(strings.find("ab"), 2u);
    // The sort leaves the array flagged sorted, so find takes the sorted path; the absent A yields
    // the count, 4.
    EXPECT_EQ(strings.find("A"), 4u);
}
