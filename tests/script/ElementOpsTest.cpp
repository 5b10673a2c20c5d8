/*
 * Registers two script-callable probes on the engine, one reporting whether automatic garbage
 * collection is on and one reporting how many objects the collector holds, so scripts can record
 * what they see from inside element methods. The cases then check four things: automatic
 * collection is off during element methods and on again after the container's call; garbage those
 * methods make stays bounded; an exception keeps its frames and reason in the log; and a failed
 * assignment leaves the target's elements in place.
 */
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

// The element methods the containers and the script array run for their own calls: the
// collector's automatic steps, the exceptions they raise, and what a failed copy leaves.
class ElementOpsTest : public test::ScriptFixture
{
protected:
    // Registration runs before any case builds, so every prelude below can call autoCollecting and
    // collectorSize.
    void SetUp() override
    {
        ASSERT_GE(engine()->RegisterGlobalFunction("bool autoCollecting()", asFUNCTION(autoCollecting), asCALL_CDECL),
                  0);
        ASSERT_GE(engine()->RegisterGlobalFunction("uint collectorSize()", asFUNCTION(collectorSize), asCALL_CDECL), 0);
    }

    // Reads the engine through the active context; it is only reached from script, where a context
    // is running.
    static bool autoCollecting()
    {
        return asGetActiveContext()->GetEngine()->GetEngineProperty(asEP_AUTO_GARBAGE_COLLECT) != 0;
    }

    // The first value GetGCStatistics fills is the number of objects the collector currently
    // holds, the measure the bound below uses.
    static asUINT collectorSize()
    {
        asUINT size = 0;
        asGetActiveContext()->GetEngine()->GetGCStatistics(&size);
        return size;
    }
};

// Element methods note whether the collector could step, each change once; a sort inside an
// opCmp nests one call in another, and the array's removed elements are destroyed once its call
// is done.
TEST_F(ElementOpsTest, ElementCallsRunWithoutAutomaticCollection)
{
    // note appends "on " or "off " only when the state differs from the previous note, so "off on
    // " means every note inside element methods saw collection off and the one after the
    // container's call saw it on. K(7)'s destructor notes too, so in the resize and clear cases
    // the "off" comes from destruction inside the container's call.
    const char* const prelude =
        "String seen;\n"
        "String last;\n"
        "void note() { String now = autoCollecting() ? \"on \" : \"off \"; if (now != last) seen += now; last = now; }\n"
        "class K { int k; K() {} K(int v) { k = v; } ~K() { if (k == 7) note(); }\n"
        "  int opCmp(const K &in o) const { if (k == 5 || o.k == 5) note(); return k - o.k; } }\n"
        "class Outer { int k; Outer() {} Outer(int v) { k = v; }\n"
        "  int opCmp(const Outer &in o) const { Vector<K@> inner; inner.push_back(K(5)); inner.push_back(K(1));\n"
        "    inner.sort(); note(); return k - o.k; } }\n";
    const SnippetCase cases[] = {
        {"a Vector of handles sorted",
         "Vector<K@> v; v.push_back(K(5)); v.push_back(K(1)); v.sort(); note(); return seen;", "off on "},
        {"an array of handles sorted", "K@[] a = {K(5), K(1)}; a.sortAsc(); note(); return seen;", "off on "},
        {"a Set inserted into", "Set<K> s; s.insert(K(1)); s.insert(K(5)); note(); return seen;", "off on "},
        {"a sort inside an opCmp",
         "Vector<Outer> v; v.push_back(Outer(2)); v.push_back(Outer(1)); v.sort(); note(); return seen;", "off on "},
        {"an array's removed element destroyed", "K@[] a = {K(7)}; a.resize(0); note(); return seen;", "off on "},
        {"an element destroyed by a Vector's clear", "Vector<K@> v; v.push_back(K(7)); v.clear(); note(); return seen;",
         "off on "},
    };
    expectResults(cases, prelude);
}

// What element methods leave is collected while the call runs, however many element methods
// one call or many calls run: the objects the collector holds stay a few hundred while 20,000
// are made. (Cyclic garbage outruns the collector's steps outside element methods too.) So is
// what the destructors of that garbage leave when the collector runs them, even when they call
// containers whose element methods run script code: all but the few objects made since the
// collector's last step are destroyed during the sort.
TEST_F(ElementOpsTest, GarbageOfElementMethodsIsCollectedDuringTheCall)
{
    // leave makes a Tmp, whose handle to its own type puts it in the collector, and records the
    // highest collector size seen; report passes when at least 20,000 were made and that peak
    // stayed under 500. Each L comparison makes a Drop; when the collector frees it, its
    // destructor either runs contains on searched, whose opEquals calls leave, or makes 220 Tmps
    // and sorts plain. dropReport passes when fewer than 16 Drops remain undestroyed.
    const char* const prelude =
        "class Tmp { Tmp@ next; }\n"
        "uint made = 0;\n"
        "uint most = 0;\n"
        "void leave() { Tmp t; made++; uint size = collectorSize(); if (size > most) most = size; }\n"
        "class K { int k; K() { leave(); } K(int v) { k = v; }\n"
        "  int opCmp(const K &in o) const { leave(); return k - o.k; }\n"
        "  bool opEquals(const K &in o) const { leave(); return k == o.k; }\n"
        "  K& opAssign(const K &in o) { leave(); k = o.k; return this; } }\n"
        "uint seed = 1;\n"
        "int next() { seed = seed * 1103515245 + 12345; return int((seed >> 8) & 0xFFFF); }\n"
        "String report() { return (made >= 20000 ? \"made\" : \"made only \" + made) +\n"
        "  (most < 500 ? \", bounded\" : \", grew to \" + most); }\n"
        "class Plain { int k; Plain(int v) { k = v; } int opCmp(const Plain &in o) const { return k - o.k; } }\n"
        "Vector<K@> searched;\n"
        "Vector<Plain@> plain;\n"
        "bool searching = true;\n"
        "uint dropsMade = 0;\n"
        "uint dropped = 0;\n"
        "class Drop { Drop@ next; ~Drop() { dropped++;\n"
        "  if (searching) { for (int i = 0; i < 5; i++) searched.contains(K(-1)); return; }\n"
        "  for (int i = 0; i < 220; i++) { Tmp t; } plain.sort(); } }\n"
        "class L { int k; L(int v) { k = v; } int opCmp(const L &in o) const { Drop d; dropsMade++; return k - o.k; } }\n"
        "String dropReport() { return dropsMade - dropped < 16 ? \"destroyed\" : \"destroyed \" + dropped + \" of \" + dropsMade; }\n";
    // made is reset after filling so report counts only the measured call. In the searches, key -1
    // matches none of 0 to 2999, so each of the 8 passes compares all 3000 elements: 24,000 calls
    // to leave, above the 20,000 required.
    const SnippetCase cases[] = {
        {"a Vector of handles sorted",
         "Vector<K@> v; for (int i = 0; i < 3000; i++) v.push_back(K(next())); made = 0; v.sort(); return report();",
         "made, bounded"},
        {"an array of handles sorted",
         "K@[] a; for (int i = 0; i < 3000; i++) a.add(K(next())); made = 0; a.sortAsc(); return report();",
         "made, bounded"},
        {"a Set inserted into, call by call",
         "Set<K> s; for (int i = 0; i < 2000; i++) s.insert(K(next())); return report();", "made, bounded"},
        {"a Map's values assigned, call by call",
         "Map<int, K> m; K e(1); for (int i = 0; i < 20000; i++) m[i % 100] = e; return report();", "made, bounded"},
        {"a Vector of handles searched",
         "Vector<K@> v; for (int i = 0; i < 3000; i++) v.push_back(K(i)); made = 0; K x(-1); uint found = 0;"
         " for (int i = 0; i < 8; i++) found += v.count(x); return report();",
         "made, bounded"},
        {"an array of handles searched",
         "K@[] a; for (int i = 0; i < 3000; i++) a.add(K(i)); made = 0; K x(-1); int at = 0;"
         " for (int i = 0; i < 8; i++) at += a.find(x); return report();",
         "made, bounded"},
        {"an array added to, call by call", "K[] a; K e(1); for (int i = 0; i < 10000; i++) a.add(e); return report();",
         "made, bounded"},
        {"an array resized in one call", "K[] a; a.resize(20000); return report();", "made, bounded"},
        {"a Vector of values copied in one call",
         "Vector<K> v; K e(1); for (int i = 0; i < 10000; i++) v.push_back(e); made = 0; Vector<K> w = v;"
         " return report();",
         "made, bounded"},
        {"a sort whose garbage's destructors search a Vector whose opEquals makes objects",
         "for (int i = 0; i < 50; i++) searched.push_back(K(i)); Vector<L@> v;"
         " for (int i = 0; i < 500; i++) v.push_back(L(next())); v.sort(); return dropReport();",
         "destroyed"},
        {"a sort whose garbage's destructors make objects and sort a Vector whose opCmp makes none",
         "searching = false; for (int i = 0; i < 50; i++) plain.push_back(Plain(next())); Vector<L@> v;"
         " for (int i = 0; i < 500; i++) v.push_back(L(next())); v.sort(); return dropReport();",
         "destroyed"},
    };
    expectResults(cases, prelude);
}

// An exception in an element's constructor or copy names the method, its line and its reason,
// then the container's call and the script's function.
TEST_F(ElementOpsTest, ExceptionsInElementConstructorsAndCopiesKeepTheirFrameAndReason)
{
    // E's opAssign and the constructors of C and F act through null handles, and U's constructor
    // reads the very array being resized through gu; the expected lines are where these statements
    // sit in the prelude, counting from 1.
    const char* const prelude = "class E {\n"
                                "  int id; E() {} E(int i) { id = i; }\n"
                                "  E& opAssign(const E &in o) { E@ none; none.id = o.id; return this; }\n"
                                "  int opCmp(const E &in o) const { return id - o.id; }\n"
                                "}\n"
                                "class C {\n"
                                "  C() { C@ none; none.f(); }\n"
                                "  void f() {}\n"
                                "}\n"
                                "U[]@ gu;\n"
                                "class U {\n"
                                "  U() { if (gu !is null) { uint n = gu.length; } }\n"
                                "}\n"
                                "class F {\n"
                                "  F() {} F(const F &in o) { F@ none; none.f(); }\n"
                                "  void f() {}\n"
                                "}\n";
    struct Case
    {
        const char* name;
        const char* body;
        const char* method;
        int line;
        const char* call;
        const char* reason;
    };
    const Case cases[] = {
        {"a Vector's copy", "Vector<E> v; v.push_back(E(1));", "E& E::opAssign(const E&in)", 3,
         "void Vector::push_back(const E&in)", "Null pointer access"},
        {"an array's copy", "E[] a; a.add(E(1));", "E& E::opAssign(const E&in)", 3, "void Array::add(const E&in)",
         "Null pointer access"},
        {"a Map's value written", "Map<int, E> m; m[1] = E(1);", "E& E::opAssign(const E&in)", 3,
         "void Map::set_opIndex(const int&in, const E&in)", "Null pointer access"},
        {"a Set's copy", "Set<E> s; s.insert(E(1));", "E& E::opAssign(const E&in)", 3, "void Set::insert(const E&in)",
         "Null pointer access"},
        {"an array's constructor", "C[] a; a.resize(2);", "C::C()", 7, "void Array::resize(uint)",
         "Null pointer access"},
        {"a constructor that uses its array", "@gu = U[](); gu.resize(2);", "U::U()", 12, "void Array::resize(uint)",
         "Cannot use U[] while one of its own calls runs script code"},
        {"a copy constructor", "const F f; Vector<F> v; v.push_back(f);", "F::F(const F&in)", 15,
         "void Vector::push_back(const F&in)", "Null pointer access"},
        {"a copy constructor run by an array's assignment", "F[] a(1); F[] b; b = a;", "F::F(const F&in)", 15,
         "F[]& Array::opAssign(const F[]&in)", "Null pointer access"},
        {"a copy constructor run by an array made from another", "F[] a(1); Array<F> b = a;", "F::F(const F&in)", 15,
         "F[]& Array::opAssign(const F[]&in)", "Null pointer access"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = std::string(prelude) + "String@ result() { " + c.body + " return \"\"; }\n";
        ASSERT_GE(build(code.c_str()), 0);
        LogCapture log;
        // The reason reaching result is the element method's own, not a generic error from the
        // container.
        EXPECT_EQ(call("String@ result()"), std::string("!") + c.reason);
        const std::string line = std::to_string(c.line);
        EXPECT_TRUE(log.hasLine(std::string("Error in function: ") + c.method + " Line nr: " + line)) << log.text();
        const std::string frames = std::string("    ") + c.method + " (test: " + line + ")\n";
        EXPECT_NE(log.text().find(frames), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(std::string("    ") + c.call + " (?: 0)\n    String@ result() (test: 18)\n"),
                  std::string::npos)
            << log.text();
        EXPECT_TRUE(log.hasLine(std::string("WARNING - Exception while running script: ") + c.reason)) << log.text();
    }
}

// An element copy that raises during "d = s" leaves d with the elements it had, in every kind.
TEST_F(ElementOpsTest, AFailedAssignmentLeavesTheTargetAsItWas)
{
    // copies stays -1 while d and s are filled, so no copy fails then; assign sets it to 0, and
    // the fourth copy during d = s raises.
    const char* const prelude =
        "int copies = -1;\n"
        "class E {\n"
        "  int id; E() {} E(int i) { id = i; }\n"
        "  E& opAssign(const E &in o) { if (copies >= 0 && ++copies == 4) { E@ none; none.id = 1; } id = o.id; return this; }\n"
        "  int opCmp(const E &in o) const { return id - o.id; }\n"
        "  bool opEquals(const E &in o) const { return id == o.id; }\n"
        "  aatc_hash_t hash() const { return aatc_hash_t(id); }\n"
        "}\n";
    // Each body fills d with 100, 101, 102 and s with ten others, then assigns; the result is
    // d's size and the sum of its ids.
    const char* const sequence = "for (int i = 0; i < 3; i++) d.push_back(E(100 + i));"
                                 " for (int i = 0; i < 10; i++) s.push_back(E(i));";
    const char* const set =
        "for (int i = 0; i < 3; i++) d.insert(E(100 + i)); for (int i = 0; i < 10; i++) s.insert(E(i));";
    const char* const map = "for (int i = 0; i < 3; i++) d[i] = E(100 + i); for (int i = 0; i < 10; i++) s[i] = E(i);";
    const char* const assign = " copies = 0; String r; try { d = s; } catch { r = \"x\"; } int sum = 0;";
    const char* const sum = " for (auto it = d.begin(); it++;) sum += it.value.id; return r + d.size() + \",\" + sum;";
    // Each row pairs a name for the trace with its body; the script array fills with add and sums
    // by index instead of sharing the iterator loop.
    const std::string cases[][2] = {
        {"Vector", std::string("Vector<E> d; Vector<E> s; ") + sequence + assign + sum},
        {"List", std::string("List<E> d; List<E> s; ") + sequence + assign + sum},
        {"Deque", std::string("Deque<E> d; Deque<E> s; ") + sequence + assign + sum},
        {"Set", std::string("Set<E> d; Set<E> s; ") + set + assign + sum},
        {"Unordered_set", std::string("Unordered_set<E> d; Unordered_set<E> s; ") + set + assign + sum},
        {"Map", std::string("Map<int, E> d; Map<int, E> s; ") + map + assign + sum},
        {"Unordered_map", std::string("Unordered_map<int, E> d; Unordered_map<int, E> s; ") + map + assign + sum},
        {"array",
         "E[] d; E[] s; for (int i = 0; i < 3; i++) d.add(E(100 + i)); for (int i = 0; i < 10; i++) s.add(E(i));" +
             std::string(assign) +
             " for (uint i = 0; i < d.length; i++) sum += d[i].id; return r + d.length + \",\" + sum;"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        const std::string code = std::string(prelude) + "String@ result() { " + body + " }\n";
        // "x3,303" means the catch ran and d still holds 100 + 101 + 102 = 303 in three elements,
        // although some of s's copies succeeded before the fourth raised.
        EXPECT_EQ(result(code.c_str()), "x3,303");
    }
}

} // namespace
