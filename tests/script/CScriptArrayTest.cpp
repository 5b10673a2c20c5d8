/*
 * Exercises the script array through script snippets and direct engine calls: making, growing and
 * copying arrays, sorting and searching, the script exceptions for bad indices, sizes, missing
 * comparison methods and changes made during a call, garbage collection of cycles, the
 * reference-count limit and allocation failure. Most tests compile Classes ahead of each case's
 * body and compare what result returns with the expected text, where a leading '!' stands for a
 * script exception with that message. The direct-engine test calls the array from C++ with no
 * script running, where failures return null or change nothing instead of raising.
 */
#include "script/addons/CScriptArray.h"
#include "core/Memory.h"
#include "core/RefBase.h"
#include "core/String.h"

#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

using namespace qalder;

using qalder::test::SnippetCase;

namespace {

/// Script classes the cases share: ordered by key, equal by key, each with a tag.
const char* const Classes = R"(
class Keyed {
    int key; String tag;
    Keyed() {}
    Keyed(int k, const String &in t) { key = k; tag = t; }
    int opCmp(const Keyed &in other) const { return key - other.key; }
}
class Plain { int value; }
class TwoEquals {
    bool opEquals(const TwoEquals &in other) const { return true; }
    bool opEquals(TwoEquals@ other) const { return true; }
}
String tags(Keyed@[]@ list) {
    String text;
    for (uint i = 0; i < list.length; i++) text += (list[i] is null ? String("null") : list[i].tag);
    return text;
}
class Holder { Vector3[] points; }
class Ranked { int key; int index; int opCmp(const Ranked &in other) const { return key - other.key; } }
class Liar {
    int opCmp(const Liar &in other) const { seed = seed * 1103515245 + 12345; return int((seed >> 16) % 3) - 1; }
}
uint seed = 7;
class Meddler {
    int key;
    int opCmp(const Meddler &in other) const { meddled.resize(meddled.length / 2); return key - other.key; }
}
Meddler[] meddled;
String ints(int[]@ list) {
    String text;
    for (uint i = 0; i < list.length; i++) { if (i > 0) text += ","; text += String(list[i]); }
    return text;
}
)";

/// Each case is the body of "String@ result()" after the shared classes.
class CScriptArrayTest : public test::ScriptFixture
{};

TEST_F(CScriptArrayTest, MakingGrowingAndShrinking)
{
    // The assignment cases check that b = a copies elements rather than sharing them: changing
    // a[0] afterwards leaves b as it was, for ints and for script objects alike.
    const SnippetCase cases[] = {
        {"empty list of int", "int[] a = {}; return String(a.length);", "0"},
        {"empty list of handles", "Keyed@[] a = {}; return String(a.isEmpty());", "true"},
        {"length factory", "int[] a(3); return String(a.length);", "3"},
        {"handles start null", "Keyed@[] a(2); return String(a[0] is null && a[1] is null);", "true"},
        {"fill factory", "int[] a(3, 7); return ints(a);", "7,7,7"},
        {"objects are made by their default factory", "Keyed[] a(2); a[1].key = 4; return String(a[0].key + a[1].key);",
         "4"},
        {"list of objects", "Keyed[] a = {Keyed(1, \"x\"), Keyed(2, \"y\")}; return a[0].tag + a[1].tag;", "xy"},
        {"list of handles", "Keyed k(1, \"h\"); Keyed@[] a = {k, null, k}; return tags(a);", "hnullh"},
        {"insertAt with the count appends", "int[] a = {1, 2}; a.insertAt(2, 3); return ints(a);", "1,2,3"},
        {"insertAt in the middle", "int[] a = {1, 3}; a.insertAt(1, 2); return ints(a);", "1,2,3"},
        {"removeAt keeps order", "int[] a = {1, 2, 3, 4}; a.removeAt(1); return ints(a);", "1,3,4"},
        {"resize and the length property", "int[] a = {1, 2, 3}; a.resize(1); a.length = 2; a[1] = 9; return ints(a);",
         "1,9"},
        {"add", "String[] a; a.add(\"x\"); a.add(\"y\"); return a[0] + a[1];", "xy"},
        {"assignment copies elements", "int[] a = {1, 2}; int[] b = {5}; b = a; a[0] = 9; return ints(b);", "1,2"},
        {"assignment of objects keeps them apart",
         "Keyed[] a = {Keyed(1, \"x\")}; Keyed[] b; b = a; a[0].tag = \"changed\"; return b[0].tag;", "x"},
        {"reverse", "int[] a = {1, 2, 3, 4, 5}; a.reverse(); return ints(a);", "5,4,3,2,1"},
        {"equality", "int[] a = {1, 2}; int[] b = {1, 2}; int[] c = {1}; return String(a == b) + String(a == c);",
         "truefalse"},
        {"equality of strings uses opEquals",
         "String[] a = {\"x\", \"y\"}; String[] b = {\"x\", \"y\"}; return String(a == b);", "true"},
        {"setCapacity keeps the elements", "int[] a = {1, 2}; a.setCapacity(100); a.add(3); return ints(a);", "1,2,3"},
    };
    expectResults(cases, Classes);
}

// Each failure must end the snippet with the expected script exception rather than a wrong result;
// the sort and find cases fail on empty arrays too, so the element type's comparison methods are
// checked before any element is compared.
TEST_F(CScriptArrayTest, FailuresAreScriptExceptions)
{
    // sortAsc(5, 2) fails because the range starts past the end with a count above 0; the same
    // start with count 0 is accepted in SortingAndSearching.
    const SnippetCase cases[] = {
        {"index past the end", "int[] a(2); return String(a[2]);", "!Index out of bounds"},
        {"removeAt with the count", "int[] a = {1, 2}; a.removeAt(2); return ints(a);", "!Index out of bounds"},
        {"insertAt past the count", "int[] a = {1, 2}; a.insertAt(3, 0); return ints(a);", "!Index out of bounds"},
        {"too large an array", "int[] a(uint(2000000000)); return \"made\";", "!Too large array size"},
        {"too large a resize", "int[] a; a.resize(uint(4000000000)); return \"resized\";", "!Too large array size"},
        {"sorting a class without opCmp, even empty", "Plain[] a; a.sortAsc(); return \"sorted\";",
         "!Type 'Plain' does not have a matching opCmp method"},
        {"searching a class without opEquals or opCmp, even empty", "Plain@[] a; Plain p; a.find(p); return \"found\";",
         "!Type 'Plain' does not have a matching opEquals or opCmp method"},
        {"two qualifying opEquals", "TwoEquals[] a(1); TwoEquals t; a.find(t); return \"found\";",
         "!Type 'TwoEquals' has multiple matching opEquals or opCmp methods"},
        {"sorting a range past the end", "int[] a = {3, 2, 1}; a.sortAsc(5, 2); return ints(a);",
         "!Index out of bounds"},
    };
    expectResults(cases, Classes);
}

// Checks the order for each primitive width and sign, the stability of both sorts, where nulls go,
// and that an opCmp which contradicts itself or changes the array can neither lose elements nor
// keep the sort running on a changed array.
TEST_F(CScriptArrayTest, SortingAndSearching)
{
    // For example, sortAsc(1, 3) on 5,4,3,2,1 sorts only 4,3,2 and leaves 5 and 1 in place, giving
    // 5,2,3,4,1. Keys 2a,1b,2c,1d sort ascending to bdac and descending to acbd, equal keys
    // keeping their first order. find(2) on int64 gives -1 although 0x100000002 has 2 in its low
    // 32 bits, so comparisons use all 64. find(1, 7) skips index 0 and finds 2; find(3, 7) starts
    // past the end and gives -1.
    const SnippetCase cases[] = {
        {"range of count 0 does nothing", "int[] a = {3, 2, 1}; a.sortAsc(5, 0); a.sortDesc(1, 1); return ints(a);",
         "3,2,1"},
        {"a range", "int[] a = {5, 4, 3, 2, 1}; a.sortAsc(1, 3); return ints(a);", "5,2,3,4,1"},
        {"int64 beyond 32 bits",
         "int64[] a = {0x100000001, 0x200000000, 0x100000002, -0x100000000}; a.sortAsc();"
         " return String(a[0] == -0x100000000) + String(a[1] == 0x100000001) + String(a[3] == 0x200000000)"
         " + String(a.find(0x100000002)) + String(a.find(2));",
         "truetruetrue2-1"},
        {"unsigned and float orders",
         "uint[] u = {uint(4000000000), 1}; u.sortAsc(); float[] f = {2.5f, -1.0f, 0.5f}; f.sortDesc();"
         " return String(u[0]) + \",\" + String(f[0]) + \",\" + String(f[2]);",
         "1,2.5,-1"},
        {"stable ascending",
         "Keyed[] a = {Keyed(2, \"a\"), Keyed(1, \"b\"), Keyed(2, \"c\"), Keyed(1, \"d\")}; a.sortAsc();"
         " return a[0].tag + a[1].tag + a[2].tag + a[3].tag;",
         "bdac"},
        {"stable descending",
         "Keyed[] a = {Keyed(2, \"a\"), Keyed(1, \"b\"), Keyed(2, \"c\"), Keyed(1, \"d\")}; a.sortDesc();"
         " return a[0].tag + a[1].tag + a[2].tag + a[3].tag;",
         "acbd"},
        {"nulls first in ascending order",
         "Keyed@[] a = {Keyed(2, \"x\"), null, Keyed(1, \"y\"), null}; a.sortAsc(); return tags(a);", "nullnullyx"},
        {"strings by their bytes", "String[] a = {\"b\", \"B\", \"a\"}; a.sortAsc(); return a[0] + a[1] + a[2];",
         "Bab"},
        {"find uses opCmp without opEquals",
         "Keyed[] a = {Keyed(1, \"a\"), Keyed(2, \"b\")}; return String(a.find(Keyed(2, \"other\")));", "1"},
        {"find from a start", "int[] a = {7, 8, 7}; return String(a.find(1, 7)) + String(a.find(3, 7));", "2-1"},
        {"stable over many equal keys",
         "Ranked[] a(3000); for (int i = 0; i < 3000; i++) { a[i].key = (i * 7919) % 11; a[i].index = i; }"
         " a.sortAsc(); for (uint i = 1; i < a.length; i++) {"
         " if (a[i - 1].key > a[i].key || (a[i - 1].key == a[i].key && a[i - 1].index > a[i].index))"
         " return \"out of order at \" + String(i); } return \"ordered\";",
         "ordered"},
        {"many ints both ways",
         "int[] a; for (int i = 0; i < 5000; i++) a.add((i * 7919) % 5003 - 2500); int[] b = a; a.sortAsc();"
         " b.sortDesc(); for (uint i = 1; i < a.length; i++) { if (a[i - 1] > a[i] || b[i - 1] < b[i])"
         " return \"out of order\"; } return String(a[0]) + \" \" + String(b[0]);",
         "-2500 2502"},
        {"an opCmp that contradicts itself still leaves every element",
         "Liar[] a(500); Liar@ first = a[0]; a.sortAsc(); return String(a.length) + String(a.findByRef(first) >= 0);",
         "500true"},
        {"an opCmp that changes the array ends the sort",
         "meddled.resize(64); for (uint i = 0; i < 64; i++) meddled[i].key = 64 - i; meddled.sortAsc();"
         " return String(meddled.length);",
         "!Cannot use Meddler[] while one of its own calls runs script code"},
        {"findByRef of handles", "Keyed k(1, \"k\"); Keyed@[] a = {Keyed(1, \"k\"), k}; return String(a.findByRef(k));",
         "1"},
        {"findByRef of objects matches only its own elements",
         "Keyed[] a = {Keyed(1, \"a\"), Keyed(1, \"a\")}; Keyed other(1, \"a\");"
         " return String(a.findByRef(a[1])) + String(a.findByRef(other));",
         "1-1"},
    };
    expectResults(cases, Classes);
}

// Works on the array from C++ with no script running, to measure how capacity grows and how
// failures behave outside a script.
TEST_F(CScriptArrayTest, AppendingGrowsGeometrically)
{
    asITypeInfo* type = engine()->GetTypeInfoByDecl("Array<int>");
    ASSERT_NE(type, nullptr);
    CScriptArray* array = CScriptArray::create(type, 2);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->capacity(), 2u);
    // Each growth copies every element: their number must grow with log n, not n.
    int grown = 0;
    for (int value = 0; value < 100000; ++value) {
        uint32_t before = array->capacity();
        array->add(&value);
        // A bool adds 1 exactly when this add changed the capacity.
        grown += array->capacity() != before;
    }
    EXPECT_EQ(array->length(), 100002u);
    EXPECT_LT(grown, 40);
    // Capacity at most twice the length bounds the spare room the growth factor may leave.
    EXPECT_LE(array->capacity(), 2u * array->length());
    // The two elements made by create stay at indices 0 and 1, so the value v appended lands at
    // index v + 2, which this spot check at every 997th index relies on.
    for (uint32_t i = 2; i < array->length(); i += 997)
        ASSERT_EQ(*static_cast<int*>(array->at(i)), static_cast<int>(i - 2));
    // Engine code without a running script: failures change nothing and raise nothing.
    EXPECT_EQ(array->at(100002), nullptr);
    array->removeAt(100002);
    EXPECT_EQ(array->length(), 100002u);
    // Gives back the reference create returned.
    array->release();
}

// Value types such as Vector3 and Quaternion are kept inline; the expected "100" reads a default
// Quaternion's w as 1 and a default's x and z as 0. In the list case, 1,2 becomes 1,3,2 by
// insertAt, 1,3,2,4 by add, 3,2,4 by removeAt and 4,2,3 by reverse, giving "423".
TEST_F(CScriptArrayTest, PlainValueElementsLiveInline)
{
    const SnippetCase cases[] = {
        {"default elements are default objects",
         "Quaternion[] q(3); Vector3[] v(2);"
         " return String(q[2].w) + String(q[0].x) + String(v[1].z);",
         "100"},
        {"fill",
         "Vector3[] a(3, Vector3(1, 2, 3)); a[1].y = 7; return String(a[0].y) + String(a[1].y) + String(a[2].y);",
         "272"},
        {"list, insert, remove and reverse",
         "Vector3[] a = {Vector3(1, 0, 0), Vector3(2, 0, 0)}; a.insertAt(1, Vector3(3, 0, 0)); a.add(Vector3(4, 0, 0));"
         " a.removeAt(0); a.reverse(); String t; for (uint i = 0; i < a.length; i++) t += String(a[i].x); return t;",
         "423"},
        {"growing keeps the values",
         "Vector4[] a; for (int i = 0; i < 1000; i++) a.add(Vector4(i, i, i, i));"
         " a.resize(2000); return String(a[999].w) + \" \" + String(a[1999].w);",
         "999 0"},
        {"find by opEquals",
         "Vector2[] a = {Vector2(1, 1), Vector2(2, 2), Vector2(2, 2)};"
         " return String(a.find(Vector2(2, 2))) + String(a.find(2, Vector2(2, 2))) + String(a.find(Vector2(5, 5)));",
         "12-1"},
        {"assignment and equality",
         "Vector3[] a = {Vector3(1, 2, 3)}; Vector3[] b; b = a; a[0].x = 9;"
         " return String(b[0].x) + String(a == b) + String(b == b);",
         "1falsetrue"},
        {"in script classes", "Holder h; h.points.add(Vector3(5, 6, 7)); Holder k = h; return String(k.points[0].z);",
         "7"},
    };
    expectResults(cases, Classes);
}

// Two Nodes linked through each other's handle arrays can only be freed by the collector: after
// makeCycle returns, the number of objects the collector holds has grown, and a full cycle brings
// it back to where it was before the call.
TEST_F(CScriptArrayTest, GarbageCollectorFreesCyclesThroughArrays)
{
    ASSERT_GE(build("class Node { Node@[] links; }\n"
                    "void makeCycle() { Node a; Node b; a.links.add(b); b.links.add(a); }\n"),
              0);
    // Collecting first clears what building left, so before is a settled baseline.
    engine()->GarbageCollect(asGC_FULL_CYCLE);
    asUINT before = 0;
    engine()->GetGCStatistics(&before);
    ASSERT_EQ(call("void makeCycle()"), "(null)");
    asUINT withCycle = 0;
    engine()->GetGCStatistics(&withCycle);
    EXPECT_GT(withCycle, before);
    engine()->GarbageCollect(asGC_FULL_CYCLE);
    asUINT after = 0;
    engine()->GetGCStatistics(&after);
    EXPECT_EQ(after, before);
}

// The cases expect asOBJ_GC only where an element could lead back to the array: handles to a class
// that is not final, handles to an interface, and arrays of such arrays. Closed is final and holds
// only an int, so nothing reachable from its elements can refer back to the array.
TEST_F(CScriptArrayTest, OnlyArraysThatCanCloseACycleAreCollected)
{
    ASSERT_GE(build("class Open { Open@ next; }\n"
                    "final class Closed { int value; }\n"
                    "interface Shape {}\n"
                    "Timer@[] timers; Open@[] opens; Closed@[] closeds; Shape@[] shapes; int[] numbers;\n"),
              0);
    struct Case
    {
        const char* declaration;
        bool collected;
    };
    const Case cases[] = {
        {"int[]", false},  {"Timer@[]", false}, {"Closed@[]", false},
        {"Open@[]", true}, {"Shape@[]", true},  {"Open@[][]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        asITypeInfo* type = module_->GetTypeInfoByDecl(c.declaration);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ((type->GetFlags() & asOBJ_GC) != 0, c.collected);
    }
}

} // namespace

TEST_F(CScriptArrayTest, FillingPastTheReferenceLimitStopsAndKeepsTheObjectAlive)
{
    // Filling stops at the first refused reference instead of pushing the count past what it
    // holds, which would free the object while handles to it remain.
    ASSERT_GE(build("String@ kept = String(\"a text long enough to live on the heap, not inside\");\n"
                    "String@ fill() { String@[] many(70000, @kept); return \"filled\"; }\n"
                    "String@ text() { return kept; }\n"),
              0);
    // Reads the String pointer held by the global handle kept, so its reference block can be
    // found.
    auto* kept = *static_cast<String**>(module_->GetAddressOfGlobalVar(module_->GetGlobalVarIndexByName("kept")));
    ReferenceBlock* block = ReferenceBlock::of(kept);
    // Seeded 50,000 below the limit: that many real holders would take gigabytes.
    const uint64_t seed = uint64_t(ReferenceBlock::DangerousCount - 50000) * ReferenceBlock::StrongAndWeak;
    // Starts the shared count 50,000 steps below the dangerous level, so the 70,000 references the
    // fill asks for would cross it partway through.
    block->count.fetch_add(seed);
    EXPECT_EQ(call("String@ fill()"), "!Refcount dangerously high!");
    // Taking the seed off again restores the real count before the last check.
    block->count.fetch_sub(seed);
    // The string still reads intact, so the refused fill gave back no more references than it
    // took.
    EXPECT_EQ(call("String@ text()"), "a text long enough to live on the heap, not inside");
}

namespace {

/// What the script library may still allocate, as under a process memory limit.
size_t memoryLeft = 0;

// Refuses any request larger than what is left and otherwise charges it to the budget; freeing
// goes straight to memFree and credits nothing back, so the budget caps the total allocated while
// it is installed.
void* budgetedAlloc(size_t size)
{
    if (size > memoryLeft)
        return nullptr;
    memoryLeft -= size;
    return memAlloc(size);
}

/// Routes the script library's allocations through the budget while it lives.
struct MemoryBudget
{
    // The budget is one global, so it is only meaningful with a single MemoryBudget alive;
    // destruction restores memAlloc whatever was installed before.
    explicit MemoryBudget(size_t bytes)
    {
        memoryLeft = bytes;
        asSetGlobalMemoryFunctions(budgetedAlloc, memFree);
    }
    ~MemoryBudget() { asSetGlobalMemoryFunctions(memAlloc, memFree); }
};

} // namespace

// Each case builds before the budget is installed, so compiling is not charged, then runs result
// under the budget; an allocation that fails partway through making or resizing the array must end
// as the script exception "Out of memory".
TEST_F(CScriptArrayTest, RunningOutOfMemoryIsAScriptException)
{
    struct Budgeted
    {
        const char* name;
        size_t megabytes;
        const char* code;
    };
    // Enough for a buffer of the elements' pointers, not for the objects beside it. (Script
    // class objects are left out: the script library's own factory does not survive a failed
    // allocation.)
    const Budgeted cases[] = {
        {"value type", 400, "Vector4[] a(40000000); return \"made\";"},
        {"value type with a fill value", 400, "Vector4[] a(40000000, Vector4(1, 2, 3, 4)); return \"made\";"},
        {"value type resized", 400, "Vector4[] a(2); a.resize(40000000); return \"resized\";"},
        {"ints", 400, "int[] a(120000000); return \"made\";"},
        {"handles", 400, "Plain@[] a(60000000); return \"made\";"},
    };
    for (const Budgeted& c : cases) {
        SCOPED_TRACE(c.name);
        std::string code = std::string(Classes) + "String@ result() { " + c.code + " }";
        ASSERT_GE(build(code.c_str()), 0);
        // 400 << 20 is 419,430,400 bytes, while 120,000,000 ints at 4 bytes need 480,000,000, so
        // the ints case cannot fit.
        MemoryBudget budget(c.megabytes << 20);
        EXPECT_EQ(call("String@ result()"), "!Out of memory");
    }
}
