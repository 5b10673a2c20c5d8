/*
 * Checks the script-side containers (Vector, List, Deque, Set, Unordered_set, Map, Unordered_map),
 * their iterators, aatc_funcpointer and aatc_Hashfunc_djb2 by running short AngelScript snippets
 * through the shared ScriptFixture. Most tests fill a table of SnippetCase entries (a name, a
 * script body and the expected text) and hand it to expectResults, together with a prelude of
 * script declarations, most often the shared Prelude. An expected text is either the String the
 * snippet returns, a '!' followed by the message of the script exception it must raise, or "build
 * failed". The last two tests instead build a whole module and call make() and then result(), with
 * a full garbage collection in between, to show that reference cycles running through containers
 * are freed.
 */
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::SnippetCase;

namespace {

// Adds nothing of its own. Every test uses the fixture's build, call, engine and expectResults, so
// each TEST_F below starts from whatever state ScriptFixture sets up.
class ScriptContainersTest : public test::ScriptFixture
{};

// Script classes that order and compare by their key, a text of a list of ints, and an opCmp
// that reaches back into the container it is sorting.
const char* const Prelude =
    "class Key {\n"
    "  int k;\n"
    "  Key() {}\n"
    "  Key(int v) { k = v; }\n"
    "  int opCmp(const Key &in o) const { return k - o.k; }\n"
    "  bool opEquals(const Key &in o) const { return k == o.k; }\n"
    "  aatc_hash_t hash() const { return k; }\n"
    "}\n"
    "class Bad {\n"
    "  int k;\n"
    "  int opCmp(const Bad &in o) const { Key@ n; return n.k; }\n"
    "}\n"
    "Vector<Meddler>@ meddled;\n"
    "class Meddler {\n"
    "  int opCmp(const Meddler &in o) const { meddled.push_back(Meddler()); return 0; }\n"
    "}\n"
    "class Plain { int k; }\n"
    "class Sorter { bool reversed; int cmp(int a, int b) { return reversed ? b - a : a - b; } }\n"
    "int byLastDigit(int a, int b) { return a % 10 - b % 10; }\n"
    "String keys(Vector<Key@>@ c) { String s; for (auto it = c.begin(); it++;) { s += String(it.value.k); s += \",\"; } return s; }\n"
    "String ints(Vector<int>@ c) { String s; for (auto it = c.begin(); it++;) { s += String(it.value); s += \",\"; } return s; }\n"
    "String ints(List<int>@ c) { String s; for (auto it = c.begin(); it++;) { s += String(it.value); s += \",\"; } return s; }\n"
    "String ints(Deque<int>@ c) { String s; for (auto it = c.begin(); it++;) { s += String(it.value); s += \",\"; } return s; }\n"
    "String ints(Set<int>@ c) { String s; for (auto it = c.begin(); it++;) { s += String(it.value); s += \",\"; } return s; }\n";

// In the first case, empty() is read before any push, giving "true". Then size 3, v[0] 3, front 3,
// back 2 and empty false give "true3332false". In the erase case, v starts as 1,2,1,5.
// erase_value(1) drops only the first 1 and returns 1, erase_value(7) returns 0, and erase(0) then
// removes the remaining leading 2, which leaves "1,5,".
TEST_F(ScriptContainersTest, VectorKeepsOrderIndexesSortsAndFails)
{
    // Iterators in these snippets are stepped with it++ before their first read. In the loop "for
    // (auto it = c.begin(); it++;)" each element is read once, and it++ yields false at the end.
    // On a one-element Vector, a++ twice reaches end(). Likewise begin() followed by next() stands
    // on the first element, so 10 becomes 11 in the write-through case.
    const SnippetCase cases[] = {
        {"push, index, ends, sizes",
         "Vector<int> v; String e = String(v.empty()); v.push_back(3); v.push_back(1); v.push_back(2);"
         " return e + String(v.size()) + String(v[0]) + String(v.front()) + String(v.back()) + String(v.empty());",
         "true3332false"},
        {"contains, count, erase by value and position",
         "Vector<int> v; v.push_back(1); v.push_back(2); v.push_back(1); v.push_back(5);"
         " String r = String(v.contains(2)) + String(v.contains(9)) + String(v.count(1));"
         " r += String(v.erase_value(1)) + String(v.erase_value(7)); v.erase(0); return r + ints(v);",
         "truefalse2101,5,"},
        {"sort both ways, pop_back",
         "Vector<int> v; v.push_back(3); v.push_back(-1); v.push_back(2);"
         " v.sort(true); String r = ints(v); v.sort(false); r += ints(v);"
         " v.pop_back(); return r + ints(v);",
         "-1,2,3,3,2,-1,3,2,"},
        {"the iterator writes through value and current",
         "Vector<int> v; v.push_back(1); v.push_back(2); for (auto it = v.begin(); it++;) it.value = it.value * 10;"
         " auto it = v.begin(); it.next(); it.current() += 1; return ints(v);",
         "11,20,"},
        {"end, IsEnd and iterator equality",
         "Vector<int> v; v.push_back(1); auto a = v.begin(); a++; a++;"
         " return String(a.IsEnd()) + String(a == v.end()) + String(v.begin() == v.begin());",
         "truetruetrue"},
        {"an empty container iterates nothing",
         "Vector<int> v; int n = 0; for (auto it = v.begin(); it++;) n++;"
         " return String(n) + String(v.begin().IsEnd());",
         "0true"},
        {"String elements sort by bytes",
         "Vector<String> v; v.push_back(\"b\"); v.push_back(\"B\"); v.push_back(\"ab\"); v.push_back(\"a\");"
         " v.sort(true); String s; for (auto it = v.begin(); it++;) s += it.value + \",\";"
         " return s + String(v.contains(\"ab\")) + String(v.count(\"A\"));",
         "B,a,ab,b,true0"},
        {"script objects by opCmp and opEquals, stored as copies",
         "Vector<Key> v; Key k(3); v.push_back(k); k.k = 1; v.push_back(k); v.push_back(Key(2)); v.sort(true);"
         " return String(v[0].k) + String(v[1].k) + String(v[2].k) + String(v.contains(Key(2))) + String(v.count(Key(7)));",
         "123true0"},
        {"handles keep the object and compare through it",
         "Vector<Key@> v; Key a(5); Key b(4); v.push_back(a); v.push_back(b); v.push_back(null); a.k = 6;"
         " v.sort(true); return String(v[0] is null) + String(v[1].k) + String(v[2].k) + String(v.contains(Key(6)));",
         "true46true"},
        {"a write through opIndex replaces the element",
         "Vector<Key@> v; v.push_back(Key(1)); @v[0] = Key(9);"
         " Vector<int> w; w.push_back(1); w[0] = 4;"
         " return String(v[0].k) + String(w[0]);",
         "94"},
        {"index past the end", "Vector<int> v; v.push_back(1); return String(v[1]);",
         "!Vector<int>::opIndex(1) is out of bounds. Size = 1."},
        {"negative index", "Vector<int> v; v.push_back(1); return String(v[-1]);",
         "!Vector<int>::opIndex(-1) is out of bounds. Size = 1."},
        {"erase in an empty vector", "Vector<int> v; v.erase(0); return \"\";",
         "!Vector<int>::erase called but the container is empty."},
        {"front of an empty vector", "Vector<int> v; return String(v.front());",
         "!Vector<int>::front called but the container is empty."},
        {"back of an empty vector", "Vector<int> v; return String(v.back());",
         "!Vector<int>::back called but the container is empty."},
        {"pop_back of an empty vector", "Vector<int> v; v.pop_back(); return \"\";",
         "!Vector<int>::pop_back called but the container is empty."},
        {"a stale iterator reports invalid",
         "Vector<int> v; v.push_back(1); auto it = v.begin(); v.push_back(2);"
         " return String(it.IsValid());",
         "false"},
        {"a stale iterator throws",
         "Vector<int> v; v.push_back(1); auto it = v.begin(); v.push_back(2); it++;"
         " return \"\";",
         "!Invalid iterator. Container has been modified during iteration."},
        {"a sorted container makes old iterators stale",
         "Vector<int> v; v.push_back(1); auto it = v.begin(); v.sort(true); return String(it.value);",
         "!Invalid iterator. Container has been modified during iteration."},
        {"reading past the end", "Vector<int> v; auto it = v.end(); return String(it.value);",
         "!Invalid iterator. The iterator is at the end of the container."},
        {"a failing opCmp fails the sort",
         "Vector<Bad> v; v.push_back(Bad()); v.push_back(Bad()); v.sort(true);"
         " return \"\";",
         "!Null pointer access"},
        {"an opCmp changing the container it sorts",
         "Vector<Meddler> v; @meddled = v; v.push_back(Meddler());"
         " v.push_back(Meddler()); v.sort(true); return \"\";",
         "!Cannot use Vector<Meddler> while one of its own calls runs script code"},
        {"elements without opCmp do not sort",
         "Vector<Vector3> v; v.push_back(Vector3(1, 2, 3));"
         " v.push_back(Vector3(1, 2, 3)); v.sort(true); return \"\";",
         "!Type 'Vector3' has no method required for container's 'Vector::sort' method."},
    };
    // Bad's opCmp reads k through a Key@ that is never set, which is where "Null pointer access"
    // comes from. Meddler's opCmp pushes onto the global meddled, which the case points at the
    // very Vector being sorted. The container refuses that re-entry with its own message.
    expectResults(cases, Prelude);
}

// In the first case, push_back 2, push_front 1, push_back 3 and push_front 0 give 0,1,2,3. Popping
// once at each end leaves 1,2, so size 2, front 1 and back 2 follow, giving "1,2,212".
TEST_F(ScriptContainersTest, ListGrowsAtBothEnds)
{
    // In the second case, count(4) is 2 but erase_value(4) without a flag removes only the first 4
    // and returns 1. That leaves 1,4,9, which is already ascending, and sort(false) turns it into
    // 9,4,1.
    const SnippetCase cases[] = {
        {"push and pop at both ends",
         "List<int> l; l.push_back(2); l.push_front(1); l.push_back(3); l.push_front(0); l.pop_front(); l.pop_back();"
         " return ints(l) + String(l.size()) + String(l.front()) + String(l.back());",
         "1,2,212"},
        {"contains, count, erase, sort both ways",
         "List<int> l; l.push_back(4); l.push_back(1); l.push_back(4); l.push_back(9);"
         " String r = String(l.contains(9)) + String(l.count(4)) + String(l.erase_value(4)) + ints(l);"
         " l.sort(true); r += ints(l); l.sort(false); return r + ints(l);",
         "true211,4,9,1,4,9,9,4,1,"},
        {"handles sort by opCmp",
         "List<Key@> l; l.push_back(Key(2)); l.push_back(Key(1)); l.sort(true);"
         " return String(l.front().k) + String(l.back().k);",
         "12"},
        {"clear empties it and stales iterators",
         "List<int> l; l.push_back(1); auto it = l.begin(); l.clear(); return String(l.empty()) + String(it.IsValid());",
         "truefalse"},
        {"pop_front of an empty list", "List<int> l; l.pop_front(); return \"\";",
         "!List<int>::pop_front called but the container is empty."},
        {"front of an empty list", "List<int> l; return String(l.front());",
         "!List<int>::front called but the container is empty."},
        {"a stale iterator throws",
         "List<int> l; l.push_back(1); auto it = l.begin(); l.pop_back(); it++;"
         " return \"\";",
         "!Invalid iterator. Container has been modified during iteration."},
    };
    // clear() and pop_back() both count as changes that stale a List's iterators, just as
    // push_back does for Vector.
    expectResults(cases, Prelude);
}

// In the first case, push_back 2, push_front 1 and push_back 3 give 1,2,3. d[1] = 7 writes through
// the index to make 1,7,3, and erase(0) leaves 7,3. So size 2, front 7 and back 3 give "7,3,273".
TEST_F(ScriptContainersTest, DequeIndexesAndGrowsAtBothEnds)
{
    // In the second case, d becomes 8,5,5. contains(8) is true, count(5) is 2 and erase_value(8)
    // returns 1. Then push_back(1) gives 5,5,1, which sorts to 1,5,5 and back to 5,5,1.
    const SnippetCase cases[] = {
        {"both ends and index",
         "Deque<int> d; d.push_back(2); d.push_front(1); d.push_back(3); d[1] = 7; d.erase(0);"
         " return ints(d) + String(d.size()) + String(d.front()) + String(d.back());",
         "7,3,273"},
        {"contains, count, erase, sort both ways",
         "Deque<int> d; d.push_back(5); d.push_front(8); d.push_back(5);"
         " String r = String(d.contains(8)) + String(d.count(5)) + String(d.erase_value(8)); d.push_back(1);"
         " d.sort(true); r += ints(d); d.sort(false); return r + ints(d);",
         "true211,5,5,5,5,1,"},
        {"Strings", "Deque<String> d; d.push_front(\"x\"); d.push_front(\"y\"); d.sort(true); return d[0] + d[1];",
         "xy"},
        {"index past the end", "Deque<int> d; d.push_back(1); return String(d[1]);",
         "!Deque<int>::opIndex(1) is out of bounds. Size = 1."},
        {"pop_front of an empty deque", "Deque<int> d; d.pop_front(); return \"\";",
         "!Deque<int>::pop_front called but the container is empty."},
        {"back of an empty deque", "Deque<int> d; return String(d.back());",
         "!Deque<int>::back called but the container is empty."},
        {"a stale iterator throws",
         "Deque<int> d; d.push_back(1); auto it = d.begin(); d.push_front(0);"
         " return String(it.value);",
         "!Invalid iterator. Container has been modified during iteration."},
    };
    // In the Strings case, y is pushed in front of x, so only the ascending sort brings back "xy".
    // The later error cases show Deque raising the same out-of-bounds and empty-container messages
    // as Vector, with its own name in them.
    expectResults(cases, Prelude);
}

// A second insert of an equal value is ignored. The first case ends up holding -2,3,5 in ascending
// order whatever the insertion order, so size is 3, count(5) is 1 and count(4) is 0.
TEST_F(ScriptContainersTest, SetKeepsOneOfEachInAscendingOrder)
{
    // erase returns whether something was removed. The first erase(1) gives true and the repeat
    // gives false, and only 2 stays behind.
    const SnippetCase cases[] = {
        {"insert, duplicates, order, sizes",
         "Set<int> s; s.insert(5); s.insert(-2); s.insert(5); s.insert(3);"
         " return ints(s) + String(s.size()) + String(s.count(5)) + String(s.count(4));",
         "-2,3,5,310"},
        {"erase and contains",
         "Set<int> s; s.insert(1); s.insert(2); String r = String(s.erase(1)) + String(s.erase(1));"
         " return r + String(s.contains(1)) + String(s.contains(2)) + ints(s);",
         "truefalsefalsetrue2,"},
        {"String keys by bytes",
         "Set<String> s; s.insert(\"b\"); s.insert(\"a\"); s.insert(\"B\"); s.insert(\"a\"); String r;"
         " for (auto it = s.begin(); it++;) r += it.value; return r + String(s.contains(\"B\"));",
         "Babtrue"},
        {"script objects by opCmp",
         "Set<Key> s; s.insert(Key(3)); s.insert(Key(1)); s.insert(Key(3)); String r;"
         " for (auto it = s.begin(); it++;) r += String(it.value.k);"
         " return r + String(s.contains(Key(1)));",
         "13true"},
        {"handles by their opCmp",
         "Set<Key@> s; Key a(2); s.insert(a); s.insert(Key(2)); s.insert(Key(1));"
         " String r; for (auto it = s.begin(); it++;) r += String(it.value.k);"
         " return r + String(s.size());",
         "122"},
        {"float keys",
         "Set<float> s; s.insert(0.5f); s.insert(-1); s.insert(0.5f); String r;"
         " for (auto it = s.begin(); it++;) r += String(it.value) + \";\"; return r;",
         "-1;0.5;"},
        {"values are read-only", "Set<int> s; s.insert(1); auto it = s.begin(); it++; it.value = 2; return \"\";",
         "build failed"},
        {"a stale iterator throws", "Set<int> s; s.insert(1); auto it = s.begin(); s.insert(2); it++; return \"\";",
         "!Invalid iterator. Container has been modified during iteration."},
        {"a failing opCmp fails the insert", "Set<Bad> s; s.insert(Bad()); s.insert(Bad()); return \"\";",
         "!Null pointer access"},
        {"elements without opCmp fail the insert", "Set<Vector3> s; s.insert(Vector3(1, 2, 3)); return \"\";",
         "!Type 'Vector3' has no method required for container's 'Set::insert' method."},
    };
    // In the handle case, Key(2) is treated as the same as a(2) through opCmp on the pointed-to
    // objects, so it is dropped. That leaves 1 and 2 and a size of 2, read as "122". The float
    // case inserts the int -1, and it iterates as "-1".
    expectResults(cases, Prelude);
}

// Iteration order is not relied on here. Summing the values gives 5+7 = 12 and checks membership
// without an order, and the duplicate 5 leaves size 2.
TEST_F(ScriptContainersTest, UnorderedSetKeepsOneOfEach)
{
    // Two distinct Key(1) objects behind handles count as one through opEquals, and the two nulls
    // collapse to one entry. That is why the size is 2 and contains(null) is true.
    const SnippetCase cases[] = {
        {"insert, duplicates, sizes, erase",
         "Unordered_set<int> s; s.insert(5); s.insert(7); s.insert(5); int sum = 0;"
         " for (auto it = s.begin(); it++;) sum += it.value;"
         " return String(sum) + String(s.size()) + String(s.count(7)) + String(s.erase(7)) + String(s.contains(7));",
         "1221truefalse"},
        {"Strings",
         "Unordered_set<String> s; s.insert(\"a\"); s.insert(\"A\"); s.insert(\"a\");"
         " return String(s.size()) + String(s.contains(\"A\")) + String(s.contains(\"b\"));",
         "2truefalse"},
        {"script objects by opEquals",
         "Unordered_set<Key> s; s.insert(Key(1)); s.insert(Key(1)); s.insert(Key(2));"
         " return String(s.size()) + String(s.contains(Key(2)));",
         "2true"},
        {"handles by their opEquals, null apart",
         "Unordered_set<Key@> s; s.insert(Key(1)); s.insert(Key(1)); s.insert(null); s.insert(null);"
         " return String(s.size()) + String(s.contains(Key(1))) + String(s.contains(null));",
         "2truetrue"},
        {"a stale iterator throws", "Unordered_set<int> s; auto it = s.begin(); s.insert(1); it++; return \"\";",
         "!Invalid iterator. Container has been modified during iteration."},
    };
    // The stale case takes begin() on an empty set before the insert, which shows that even an
    // iterator that never stood on an element goes stale.
    expectResults(cases, Prelude);
}

// insert leaves an existing key alone, so m[2] still reads "b". The opIndex writes then replace it
// with "c" and add key 3, for a size of 3.
TEST_F(ScriptContainersTest, MapFindsByAscendingKey)
{
    // m.find(1) on a missing key hands back a default String that the script may write to. The
    // next find(1) still gives an empty text and the size stays 0, so the write reached neither
    // the map nor any later lookup.
    const SnippetCase cases[] = {
        {"insert keeps, opIndex replaces",
         "Map<int, String> m; m.insert(2, \"b\"); m.insert(1, \"a\"); m.insert(2, \"x\"); String r = m[2];"
         " m[2] = \"c\"; m[3] = \"d\"; return r + m[2] + String(m.size());",
         "bc3"},
        {"iteration by ascending key",
         "Map<int, int> m; m[30] = 3; m[-10] = 1; m[20] = 2; String r;"
         " for (auto it = m.begin(); it++;) r += String(it.key) + \"=\" + String(it.value) + \",\"; return r;",
         "-10=1,20=2,30=3,"},
        {"the iterator writes values",
         "Map<int, int> m; m[1] = 1; m[2] = 2; for (auto it = m.begin(); it++;)"
         " it.value = it.value * 5; auto it = m.begin(); it++;"
         " return String(it.current_key()) + String(it.current_value()) + String(m[2]);",
         "1510"},
        {"find, find with a flag, a missing key",
         "Map<String, int> m; m[\"a\"] = 4; bool f1; bool f2; int a = m.find(\"a\", f1); int b = m.find(\"z\", f2);"
         " return String(a) + String(f1) + String(b) + String(f2) + String(m.find(\"a\")) + String(m.size());",
         "4true0false41"},
        {"contains and erase",
         "Map<int, int> m; m[1] = 1; m[2] = 2; m.erase(1); m.erase(5);"
         " return String(m.contains(1)) + String(m.contains(2)) + String(m.size());",
         "falsetrue1"},
        {"String keys by bytes",
         "Map<String, int> m; m[\"b\"] = 1; m[\"B\"] = 2; m[\"ab\"] = 3; String r;"
         " for (auto it = m.begin(); it++;) r += it.key + \",\"; return r;",
         "B,ab,b,"},
        {"script object keys by opCmp, handle values",
         "Map<Key, Key@> m; Key v(9); m.insert(Key(2), v); @m[Key(1)] = null; @m[Key(2)] = Key(8); String r;"
         " for (auto it = m.begin(); it++;) r += String(it.key.k) + String(it.value is null); return r + String(m[Key(2)].k);",
         "1true2false8"},
        {"a missing key gives a fresh default each time",
         "Map<int, String> m; m.find(1) = \"dirty\"; return m.find(1) + String(m.size());", "0"},
        {"a stale iterator throws", "Map<int, int> m; m[1] = 1; auto it = m.begin(); m[2] = 2; return String(it.key);",
         "!Invalid iterator. Container has been modified during iteration."},
        {"replacing a value keeps iterators",
         "Map<int, int> m; m[1] = 1; auto it = m.begin(); m[1] = 2; it++;"
         " return String(it.value);",
         "2"},
        {"reading the key past the end", "Map<int, int> m; auto it = m.end(); return String(it.key);",
         "!Invalid iterator. The iterator is at the end of the container."},
    };
    // Writing a new value under an existing key is not counted as a change to the map, so it
    // leaves it valid and it reads 2. Adding a new key, as in the stale case above, does
    // invalidate it.
    expectResults(cases, Prelude);
}

// insert("a", 2) does not replace the 1 already stored. m["b"] read before any write gives 0, so
// m["b"] + 4 stores 4. The result is "1", then 3, then 4, then size 2.
TEST_F(ScriptContainersTest, UnorderedMapFindsByKey)
{
    // Keys 0..99 sum to 4950 and their doubled values to 9900, so every entry is visited exactly
    // once whatever the bucket order.
    const SnippetCase cases[] = {
        {"insert keeps, opIndex replaces",
         "Unordered_map<String, int> m; m.insert(\"a\", 1); m.insert(\"a\", 2); String r = String(m[\"a\"]);"
         " m[\"a\"] = 3; m[\"b\"] = m[\"b\"] + 4; return r + String(m[\"a\"]) + String(m[\"b\"]) + String(m.size());",
         "1342"},
        {"iteration visits every entry",
         "Unordered_map<int, int> m; for (int i = 0; i < 100; i++) m[i] = i * 2; int keys = 0; int values = 0;"
         " for (auto it = m.begin(); it++;) { keys += it.key; values += it.value; } return String(keys) + \",\" + String(values);",
         "4950,9900"},
        {"find, contains, erase",
         "Unordered_map<String, int> m; m[\"x\"] = 5; bool found; int v = m.find(\"y\", found);"
         " m.erase(\"x\"); return String(v) + String(found) + String(m.contains(\"x\")) + String(m.empty());",
         "0falsefalsetrue"},
        {"script object keys by opEquals",
         "Unordered_map<Key, int> m; m[Key(1)] = 1; m[Key(1)] = 2; m[Key(3)] = 3;"
         " return String(m.size()) + String(m[Key(1)]);",
         "22"},
        {"a stale iterator throws",
         "Unordered_map<int, int> m; auto it = m.begin(); m.insert(1, 1); it++; return \"\";",
         "!Invalid iterator. Container has been modified during iteration."},
    };
    expectResults(cases, Prelude);
}

// erase(from, to) on positions is half-open. erase(1, 3) on 0..5 removes positions 1 and 2, and
// erase(2, 2) and erase(3, 1) leave the deque as it is, so "0,3,4,5," is left. erase on iterators
// returns how many it removed: 2 for the range between 1 and 3, 1 for the single 4, and 0 for
// end().
TEST_F(ScriptContainersTest, SequencesOfferTheKitInterface)
{
    // In the erase_value case, 1,2,1,1 loses its first 1 (first = 1), then with the flag both
    // remaining 1s (rest = 2), then nothing (none = 0), leaving "2,". In the insert case, 1,4
    // becomes 1,2,4 by position, 1,2,3,4 by inserting before the iterator at 4, and appending at
    // end() adds 5.
    const SnippetCase cases[] = {
        {"erase(int) erases a position",
         "Vector<int> v; for (int i = 0; i < 5; i++) v.push_back(i); v.erase(3); return ints(v);", "0,1,2,4,"},
        {"copies and assignments are deep",
         "Vector<int> a; a.push_back(1); Vector<int> b(a); Vector<int> c; c = a; a.push_back(2);"
         " return ints(b) + ints(c) + ints(a);",
         "1,1,1,2,"},
        {"swap exchanges contents and stales iterators of both",
         "List<int> a; a.push_back(1); List<int> b; b.push_back(2); b.push_back(3); auto i = a.begin();"
         " auto j = b.begin(); a.swap(b); return ints(a) + ints(b) + String(i.IsValid()) + String(j.IsValid());",
         "2,3,1,falsefalse"},
        {"erase a range of positions, an empty range does nothing",
         "Deque<int> d; for (int i = 0; i < 6; i++) d.push_back(i); d.erase(1, 3); d.erase(2, 2); d.erase(3, 1);"
         " return ints(d);",
         "0,3,4,5,"},
        {"erase a range of iterators and one iterator",
         "List<int> l; for (int i = 0; i < 5; i++) l.push_back(i);"
         " int n = l.erase(l.find_iterator(1), l.find_iterator(3)); int m = l.erase(l.find_iterator(4));"
         " int e = l.erase(l.end()); return String(n) + String(m) + String(e) + ints(l);",
         "2100,3,"},
        {"erase_value removes the first or every match",
         "Vector<int> v; v.push_back(1); v.push_back(2); v.push_back(1); v.push_back(1);"
         " int first = v.erase_value(1); int rest = v.erase_value(1, true); int none = v.erase_value(1, true);"
         " return String(first) + String(rest) + String(none) + ints(v);",
         "1202,"},
        {"insert at a position and before an iterator, end appends",
         "Vector<int> v; v.push_back(1); v.push_back(4); v.insert(1, 2); v.insert(v.find_iterator(4), 3);"
         " v.insert(v.end(), 5); List<int> l; l.insert(l.end(), 7); return ints(v) + String(l.front());",
         "1,2,3,4,5,7"},
        {"find_iterator stands at the match, or at the end",
         "Deque<String> d; d.push_back(\"a\"); d.push_back(\"b\"); auto it = d.find_iterator(\"b\");"
         " bool found = it++; return String(found) + it.value + String(d.find_iterator(\"z\").IsEnd());",
         "truebtrue"},
        {"iterator copies move on their own",
         "Vector<int> v; v.push_back(10); v.push_back(20); v.push_back(30); auto a = v.begin(); a++;"
         " auto b = a; ++b; Vector_iterator<int> c(b); c.next(); Vector_iterator<int> d(v); d++;"
         " Vector_iterator<int> e; e = c;"
         " return String(a.value) + String(b.value) + String(c.value) + String(d.value) + String(e == c);",
         "10203010true"},
        {"an empty iterator is at no container",
         "Vector_iterator<int> e; return String(e.IsValid()) + String(e.IsEnd());", "falsetrue"},
        {"reserve grows and stales iterators",
         "Vector<int> v; auto it = v.begin(); v.reserve(64); return String(it.IsValid()) + String(v.size());",
         "false0"},
        {"sort with a lambda both ways",
         "Vector<int> v; v.push_back(2); v.push_back(3); v.push_back(1);"
         " v.sort(function(a, b) { return a < b ? -1 : (a > b ? 1 : 0); }, true); String r = ints(v);"
         " v.sort(function(a, b) { return a < b ? -1 : (a > b ? 1 : 0); }, false); return r + ints(v);",
         "1,2,3,3,2,1,"},
        {"sort script objects with a lambda",
         "Vector<Key> v; v.push_back(Key(2)); v.push_back(Key(1)); v.sort(function(a, b) { return a.k - b.k; }, true);"
         " return String(v[0].k) + String(v[1].k);",
         "12"},
        {"sort with a function pointer to a global function",
         "Vector<int> v; v.push_back(13); v.push_back(21); v.push_back(5); aatc_funcpointer f;"
         " bool set = f.Set(\"byLastDigit\"); v.sort(f, true);"
         " return String(set) + String(f.ready) + String(f.is_thiscall) + f.funcname + ints(v);",
         "truetruefalsebyLastDigit21,13,5,"},
        {"sort with a function pointer to a method",
         "Vector<int> v; v.push_back(1); v.push_back(3); v.push_back(2); Sorter s; s.reversed = true;"
         " aatc_funcpointer f; f.Set(\"cmp\", @s); v.sort(f, true); return String(f.is_thiscall) + ints(v);",
         "true3,2,1,"},
        {"a function pointer not given a handle", "aatc_funcpointer f; int x = 1; f.Set(\"cmp\", x); return \"\";",
         "!Type 'int' not input as a handle."},
        {"a function pointer to nothing is not ready",
         "aatc_funcpointer f; return String(f.Set(\"missing\")) + String(f.ready);", "falsefalse"},
        {"ready is the pointer's to say", "aatc_funcpointer f; f.ready = true; return \"\";", "build failed"},
        {"directcomp compares handles by address and leaves the order",
         "Vector<Key@> v; Key a(2); v.push_back(Key(3)); v.push_back(a); String r = String(v.contains(Key(2)));"
         " v.SetDirectcomp(true); v.sort(true); r += String(v.contains(Key(2))) + String(v.contains(a));"
         " return r + keys(v);",
         "truefalsetrue3,2,"},
        {"handles erase by opEquals",
         "Vector<Key@> v; v.push_back(Key(1)); v.push_back(null); v.push_back(Key(1));"
         " return String(v.erase_value(Key(1), true)) + String(v.size());",
         "21"},
        {"erase during iteration",
         "Vector<int> v; v.push_back(1); v.push_back(2); v.push_back(3);"
         " for (auto it = v.begin(); it++;) { if (it.value == 2) v.erase_value(2); } return \"\";",
         "!Invalid iterator. Container has been modified during iteration."},
        {"a stale iterator handed to erase",
         "Vector<int> v; v.push_back(1); auto it = v.begin(); v.push_back(2);"
         " v.erase(it); return \"\";",
         "!Invalid iterator."},
        {"another container's iterator handed to insert",
         "Vector<int> v; Vector<int> w; w.push_back(1); v.insert(w.begin(), 2); return \"\";", "!Invalid iterator."},
        {"a range whose end comes first",
         "List<int> l; l.push_back(1); l.push_back(2);"
         " l.erase(l.end(), l.begin()); return \"\";",
         "!Invalid iterator."},
        {"stepping past the end", "Vector<int> v; auto it = v.end(); it++; return \"\";",
         "!Invalid iterator. The iterator is at the end of the container."},
        {"insert at the size appends", "Vector<int> v; v.push_back(1); v.insert(1, 2); return ints(v);", "1,2,"},
        {"insert past the last position", "Vector<int> v; v.push_back(1); v.insert(2, 2); return \"\";",
         "!Vector<int>::insert(2) is out of bounds. Size = 1."},
        {"insert in an empty container", "Deque<int> d; d.insert(0, 2); return \"\";",
         "!Deque<int>::insert called but the container is empty."},
        {"a range past the end", "Vector<int> v; v.push_back(1); v.push_back(2); v.erase(0, 9); return \"\";",
         "!Vector<int>::erase(9) is out of bounds. Size = 2."},
        {"elements without opEquals or opCmp do not count",
         "Vector<Plain> v; v.push_back(Plain());"
         " return String(v.count(Plain()));",
         "!Type 'Plain' has no method required for container's 'Vector::count' method."},
    };
    // Inserting at end() into an empty List works, but insert(0, ...) on an empty Deque raises the
    // empty-container message, and a position one past the size is out of bounds. The byLastDigit
    // case orders 13,21,5 by last digits 3,1,5 into 21,13,5. The Sorter with reversed set compares
    // b - a, so an ascending sort gives 3,2,1.
    expectResults(cases, Prelude);
}

// Here find and find_iterator both stand just before the match, so it++ lands on 2. Erasing the
// iterator at 1 returns 1, and erasing from 4 to end() returns 2, which leaves "2,3,".
TEST_F(ScriptContainersTest, SetsOfferTheKitInterface)
{
    // a = {1,2} and b copies it. c = {9} swaps with b, so c becomes {1,2} and b becomes {9}.
    // Adding 0 to each gives "012,09", and a keeps its size of 2.
    const SnippetCase cases[] = {
        {"find and find_iterator, erase one iterator and a range",
         "Set<int> s; for (int i = 1; i <= 5; i++) s.insert(i); auto it = s.find(2); it++; int at = it.value;"
         " int one = s.erase(s.find_iterator(1)); int range = s.erase(s.find(4), s.end());"
         " return String(at) + String(one) + String(range) + ints(s);",
         "2122,3,"},
        {"copies, assignment and swap keep their own order",
         "Set<Key> a; a.insert(Key(2)); a.insert(Key(1)); Set<Key> b(a); Set<Key> c; c.insert(Key(9)); c.swap(b);"
         " b.insert(Key(0)); c.insert(Key(0)); String r; for (auto it = c.begin(); it++;) r += String(it.value.k);"
         " r += \",\"; for (auto it = b.begin(); it++;) r += String(it.value.k); return r + String(a.size());",
         "012,092"},
        {"directcomp keeps equal objects apart",
         "Unordered_set<Key@> s; s.SetDirectcomp(true); s.insert(Key(1)); s.insert(Key(1)); Key k(1); s.insert(k);"
         " s.insert(k); return String(s.size()) + String(s.contains(k)) + String(s.contains(Key(1)));",
         "3truefalse"},
        {"directcomp after the first element re-enters them",
         "Set<Key@> s; Key a(1); s.insert(a); s.insert(Key(1)); s.SetDirectcomp(true); s.insert(Key(1));"
         " return String(s.size()) + String(s.contains(a));",
         "2true"},
        {"hash() and opEquals place script objects",
         "Unordered_set<Key> s; for (int i = 0; i < 50; i++) s.insert(Key(i % 10)); return String(s.size());", "10"},
        {"a missing hash()", "Unordered_set<Cmp> s; s.insert(Cmp()); return \"\";",
         "!Type 'Cmp' has no method required for container's 'Unordered_set::insert' method."},
        {"a stale iterator handed to erase",
         "Set<int> s; s.insert(1); auto it = s.begin(); s.insert(2);"
         " s.erase(it); return \"\";",
         "!Invalid iterator."},
    };
    // Cmp has opCmp and opEquals but no hash(), so Unordered_set can reject it for that one
    // missing method alone.
    const std::string prelude = std::string(Prelude) + "class Cmp { int opCmp(const Cmp &in) const { return 0; }"
                                                       " bool opEquals(const Cmp &in) const { return true; } }\n";
    // In the directcomp case, s holds a(1), and Key(1) is dropped as equal by opCmp. Once
    // SetDirectcomp(true) is on, a new Key(1) counts as different by address, so the size becomes
    // 2.
    expectResults(cases, prelude);
}

// find_iterator(3) then it++ reads key 3 and value 9 both ways. Erasing the iterator at 0 gives
// true and erasing end() gives false. The range from 2 to 4 removes keys 2 and 3, so 1 and 4
// remain and the size is 2.
TEST_F(ScriptContainersTest, MapsOfferTheKitInterface)
{
    // In the copies case, b copies a = {x}, c copies a and gains y, and b.swap(c) leaves b = {x,y}
    // and c = {x}. So the sizes are 1, 2 and 1, and b["y"] is 2.
    const SnippetCase cases[] = {
        {"reading m[k] does not insert",
         "Map<int, int> m; int x = m[5]; Unordered_map<String, Key@> h; bool none = h[\"a\"] is null;"
         " return String(x) + String(none) + String(m.size()) + String(h.size()) + String(m.contains(5));",
         "0true00false"},
        {"m[k] = v replaces, insert keeps",
         "Unordered_map<int, String> m; m[1] = \"a\"; m[1] = \"b\"; m.insert(1, \"c\"); String r = m[1]; return r;",
         "b"},
        {"find_iterator, erase one iterator and a range",
         "Map<int, int> m; for (int i = 0; i < 5; i++) m[i] = i * i; auto it = m.find_iterator(3); it++;"
         " String r = String(it.key) + String(it.value) + String(it.current_key()) + String(it.current_value());"
         " bool one = m.erase(m.find_iterator(0)); bool none = m.erase(m.end());"
         " int range = m.erase(m.find_iterator(2), m.find_iterator(4));"
         " return r + String(one) + String(none) + String(range) + String(m.size());",
         "3939truefalse22"},
        {"the iterator writes values",
         "Unordered_map<String, int> m; m[\"a\"] = 1; for (auto it = m.begin(); it++;) it.value = 5;"
         " auto it = m.find_iterator(\"a\"); it.next(); it.current_value() += 1; return String(m[\"a\"]);",
         "6"},
        {"copies, assignment and swap",
         "Map<String, int> a; a[\"x\"] = 1; Map<String, int> b(a); Map<String, int> c; c = a; c[\"y\"] = 2;"
         " b.swap(c); return String(a.size()) + String(b.size()) + String(c.size()) + String(b[\"y\"]);",
         "1212"},
        {"script object keys by hash() and opEquals, handle values",
         "Unordered_map<Key, Key@> m; @m[Key(1)] = Key(5); m.insert(Key(1), null); Key@ v = m[Key(1)];"
         " return String(v.k) + String(m.size());",
         "51"},
        {"directcomp on handle keys",
         "Map<Key@, int> m; m.SetDirectcomp(true); Key a(1); m[a] = 1; m[Key(1)] = 2; return String(m.size()) + String(m[a]);",
         "21"},
        {"a key without opCmp", "Map<Plain, int> m; m.insert(Plain(), 1); return \"\";",
         "!Type 'Plain' has no method required for container's 'Map::insert' method."},
        {"a key without hash() read", "Unordered_map<Plain, int> m; return String(m[Plain()]);",
         "!Type 'Plain' has no method required for container's 'Unordered_map::get_opIndex' method."},
        {"erase during iteration",
         "Map<int, int> m; m[1] = 1; m[2] = 2; for (auto it = m.begin(); it++;) m.erase(it.key); return \"\";",
         "!Invalid iterator. Container has been modified during iteration."},
    };
    // Removing keys inside an iterator loop raises the stale-iterator error, the same as a
    // Vector's erase_value does.
    expectResults(cases, Prelude);
}

// AngelScript copies an element, a member of a script class or a by-value argument through the
// type's own opAssign: a container copied that way keeps its contents, however deep.
TEST_F(ScriptContainersTest, ContainersCopyAsElements)
{
    // sizeOf pushes onto its by-value copy, so its answer is one more than the size of the
    // caller's vector, which it leaves unchanged. pair() returns the two-element vector 1,2 that
    // the cases copy from.
    const char* const nesting = "class Holder { Vector<int> v; }\n"
                                "int sizeOf(Vector<int> v) { v.push_back(0); return v.size(); }\n"
                                "Vector<int> pair() { Vector<int> a; a.push_back(1); a.push_back(2); return a; }\n";
    // In the map case, m[1] = a is replaced by m[1] = b, giving size 1 and find(1)[0] 7.
    // m.insert(2, a) keeps size 2. u["a"] is likewise replaced by b and u["b"] keeps a, hence
    // "17272".
    const SnippetCase cases[] = {
        {"in a Vector, List and Deque, copied rather than shared",
         "Vector<int> a = pair(); Vector<Vector<int>> v; v.push_back(a); List<Vector<int>> l; l.push_back(a);"
         " l.push_front(a); Deque<Vector<int>> d; d.push_back(a); a.push_back(3);"
         " return String(v[0].size()) + String(v[0][1]) + String(l.front().size()) + String(l.back().size())"
         " + String(d[0].size()) + String(a.size());",
         "222223"},
        {"as map values, entered and replaced",
         "Vector<int> a = pair(); Vector<int> b; b.push_back(7); Map<int, Vector<int>> m; m[1] = a; m.insert(2, a);"
         " m[1] = b; Unordered_map<String, Vector<int>> u; u[\"a\"] = a; u.insert(\"b\", a); u[\"a\"] = b;"
         " return String(m[1].size()) + String(m.find(1)[0]) + String(m[2].size()) + String(u.find(\"a\")[0])"
         " + String(u[\"b\"].size());",
         "17272"},
        {"in a script array",
         "Vector<int> a = pair(); Vector<int>[] arr; arr.add(a); arr.add(a); arr[1].push_back(9); Vector<int>[] c = arr;"
         " Vector<int>[] f(2, a); return String(arr[0].size()) + String(arr[1].size()) + String(c[1].size()) + String(f[1][1]);",
         "2332"},
        {"every kind in a Vector",
         "List<int> l; Deque<int> d; Set<int> s; Unordered_set<int> u; Map<int, int> m; Unordered_map<int, String> h;"
         " for (int i = 0; i < 2; i++) { l.push_back(i); d.push_back(i); s.insert(i); u.insert(i); m[i] = i; h[i] = \"h\"; }"
         " Vector<List<int>> vl; vl.push_back(l); Vector<Deque<int>> vd; vd.push_back(d); Vector<Set<int>> vs; vs.push_back(s);"
         " Vector<Unordered_set<int>> vu; vu.push_back(u); Vector<Map<int, int>> vm; vm.push_back(m);"
         " Vector<Unordered_map<int, String>> vh; vh.push_back(h); return String(vl[0].size()) + String(vd[0].size())"
         " + String(vs[0].size()) + String(vu[0].size()) + String(vm[0].size()) + String(vh[0].size()) + vh[0][1];",
         "222222h"},
        {"three deep, and the outer container copied",
         "Vector<Vector<int>> vv; vv.push_back(pair()); Vector<Vector<Vector<int>>> x; x.push_back(vv); x.push_back(vv);"
         " Vector<Vector<Vector<int>>> y = x; y[1][0].push_back(5); return String(y[0][0].size()) + String(y[1][0].size())"
         " + String(x[1][0].size());",
         "232"},
        {"an iterator write",
         "Vector<Vector<int>> vv; vv.push_back(Vector<int>()); auto it = vv.begin(); it++; it.value = pair();"
         " return String(vv[0].size());",
         "2"},
        {"a script class member and a by-value argument",
         "Holder h; h.v = pair(); Holder g = h; g.v.push_back(3);"
         " return String(h.v.size()) + String(g.v.size()) + String(sizeOf(h.v)) + String(h.v.size());",
         "2332"},
        {"assigned from a container and from a handle",
         "Vector<int> a = pair(); Vector<int> b; b = a; Vector<int>@ h = a; Vector<int> c; c = h;"
         " a.push_back(3); return String(b.size()) + String(c.size());",
         "22"},
        {"assigned from a null handle", "Vector<int>@ h; Vector<int> c = pair(); c = h; return \"\";",
         "!Null pointer access"},
        {"as a key it has no order", "Map<Vector<int>, int> m; m[pair()] = 1; return \"\";",
         "!Type 'Vector' has no method required for container's 'Map::set_opIndex' method."},
    };
    // In the Holder case, g copies h and grows to 3 while h.v stays at 2. sizeOf(h.v) returns 3
    // from its own copy and h.v still reads 2, giving "2332". The null-handle assignment and the
    // Vector key show where copying and ordering stop.
    expectResults(cases, nesting);
}

// A container assigns only a container of its own type: anything else is a typo the build finds.
TEST_F(ScriptContainersTest, AssignsOnlyItsOwnType)
{
    // These snippets have no return of their own; each is expected to fail to compile at the
    // assignment.
    const SnippetCase cases[] = {
        {"a number", "Vector<int> a; a = 5;", "build failed"},
        {"a text", "List<int> a; a = \"text\";", "build failed"},
        {"null", "Deque<int> a; a = null;", "build failed"},
        {"a number to a map", "Map<int, int> m; m = 7;", "build failed"},
        {"another element type", "Set<int> a; Set<float> b; a = b;", "build failed"},
        {"a handle of another element type", "Unordered_set<int> a; Unordered_set<float> b; a = @b;", "build failed"},
        {"another kind", "Unordered_map<int, int> a; Map<int, int> b; a = b;", "build failed"},
    };
    // The prelude is empty, and the two trailing texts wrap every snippet in a function head
    // "String@ result() {" and a closing return of an empty text.
    expectResults(cases, {}, "String@ result() { ", " return \"\"; }");
}

// djb2 starts from 5381 and, for each byte, multiplies by 33 and adds the byte. An empty text
// therefore gives 5381, and "a" (97) gives 5381 * 33 + 97 = 177670.
TEST_F(ScriptContainersTest, Djb2HashesStrings)
{
    // The third case stores the result in an aatc_hash_t before printing it, so the function's
    // result has to convert to that type.
    const SnippetCase cases[] = {
        {"empty", "return String(aatc_Hashfunc_djb2(\"\"));", "5381"},
        {"one character", "return String(aatc_Hashfunc_djb2(\"a\"));", "177670"},
        {"as the hash type", "aatc_hash_t h = aatc_Hashfunc_djb2(\"ab\"); return String(h);", "5863208"},
    };
    // No prelude is needed, since every case calls only the hash function directly.
    expectResults(cases);
}

// Each case builds a fresh module in which make() leaves a Node and a container referring to each
// other. Once make() returns, that cycle is the only thing keeping them alive, and a full
// collection must destroy the Node exactly once.
TEST_F(ScriptContainersTest, ACycleThroughAContainerIsCollected)
{
    // A script object held by a container and holding the container back: once the script
    // lets go, only the collector can free them.
    struct Case
    {
        // Label shown by SCOPED_TRACE when a case fails.
        const char* name;
        // Script type of the container, pasted both as the type of Node.owner and as the local c
        // in make().
        const char* container;
        // Script statements that put n into c, or into something c reaches, closing the cycle.
        const char* add;
    };
    // Node has no opCmp, opEquals or hash(), so the two sets turn on SetDirectcomp(true) and
    // compare its handles by address instead of failing as Plain does. In the last case, n is
    // reached from c only through the iterator into w that c holds.
    const Case cases[] = {
        {"Vector", "Vector<Node@>", "c.push_back(n);"},
        {"List", "List<Node@>", "c.push_back(n);"},
        {"Deque", "Deque<Node@>", "c.push_front(n);"},
        {"Set", "Set<Node@>", "c.SetDirectcomp(true); c.insert(n);"},
        {"Unordered_set", "Unordered_set<Node@>", "c.SetDirectcomp(true); c.insert(n);"},
        {"Map", "Map<int, Node@>", "@c[1] = n;"},
        {"Unordered_map", "Unordered_map<String, Node@>", "c.insert(\"n\", n);"},
        {"iterator", "Vector<Node@>", "c.push_back(n); n.it = c.begin();"},
        {"iterator held by a container", "Vector<Vector_iterator<Node@>>",
         "Vector<Node@> w; w.push_back(n); c.push_back(w.begin());"},
    };
    // Each case builds its own module, so destroyed starts again at 0.
    for (const Case& c : cases) {
        // Adds the case name to every failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        // Node always carries a Vector_iterator<Node@> member as well, so the iterator case can
        // store one in it. ~Node() increments destroyed, which result() reports.
        std::string code = std::string("int destroyed = 0;\n"
                                       "class Node { ") +
                           c.container + "@ owner; " + "Vector_iterator<Node@> it; ~Node() { destroyed++; } }\n" +
                           "String@ make() { " + c.container + " c; Node n; @n.owner = c; " + c.add +
                           " return \"\"; }\n"
                           "String@ result() { return String(destroyed); }\n";
        // ASSERT returns from the whole test, so a case that fails to build skips every case after
        // it.
        ASSERT_GE(build(code.c_str()), 0);
        // make() returns an empty text, and by then its locals are released and only the cycle
        // remains.
        EXPECT_EQ(call("String@ make()"), "");
        // A full cycle lets the engine find and destroy garbage that reference counting alone
        // cannot free.
        engine()->GarbageCollect(asGC_FULL_CYCLE);
        // Exactly one Node was destroyed: neither leaked nor destroyed twice.
        EXPECT_EQ(call("String@ result()"), "1");
    }
}

// The value a map hands out for a missing key is its own, and a script may store a handle to the
// map in it: a thousand such maps dropped are all collected.
TEST_F(ScriptContainersTest, ACycleThroughAMapsValueForAMissingKeyIsCollected)
{
    // One case per way a missing key's value in a map is made to point back at that map.
    struct Case
    {
        // Label shown by SCOPED_TRACE.
        const char* name;
        // Script map type, used both for Node.owner and for the map built in each loop pass.
        const char* map;
        // Statements that make the value for key 999 refer back to m. m.find(999) is never
        // inserted, so the map keeps that value only as its own.
        const char* close;
    };
    // In the first two cases, the value is a Node owned by the map. In the third, the map's value
    // is a handle that the script sets to a separate Node pointing at m.
    const Case cases[] = {
        {"a Map's value", "Map<int, Node>", "@m.find(999).owner = m;"},
        {"an Unordered_map's value", "Unordered_map<int, Node>", "@m.find(999).owner = m;"},
        {"a handle written into a Map's value", "Map<int, Node@>", "Node n; @n.owner = m; @m.find(999) = n;"},
    };
    // Each case builds its own module, so destroyed restarts at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // make() creates and drops 1000 maps. After "@m = null" each map is reachable only from
        // its own missing-key value, so one Node per pass waits for the collector.
        const std::string code = std::string("int destroyed = 0;\n"
                                             "class Node { ") +
                                 c.map + "@ owner; ~Node() { destroyed++; } }\n" +
                                 "String@ make() { for (int i = 0; i < 1000; i++) { " + c.map + "@ m = " + c.map +
                                 "(); " + c.close +
                                 " @m = null; } return \"\"; }\n"
                                 "String@ result() { return String(destroyed); }\n";
        // A case that fails to build ends the test, and the later cases are skipped.
        ASSERT_GE(build(code.c_str()), 0);
        // make() has to return normally for all 1000 passes before the collection runs.
        EXPECT_EQ(call("String@ make()"), "");
        // Two full collection cycles run before the count is read.
        engine()->GarbageCollect(asGC_FULL_CYCLE);
        engine()->GarbageCollect(asGC_FULL_CYCLE);
        // One Node destroyed per map, 1000 in all.
        EXPECT_EQ(call("String@ result()"), "1000");
    }
}

} // namespace
