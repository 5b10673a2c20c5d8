/*
 * Tests Map's lazy sorting. insert appends a new key and leaves the map unsorted, find scans while
 * unsorted, and an overwrite or sort puts the entries in key order. find returns count() for an
 * absent key, and keyAt, valueAt and operator[] raise a QalderException when out of range.
 * Randomised runs compare against std::map, including one with a case-folding comparator under
 * which keys that differ only in case are one entry.
 */
#include "core/Map.h"
#include "core/String.h"
#include "tests/support/FatalError.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace qalder;

namespace {

using IntMap = Map<int, int>;

} // namespace

TEST(Map, InsertOverwritesAnExistingKey)
{
    IntMap map;
    map.insert(4, 1);
    // insert returns the stored pair, here the overwritten entry holding 2.
    qPair<int, int>& entry = map.insert(4, 2);
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(entry.value, 2);
    EXPECT_EQ(map.valueAt(map.find(4)), 2);
}

TEST(Map, InsertSortsLazily)
{
    IntMap map;
    for (int key : {5, 1, 3})
        map.insert(key, key * 10);
    // The last new key was appended: the map is unsorted and find scans.
    EXPECT_FALSE(map.isSorted());
    // The entries stay in insertion order 5, 1, 3, so key 3 sits at index 2, and the absent key 2
    // yields 3, the count.
    EXPECT_EQ(map.keyAt(2), 3);
    EXPECT_EQ(map.find(3), 2u);
    EXPECT_EQ(map.find(2), 3u);

    // Overwriting sorts first and leaves the map sorted.
    map.insert(5, 51);
    EXPECT_TRUE(map.isSorted());
    // After the sort the keys are 1, 3, 5, which 2i+1 produces for i = 0, 1, 2.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(map.keyAt(i), int(2 * i + 1));
    EXPECT_EQ(map.valueAt(map.find(5)), 51);
}

TEST(Map, FindReturnsCountWhenAbsent)
{
    struct Case
    {
        const char* name;
        int key;
        bool sorted;
    };
    const Case cases[] = {
        {"below first, sorted", -1, true},    {"above last, sorted", 99, true}, {"gap, sorted", 4, true},
        {"below first, unsorted", -1, false}, {"gap, unsorted", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntMap map;
        // On an empty map the miss value is 0, which is again the count.
        EXPECT_EQ(map.find(c.key), 0u);
        for (int key : {1, 3, 5, 7})
            map.insert(key, 0);
        if (c.sorted)
            map.sort();
        ASSERT_EQ(map.isSorted(), c.sorted);
        // Four keys, so every miss, whether the map is searched sorted or scanned unsorted,
        // returns 4.
        EXPECT_EQ(map.find(c.key), 4u);
    }
}

TEST(Map, MatchesAReferenceMapOverManyInserts)
{
    // Seed 11 makes the 2000 draws repeat from run to run; keys range over 500 values, so most are
    // overwritten, and reference keeps the last value of each.
    std::mt19937 random(11);
    Map<String, int> map;
    std::map<std::string, int> reference;
    for (int i = 0; i < 2000; ++i) {
        std::string key = std::to_string(random() % 500);
        map.insert(key.c_str(), i);
        reference[key] = i;
    }
    map.sort();
    ASSERT_EQ(map.count(), reference.size());
    uint32_t index = 0;
    // The test requires Map's String order to match std::map's string order, so "10" comes before
    // "9".
    for (const auto& [key, value] : reference) {
        EXPECT_STREQ(map.keyAt(index).c_str(), key.c_str());
        EXPECT_EQ(map.valueAt(index), value);
        EXPECT_EQ(map.find(key.c_str()), index);
        ++index;
    }
}

TEST(Map, InsertInOrderKeepsEveryStepSortedAndMatchesAReferenceMap)
{
    std::mt19937 random(5);
    Map<String, int, FoldCaseStringMapSortFunctor> map;
    // An unsorted start: the first in-order insert sorts what is there.
    map.insert("m", -1);
    map.insert("b", -2);
    std::map<std::string, int> reference{{"m", -1}, {"b", -2}};
    for (int i = 0; i < 600; ++i) {
        // Keys of one case in the reference, either case in the map: overwrites must find them.
        std::string key = "res:" + std::to_string(random() % 200);
        String spelled(key.c_str());
        // Every odd step spells the key in upper case, so an overwrite has to find an entry stored
        // in the other case.
        if (i % 2 == 1)
            spelled.toUpperCase();
        const qPair<String, int>& entry = map.insertInOrder(spelled, i);
        reference[key] = i;
        ASSERT_TRUE(map.isSorted());
        EXPECT_EQ(entry.value, i);
        EXPECT_EQ(map.valueAt(map.find(key.c_str())), i);
    }
    ASSERT_EQ(map.count(), reference.size());
    // Strictly increasing neighbours show that no key was stored twice.
    for (uint32_t i = 1; i < map.count(); ++i)
        EXPECT_LT(map.keyAt(i - 1).compare(map.keyAt(i), false), 0);
    for (const auto& [key, value] : reference)
        EXPECT_EQ(map.valueAt(map.find(key.c_str())), value) << key;
}

TEST(Map, BadIndexIsFatal)
{
    IntMap map;
    map.insert(1, 1);
    const IntMap& constMap = map;
    // One entry, so index 1 is already past the end; an empty map fails on index 0.
    EXPECT_EQ(test::fatalText([&] { map[1]; }), "Map index out of range!");
    EXPECT_THROW(map.valueAt(1), QalderException);
    EXPECT_THROW(constMap.keyAt(1), QalderException);
    EXPECT_THROW(IntMap()[0], QalderException);
}

TEST(Map, GetOrInsertAddsADefaultValue)
{
    IntMap map;
    // The first call inserts a default 0, and both calls return the same value, so 0 + 2 + 2 ends
    // at 4.
    map.getOrInsert(3) += 2;
    map.getOrInsert(3) += 2;
    EXPECT_EQ(map.count(), 1u);
    EXPECT_EQ(map.valueAt(0), 4);
}

TEST(Map, FoldCaseMapTreatsCasesAsOneKey)
{
    Map<String, int, FoldCaseStringMapSortFunctor> map;
    map.insert("Model.3DS", 1);
    map.insert("texture.png", 2);
    map.insert("MODEL.3ds", 3);
    EXPECT_EQ(map.count(), 2u);
    uint32_t index = map.find("model.3ds");
    ASSERT_LT(index, map.count());
    EXPECT_EQ(map.valueAt(index), 3);
    EXPECT_STREQ(map.keyAt(index).c_str(), "MODEL.3ds"); // an overwrite takes the new key's spelling

    Map<String, int> exact;
    exact.insert("Model.3DS", 1);
    // Without the folding functor the lookup misses and returns the count, 1.
    EXPECT_EQ(exact.find("model.3ds"), 1u);
}

TEST(Map, RemoveDropsTheEntry)
{
    IntMap map;
    for (int key : {1, 2, 3})
        map.insert(key, key);
    map.sort();
    EXPECT_TRUE(map.remove(2));
    EXPECT_FALSE(map.remove(2));
    EXPECT_EQ(map.count(), 2u);
    // After removing 2 from 1, 2, 3, key 3 moves down to index 1.
    EXPECT_EQ(map.keyAt(1), 3);
}
