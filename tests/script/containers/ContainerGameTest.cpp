/*
 * Runs scripts for the container kit inside a real Qalder game process. Each table of cases
 * becomes one game script whose main calls every case inside try/catch, echoes "case N: result;"
 * and quits; the test then checks the exit code, the absence of a sanitizer report and one log
 * line per case. The preludes set traps: element methods, destructors, comparators and function
 * pointers that change, swap or drop the very container whose call runs them, answer
 * inconsistently, or raise.
 */
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

// Scripts written the way games for the container kit use it, run by Qalder as one game: each
// row is a function body returning a String; an exception it raises is caught and reported.
struct ContainerGameCase
{
    // Shown by SCOPED_TRACE when the case's line is missing from the log.
    const char* name;
    // A function body in the game's script language; it must return a String.
    const char* body;
    // Text the body returns, or "exception" when it raises, since the generated main catches it.
    const char* expected;
};

// Item orders, compares and hashes by id, so keyed containers treat two Items with one id as one
// key; descending is the global comparator the function-pointer case binds by name.
const char* const Classes = R"(
class Item {
  int id;
  Item() {}
  Item(int i) { id = i; }
  int opCmp(const Item &in o) const { return id - o.id; }
  bool opEquals(const Item &in o) const { return id == o.id; }
  aatc_hash_t hash() const { return aatc_hash_t(id); }
}
int descending(int a, int b) { return b - a; }
)";

// Traces: erase(3) drops index 3 and erase_value(5) the value 5, leaving 0 1 2 4; the set keeps
// one Item(3), and inserting an existing map key leaves "one", giving ids 1 and 3, "one" and size
// 1; with directcomp the deque counts a by handle, not the separate Item(1), so count 1 then size
// 2. The expected "2334" reads as two erased and size 3, then 3 and 4, so 0 3 4 remain.
const ContainerGameCase Cases[] = {
    {"int vector walk, erase by position and value",
     "Vector<int> v; for (int i = 0; i < 6; i++) v.push_back(i); v.erase(3); v.erase_value(5); String s;"
     " for (auto it = v.begin(); it++;) s += String(it.current()) + \" \"; return s;",
     "0 1 2 4 "},
    {"String list sorted by a lambda",
     "List<String> l; l.push_back(\"bb\"); l.push_back(\"a\"); l.push_back(\"ccc\");"
     " l.sort(function(a, b) { String x = a; String y = b; return int(x.length()) - int(y.length()); }, false); String s;"
     " for (auto it = l.begin(); ++it;) s += it.value; return s;",
     "cccbba"},
    {"script class set and map",
     "Set<Item> s; s.insert(Item(3)); s.insert(Item(1)); s.insert(Item(3)); Unordered_map<Item, String> m;"
     " m[Item(1)] = \"one\"; m.insert(Item(1), \"uno\"); String r; for (auto it = s.begin(); it++;)"
     " r += String(it.value.id); return r + m[Item(1)] + m.size();",
     "13one1"},
    {"handles in a deque with directcomp",
     "Deque<Item@> d; d.SetDirectcomp(true); Item a(1); d.push_back(a); d.push_front(Item(1));"
     " return \"\" + d.count(a) + d.size();",
     "12"},
    {"function pointer sort",
     "Vector<int> v; v.push_back(1); v.push_back(3); aatc_funcpointer f;"
     " f.Set(\"descending\"); v.sort(f, true); return \"\" + v[0] + v[1];",
     "31"},
    {"iterator copies and ranges",
     "Vector<int> v; for (int i = 0; i < 5; i++) v.push_back(i); auto a = v.begin(); a++; a++; auto b = a;"
     " b++; b++; return \"\" + v.erase(a, b) + v.size() + v[1] + v[2];",
     "2334"},
    {"map read leaves the map", "Map<String, int> m; int x = m[\"absent\"]; return \"\" + x + m.size();", "00"},
    {"erase during iteration raises",
     "Vector<int> v; v.push_back(1); v.push_back(2); for (auto it = v.begin(); it++;) v.erase(0); return \"\";",
     "exception"},
};

// Example with two cases: it emits String case0() and String case1() from the bodies, then a
// main(Control@ c) that runs each in its own block and echoes "case 0: <r>;" and "case 1: <r>;"
// before c.quit().
std::string gameScript(const char* prelude, std::span<const ContainerGameCase> cases)
{
    std::string script = prelude;
    for (size_t i = 0; i < cases.size(); ++i)
        script += "String case" + std::to_string(i) + "() { " + cases[i].body + " }\n";
    // main takes the game's Control handle, used here only to quit.
    script += "void main(Control@ c) {\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        // Each call sits in its own try, so a raising case prints "exception" and every later case
        // still prints its line.
        script += "  { String r; try { r = case" + n + "(); } catch { r = \"exception\"; } echo(\"case " + n +
                  ": \" + r + \";\"); }\n";
    }
    // Quitting ends the game so the test's wait for the process returns.
    script += "  c.quit();\n}\n";
    return script;
}

/// Runs the cases as one game, which must end with the exit code and without a sanitizer report;
/// its log.
std::string expectGameResults(const char* prelude, std::span<const ContainerGameCase> cases, int exitCode = 0)
{
    // A fresh folder per call holds the game, so each table runs as a separate game.
    TempDir folder("qalder-containers");
    writeGame(folder.path(), gameScript(prelude, cases));
    // The process runs the game in that folder; waitForExit gives its exit code.
    QalderProcess process(folder.path());
    // The log and standard error are printed on a wrong exit code so the failing case can be
    // found.
    EXPECT_EQ(process.waitForExit(), exitCode) << process.log() << process.standardError();
    // The sanitizers end with 1 too: their report tells them apart.
    EXPECT_EQ(process.standardError().find("Sanitizer"), std::string::npos) << process.standardError();
    const std::string log = process.log();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The trailing ";" and newline stop a prefix from matching: expected "1" does not match
        // the line "case 0: 10;".
        EXPECT_NE(log.find("case " + std::to_string(i) + ": " + cases[i].expected + ";\n"), std::string::npos) << log;
    }
    // Returned so a test can look for further lines, such as a destructor's exception report.
    return log;
}

// Everyday container use: every row of Cases must print its expected text.
TEST(ContainerGame, GamesWrittenForTheKitRun)
{
    expectGameResults(Classes, Cases);
}

// Element methods that run a game's action once: the script code a container's own call runs.
// Each case arms the action, makes the call (an exception is caught as "x") and shows what the
// containers hold after it.
const char* const Meddlers = R"(
funcdef void Act();
Act@ meddle;
void poke() { if (meddle !is null) { Act@ m = meddle; @meddle = null; m(); } }
class F {
  int id;
  F() {} F(int i) { id = i; }
  F& opAssign(const F &in o) { id = o.id; poke(); return this; }
  int opCmp(const F &in o) const { poke(); return id - o.id; }
  bool opEquals(const F &in o) const { poke(); return id == o.id; }
  aatc_hash_t hash() const { poke(); return aatc_hash_t(id); }
}
// Only its copy runs the action: the call has compared before it copies.
class G {
  int id;
  G() {} G(int i) { id = i; }
  G& opAssign(const G &in o) { id = o.id; poke(); return this; }
  int opCmp(const G &in o) const { return id - o.id; }
  bool opEquals(const G &in o) const { return id == o.id; }
  aatc_hash_t hash() const { return aatc_hash_t(id); }
}
Set<G>@ ggs; Map<G, int>@ ggm; Unordered_set<G>@ ggu;
void fillG() {
  @ggs = Set<G>(); @ggm = Map<G, int>(); @ggu = Unordered_set<G>();
  for (int i = 0; i < 8; i++) { ggs.insert(G(i)); ggm[G(i)] = i; ggu.insert(G(i)); }
}
String sizesG() { return "" + ggs.size() + ggm.size() + ggu.size(); }
class D {
  int id;
  D() {} D(int i) { id = i; }
  int opCmp(const D &in o) const { return id - o.id; }
  ~D() { poke(); }
}
Vector<F>@ gv; List<F>@ gl; Deque<F>@ gd; Set<F>@ gs; Map<F, String>@ gm; Unordered_set<F>@ gus;
Unordered_map<F, String>@ gum;
void fill() {
  @gv = Vector<F>(); @gl = List<F>(); @gd = Deque<F>(); @gs = Set<F>(); @gm = Map<F, String>();
  @gus = Unordered_set<F>(); @gum = Unordered_map<F, String>();
  for (int i = 0; i < 8; i++) {
    gv.push_back(F(i)); gl.push_back(F(i)); gd.push_back(F(i)); gs.insert(F(i)); gm.insert(F(i), "s" + i);
    gus.insert(F(i)); gum.insert(F(i), "s" + i);
  }
}
String sizes() { return "" + gv.size() + gl.size() + gd.size() + gs.size() + gm.size() + gus.size() + gum.size(); }
aatc_funcpointer@ fp;
int descending(int a, int b) { return b - a; }
class Sorter { int n = 0; int cmp(int a, int b) { if (++n == 3) fp.Set("descending"); return a - b; } }
Vector_iterator<F> at;
Vector<F>@ gw;
Set<D@>@ gsd;
Vector<D@>@ gvd;
List<String>@ gls;
Map<String, M>@ gmm;
class M { int v; String s = "abc"; int read() { M@ other = gmm.find("other"); return other.v + v; } }
int swapping(String a, String b) { List<String> o; o.push_back("z"); o.swap(gls); return int(a.length()) - int(b.length()); }
String attempt(Act@ call) { String r; try { call(); } catch { r = "x"; } @meddle = null; return r + sizes(); }
)";

const ContainerGameCase MeddlerCases[] = {
    // Copies walk the source while an element's opAssign changes it.
    {"a Vector copied while opAssign clears it",
     "fill(); @meddle = function() { gv.clear(); }; return attempt(function() { Vector<F> h(gv); });", "x8888888"},
    {"a Vector assigned while opAssign grows it",
     "fill(); @meddle = function() { for (int i = 0; i < 20; i++) gv.push_back(F(i)); };"
     " return attempt(function() { Vector<F> h; h = gv; });",
     "x8888888"},
    {"a List assigned while opAssign clears it",
     "fill(); @meddle = function() { gl.clear(); }; return attempt(function() { List<F> h; h = gl; });", "x8888888"},
    {"a Deque copied while opAssign clears it",
     "fill(); @meddle = function() { gd.clear(); }; return attempt(function() { Deque<F> h(gd); });", "x8888888"},
    {"a Set assigned while opAssign clears it",
     "fill(); @meddle = function() { gs.clear(); }; return attempt(function() { Set<F> h; h = gs; });", "x8888888"},
    {"a Map assigned while opAssign clears it",
     "fill(); @meddle = function() { gm.clear(); }; return attempt(function() { Map<F, String> h; h = gm; });",
     "x8888888"},
    {"an Unordered_set copied while opAssign clears it",
     "fill(); @meddle = function() { gus.clear(); }; return attempt(function() { Unordered_set<F> h(gus); });",
     "x8888888"},
    {"an Unordered_map assigned while opAssign clears it",
     "fill(); @meddle = function() { gum.clear(); };"
     " return attempt(function() { Unordered_map<F, String> h; h = gum; });",
     "x8888888"},
    {"the assigned container cleared by the copy's opAssign",
     "fill(); @gw = Vector<F>(gv); @meddle = function() { gv.clear(); };"
     " return attempt(function() { gv = gw; }) + gv[7].id;",
     "x88888887"},
    // A checked position goes stale when the element copy clears the vector.
    {"insert at an index while opAssign clears",
     "fill(); @meddle = function() { gv.clear(); }; return attempt(function() { gv.insert(7, F(9)); });", "x8888888"},
    {"insert at an iterator while opAssign clears",
     "fill(); at = gv.find_iterator(F(3)); @meddle = function() { gv.clear(); };"
     " return attempt(function() { gv.insert(at, F(9)); });",
     "x8888888"},
    {"an iterator write whose opAssign clears the vector",
     "fill(); at = gv.begin(); at++; @meddle = function() { gv.clear(); };"
     " return attempt(function() { at.value = F(5); }) + gv[0].id;",
     "x88888885"},
    // The copy after the lookup changes the container: the call ends with the exception and
    // stores nothing.
    {"a Set insert whose copy clears the set",
     "fill(); fillG(); @meddle = function() { ggs.clear(); }; return attempt(function() { ggs.insert(G(70)); }) + sizesG();",
     "x8888888888"},
    {"a Map insert whose copy clears the map",
     "fill(); fillG(); @meddle = function() { ggm.clear(); }; return attempt(function() { ggm.insert(G(70), 1); }) + sizesG();",
     "x8888888888"},
    {"a Map index write whose copy clears the map",
     "fill(); fillG(); @meddle = function() { ggm.clear(); }; return attempt(function() { ggm[G(70)] = 1; }) + sizesG();",
     "x8888888888"},
    {"an Unordered_set insert whose copy clears the set",
     "fill(); fillG(); @meddle = function() { ggu.clear(); }; return attempt(function() { ggu.insert(G(70)); }) + sizesG();",
     "x8888888888"},
    {"a Set assigned from one whose copy clears it",
     "fill(); fillG(); return attempt(function() { Set<G> h; h.insert(G(1));"
     " @meddle = function() { ggs.clear(); }; h = ggs; }) + sizesG();",
     "x8888888888"},
    // A comparison that swaps the container mid-call with a smaller one.
    {"a Vector swapped during its sort",
     "fill(); @meddle = function() { Vector<F> o; o.push_back(F(1)); o.swap(gv); };"
     " return attempt(function() { gv.sort(false); }) + gv[0].id;",
     "x88888880"},
    {"a List swapped during its sort",
     "fill(); @meddle = function() { List<F> o; gl.swap(o); }; return attempt(function() { gl.sort(false); });",
     "x8888888"},
    {"a Deque swapped during its sort",
     "fill(); @meddle = function() { Deque<F> o; o.swap(gd); }; return attempt(function() { gd.sort(false); });",
     "x8888888"},
    {"a Vector swapped during contains",
     "fill(); @meddle = function() { Vector<F> o; o.swap(gv); }; return attempt(function() { gv.contains(F(7)); });",
     "x8888888"},
    {"a Vector swapped during erase_value",
     "fill(); @meddle = function() { Vector<F> o; o.swap(gv); };"
     " return attempt(function() { gv.erase_value(F(7), true); });",
     "x8888888"},
    {"a Set swapped during insert",
     "fill(); @meddle = function() { Set<F> o; o.swap(gs); }; return attempt(function() { gs.insert(F(70)); });",
     "x8888888"},
    {"a Map swapped during insert",
     "fill(); @meddle = function() { Map<F, String> o; o.swap(gm); };"
     " return attempt(function() { gm.insert(F(70), \"a\"); });",
     "x8888888"},
    {"an Unordered_map swapped during a lookup",
     "fill(); @meddle = function() { Unordered_map<F, String> o; o.swap(gum); };"
     " return attempt(function() { String s = gum[F(3)]; });",
     "x8888888"},
    {"a sort whose comparator rebinds its function pointer, dropping the object it calls",
     "Vector<int> v; for (int i = 0; i < 50; i++) v.push_back((i * 7919) % 101); @fp = aatc_funcpointer();"
     " fp.Set(\"cmp\", @Sorter()); v.sort(fp, true); @fp = null; return \"\" + v[0] + \",\" + v[49];",
     "0,100"},
    // Script code that drops the last handle to the container whose call runs it.
    {"a Vector dropped during its sort",
     "fill(); @meddle = function() { @gv = null; }; gv.sort(false); return \"\" + (gv is null);", "true"},
    {"a List dropped during its sort",
     "fill(); @meddle = function() { @gl = null; }; gl.sort(false); return \"\" + (gl is null);", "true"},
    {"a Set dropped during insert",
     "fill(); @meddle = function() { @gs = null; }; gs.insert(F(70)); return \"\" + (gs is null);", "true"},
    {"a Map dropped during a lookup",
     "fill(); @meddle = function() { @gm = null; }; String s = gm[F(70)]; return \"\" + (gm is null);", "true"},
    // Strings the refused calls made are all freed (the sanitizer build checks).
    {"a List of Strings sorted by a comparator that swaps it",
     "@gls = List<String>(); for (int i = 0; i < 5; i++) gls.push_back(\"s\" + i); String r;"
     " try { gls.sort(function(a, b) { return swapping(a, b); }, true); } catch { r = \"x\"; } return r + gls.size();",
     "x5"},
    {"a Map element method reading another missing key",
     "@gmm = Map<String, M>(); return \"\" + gmm.find(\"a\").read() + gmm.size();", "00"},
    {"Strings copied during the container's own iteration",
     "Vector<String> v; for (int i = 0; i < 5; i++) v.push_back(\"s\" + i); int n = 0;"
     " for (auto it = v.begin(); it++;) { Vector<String> w(v); Map<String, String> m; m[it.value] = it.value;"
     " Map<String, String> c(m); n += w.size() + c.size(); } return \"\" + n;",
     "30"},
    {"a Vector dropped by an element destructor during clear",
     "@gvd = Vector<D@>(); gvd.push_back(D(1)); @meddle = function() { @gvd = null; }; gvd.clear();"
     " return \"\" + (gvd is null);",
     "true"},
    // What is still held at exit is never freed: the game lets its containers go.
    {"the game drops its containers",
     "@gv = null; @gl = null; @gd = null; @gs = null; @gm = null; @gus = null; @gum = null; @gw = null;"
     " @gls = null; @gmm = null; @ggs = null; @ggm = null; @ggu = null; return \"\";",
     ""},
};

// Each refused call must raise, caught by attempt as "x", and leave every container whole; cases
// that only drop the last handle expect the call to end normally with the global null.
TEST(ContainerGame, ScriptCodeOfACallCannotChangeOrFreeItsContainer)
{
    expectGameResults(Meddlers, MeddlerCases);
}

// An exception in a script destructor is reported and ends the game after its run: the
// container's call still finishes with the container whole.
const ContainerGameCase DestructorCases[] = {
    {"a Set rebuilt by SetDirectcomp while a dropped element's destructor swaps it",
     "@gsd = Set<D@>(); gsd.SetDirectcomp(true); for (int i = 0; i < 4; i++) gsd.insert(D(1));"
     " @meddle = function() { Set<D@> o; o.insert(D(2)); o.swap(gsd); }; gsd.SetDirectcomp(false);"
     " return \"\" + gsd.size();",
     "1"},
};

// The single case ends the game with exit code 1: the exception raised in D's destructor during
// SetDirectcomp(false) is reported, and the set still reports one element.
TEST(ContainerGame, AnElementDestructorCannotChangeItsContainer)
{
    // The log is kept to look for the destructor's report.
    const std::string log = expectGameResults(Meddlers, DestructorCases, 1);
    // The report must name the refused use of Set<D@> while its own call runs script code.
    EXPECT_NE(log.find(
                  "Exception in a script destructor: Cannot use Set<D@> while one of its own calls runs script code"),
              std::string::npos);
}

// Comparisons that are no order: random answers, answers that change with the count of calls,
// an opCmp that fails now and then, hashes that change. Each case ends with the container
// walked (the walk must see as many elements as it holds) and emptied.
const char* const Disorder = R"(
uint seed = 12345;
int rnd() { seed = seed * 1103515245 + 12345; return int((seed >> 16) % 3) - 1; }
int calls = 0;
class R {
  int id;
  R() {} R(int i) { id = i; }
  int opCmp(const R &in o) const { return rnd(); }
  bool opEquals(const R &in o) const { return rnd() == 0; }
  aatc_hash_t hash() const { return aatc_hash_t(rnd() + 1); }
}
class C { int id; C() {} C(int i) { id = i; } int opCmp(const C &in o) const { calls++; return calls % 5 == 0 ? 1 : id - o.id; } }
class T {
  int id;
  T() {} T(int i) { id = i; }
  int opCmp(const T &in o) const { if (++calls % 37 == 0) { T@ n; return n.id; } return id - o.id; }
}
int walk(Set<R>@ s) { int n = 0; for (auto it = s.begin(); it++;) n++; return n - s.size(); }
int walk(Set<R@>@ s) { int n = 0; for (auto it = s.begin(); it++;) n++; return n - s.size(); }
int walk(Set<C>@ s) { int n = 0; for (auto it = s.begin(); it++;) n++; return n - s.size(); }
int walk(Set<T>@ s) { int n = 0; for (auto it = s.begin(); it++;) n++; return n - s.size(); }
int walk(Map<R, int>@ m) { int n = 0; for (auto it = m.begin(); it++;) n++; return n - m.size(); }
int walk(Unordered_set<R>@ s) { int n = 0; for (auto it = s.begin(); it++;) n++; return n - s.size(); }
int walk(Unordered_map<R, int>@ m) { int n = 0; for (auto it = m.begin(); it++;) n++; return n - m.size(); }
)";

// Traces: rnd() steps seed and returns -1, 0 or 1 from (seed >> 16) % 3; C's opCmp answers 1 on
// every fifth call of the shared counter; T's opCmp reads a null handle, and so raises, on every
// 37th call. walk() returns the count iterated minus size(), so 0 means the walk saw what the
// container reports; "00" is such a walk then a size of 0 after emptying, and "true0" says some T
// insert raised while the set still walks whole.
const ContainerGameCase DisorderCases[] = {
    {"a Set whose opCmp answers at random",
     "Set<R> s; for (int i = 0; i < 600; i++) s.insert(R(i)); for (int i = 0; i < 300; i++) { s.erase(R(i));"
     " auto it = s.find_iterator(R(i)); if (!it.IsEnd()) s.erase(it); } Set<R> c(s); int w = walk(s) + walk(c);"
     " s.erase(s.begin(), s.end()); return \"\" + w + s.size();",
     "00"},
    {"a Map whose opCmp answers at random",
     "Map<R, int> m; for (int i = 0; i < 600; i++) { m[R(i)] = i; m.insert(R(i), i); } for (int i = 0; i < 300; i++)"
     " { m.erase(R(i)); auto it = m.find_iterator(R(i)); if (!it.IsEnd()) m.erase(it); } Map<R, int> c; c = m;"
     " int w = walk(m) + walk(c); m.erase(m.begin(), m.end()); return \"\" + w + m.size();",
     "00"},
    {"a Set whose opCmp changes with the count of calls",
     "Set<C> s; for (int i = 0; i < 600; i++) s.insert(C(i % 90)); for (int i = 0; i < 90; i++) s.erase(C(i));"
     " int w = walk(s); s.clear(); return \"\" + w + s.size();",
     "00"},
    {"a Set whose opCmp fails now and then",
     "Set<T> s; int failed = 0; for (int i = 0; i < 300; i++) { try { s.insert(T(i % 70)); } catch { failed++; } }"
     " return \"\" + (failed > 0) + walk(s);",
     "true0"},
    {"a Set of handles re-entered by SetDirectcomp under a random opCmp",
     "Set<R@> s; s.SetDirectcomp(true); for (int i = 0; i < 300; i++) s.insert(R(i)); s.SetDirectcomp(false);"
     " s.SetDirectcomp(true); s.SetDirectcomp(false); for (int i = 0; i < 300; i++) s.insert(R(i));"
     " return \"\" + walk(s);",
     "0"},
    {"unordered containers whose hash and opEquals answer at random",
     "Unordered_set<R> s; Unordered_map<R, int> m; for (int i = 0; i < 600; i++) { s.insert(R(i)); m[R(i)] = i; }"
     " for (int i = 0; i < 300; i++) { s.erase(R(i)); m.erase(R(i)); } Unordered_set<R> c(s);"
     " return \"\" + walk(s) + walk(m) + walk(c);",
     "000"},
};

// The games must end normally with these results, whatever order the broken comparisons imply.
TEST(ContainerGame, KeyedContainersStayWholeUnderComparisonsThatAreNoOrder)
{
    expectGameResults(Disorder, DisorderCases);
}

// Function pointers as games hand them to containers, beside the ones that would confuse the
// element's type or call without arguments. Each sort is tried and shows the container after.
const char* const Pointers = R"(
class J { int id; J() {} J(int i) { id = i; } }
int byId(const J &in a, const J &in b) { return a.id - b.id; }
int byHandle(J@ a, J@ b) { return a.id - b.id; }
int byRef(const int &in a, const int &in b) { return a - b; }
int byLength(String a, String b) { return int(a.length()) - int(b.length()); }
int writing(String &out a, String &out b) { a = "x"; b = "y"; return 0; }
int writingInts(int &out a, int &out b) { a = 1; b = 2; return 0; }
int called = 0;
void bump() { called++; }
class Runner { int n = 10; void run() { called += n; } void take(int x) { called += x; } }
aatc_funcpointer@ held;
class Rebinder { int n = 100; void run() { held.Set("bump"); called += n; } }
String tried(Vector<int>@ v, aatc_funcpointer@ f) {
  String r; try { v.sort(f, true); } catch { r = "x"; } for (auto it = v.begin(); it++;) r += String(it.value); return r;
}
Vector<int> ints() { Vector<int> v; v.push_back(2); v.push_back(3); v.push_back(1); return v; }
aatc_funcpointer@ to(const String &in name) { aatc_funcpointer f; f.Set(name); return f; }
String call(aatc_funcpointer@ f) { called = 0; String r; try { f.Call(); } catch { r = "x"; } return r + called; }
)";

// Traces: tried() sorts ints() (2 3 1) and appends the elements, so "123" is a sort by byRef and
// "x231" a refused comparator with the vector left unsorted; call() resets called, so "1" is one
// bump() and "10" is Runner.n; "x0" is a method with a parameter refused before running; "100,1"
// is Rebinder.run adding 100 and rebinding held, so the second call runs bump.
const ContainerGameCase PointerCases[] = {
    {"ints by input reference", "return tried(ints(), to(\"byRef\"));", "123"},
    {"ints by a comparator of objects", "return tried(ints(), to(\"byId\"));", "x231"},
    {"Strings by value",
     "Vector<String> v; v.push_back(\"ccc\"); v.push_back(\"a\"); v.sort(to(\"byLength\"), true); return v[0] + v[1];",
     "accc"},
    {"Strings by output references",
     "Vector<String> v; v.push_back(\"ccc\"); v.push_back(\"a\"); String r; try { v.sort(to(\"writing\"), true); }"
     " catch { r = \"x\"; } return r + v[0] + v[1];",
     "xccca"},
    {"Strings by output references of ints",
     "Vector<String> v; v.push_back(\"ccc\"); v.push_back(\"a\"); String r; try { v.sort(to(\"writingInts\"), true); }"
     " catch { r = \"x\"; } return r + v[0] + v[1];",
     "xccca"},
    {"Strings by a comparator of ints",
     "Vector<String> v; v.push_back(\"b\"); v.push_back(\"a\"); String r; try { v.sort(to(\"byRef\"), true); }"
     " catch { r = \"x\"; } return r + v[0] + v[1];",
     "xba"},
    {"objects and handles by reference and by handle",
     "Vector<J> v; v.push_back(J(2)); v.push_back(J(1)); v.sort(to(\"byId\"), true); List<J@> l; l.push_back(J(2));"
     " l.push_back(J(1)); l.sort(to(\"byHandle\"), false); Deque<J@> d; d.push_back(J(2)); d.push_back(J(1));"
     " d.sort(to(\"byId\"), true); return \"\" + v[0].id + l.front().id + d[0].id;",
     "121"},
    {"null handles by reference",
     "Vector<J@> v; v.push_back(J(2)); v.push_back(null); String r; try { v.sort(to(\"byId\"), true); }"
     " catch { r = \"x\"; } return r + v[0].id + (v[1] is null);",
     "x2true"},
    {"a global function called", "aatc_funcpointer f; f.Set(\"bump\"); call(f); return call(f);", "1"},
    {"a method without parameters called", "aatc_funcpointer f; f.Set(\"run\", @Runner()); return call(f);", "10"},
    {"a method with parameters is not called", "aatc_funcpointer f; f.Set(\"take\", @Runner()); return call(f);", "x0"},
    {"a method that rebinds its pointer, dropping its object",
     "@held = aatc_funcpointer(); held.Set(\"run\", @Rebinder()); String r = call(held) + \",\" + call(held);"
     " @held = null; return r;",
     "100,1"},
};

// Accepted comparators must take the element type; refused ones raise before the container
// changes, so "xccca" and "xba" keep the insertion order.
TEST(ContainerGame, FunctionPointersTakeTheElementTypeOrAreRefused)
{
    expectGameResults(Pointers, PointerCases);
}

// Hashes and comparisons that raise while an element goes in (each raising call caught by the
// game): what is stored is what a lookup finds. Every case repeats the fill with the raise at
// each call in turn and sums the count of raises, the sizes and the elements found again.
const char* const Raising = R"(
int calls = 0;
int failAt = -1;
bool fails() { return ++calls == failAt; }
int raise() { J@ n; return n.id; }
class J { int id; }
class U { int id; U() {} U(int i) { id = i; }
  aatc_hash_t hash() const { if (fails()) raise(); return aatc_hash_t(id); }
  bool opEquals(const U &in o) const { return id == o.id; } }
class E { int id; E() {} E(int i) { id = i; }
  aatc_hash_t hash() const { return aatc_hash_t(id % 3); }
  bool opEquals(const E &in o) const { if (fails()) raise(); return id == o.id; } }
class O { int id; O() {} O(int i) { id = i; }
  int opCmp(const O &in o) const { if (fails()) raise(); return id - o.id; } }
int found(Unordered_set<U>@ s) { int n = 0; for (auto it = s.begin(); it++;) if (s.contains(it.value)) n++; return n; }
int found(Unordered_set<E>@ s) { int n = 0; for (auto it = s.begin(); it++;) if (s.contains(it.value)) n++; return n; }
int found(Unordered_set<U@>@ s) { int n = 0; for (auto it = s.begin(); it++;) if (s.contains(it.value)) n++; return n; }
int found(Set<O>@ s) { int n = 0; for (auto it = s.begin(); it++;) if (s.contains(it.value)) n++; return n; }
int found(Unordered_map<U, int>@ m) { int n = 0; for (auto it = m.begin(); it++;) if (m.contains(it.key)) n++; return n; }
int found(Unordered_map<E, int>@ m) { int n = 0; for (auto it = m.begin(); it++;) if (m.contains(it.key)) n++; return n; }
int raised = 0; int sizes = 0; int finds = 0;
void count(int size, int findable) { sizes += size; finds += findable; }
bool attempt(int at) { calls = 0; failAt = at; return true; }
void caught() { raised++; }
String totals() { String r = "" + raised + "," + sizes + "," + finds; raised = 0; sizes = 0; finds = 0; return r; }
)";

// Traces: fails() is true on call number failAt of the shared counter, and raise() then reads a
// null handle. Each fill of 12 ends with 11 stored and all 11 found, so 23 attempts give 23 raises
// and 23 × 11 = 253 for sizes and finds; the opEquals case gives 20 and 220. The Set case steps at
// by 3 from 1 to 55, 19 attempts and 209. A raising map assignment leaves the map empty, hence
// "20,0,0"; in the last case SetDirectcomp(false) raises yet the set keeps and finds 12, then the
// repeat succeeds.
const ContainerGameCase RaisingCases[] = {
    {"an Unordered_set whose hash raises",
     "for (int at = 1; at <= 23; at++) { attempt(at); Unordered_set<U> s;"
     " for (int i = 0; i < 12; i++) { try { s.insert(U(i)); } catch { caught(); } } failAt = -1; count(s.size(), found(s)); }"
     " return totals();",
     "23,253,253"},
    {"an Unordered_set whose opEquals raises",
     "for (int at = 1; at <= 20; at++) { attempt(at); Unordered_set<E> s;"
     " for (int i = 0; i < 12; i++) { try { s.insert(E(i)); } catch { caught(); } } failAt = -1; count(s.size(), found(s)); }"
     " return totals();",
     "20,220,220"},
    {"an Unordered_map whose hash raises on index and insert",
     "for (int at = 1; at <= 23; at++) { attempt(at); Unordered_map<U, int> m;"
     " for (int i = 0; i < 12; i++) { try { if (i % 2 == 0) m[U(i)] = i; else m.insert(U(i), i); } catch { caught(); } }"
     " failAt = -1; count(m.size(), found(m)); } return totals();",
     "23,253,253"},
    // A failed assignment leaves the map as it was: empty.
    {"an Unordered_map assigned while opEquals raises",
     "Unordered_map<E, int> full; for (int i = 0; i < 12; i++) full[E(i)] = i;"
     " for (int at = 1; at <= 20; at++) { attempt(at); Unordered_map<E, int> m; try { m = full; } catch { caught(); }"
     " failAt = -1; count(m.size(), found(m)); } return totals();",
     "20,0,0"},
    {"a Set whose opCmp raises",
     "for (int at = 1; at <= 55; at += 3) { attempt(at); Set<O> s;"
     " for (int i = 0; i < 12; i++) { try { s.insert(O((i * 5) % 12)); } catch { caught(); } } failAt = -1; count(s.size(), found(s)); }"
     " return totals();",
     "19,209,209"},
    {"handles re-entered by SetDirectcomp while hash raises",
     "Unordered_set<U@> s; s.SetDirectcomp(true); for (int i = 0; i < 12; i++) s.insert(U(i)); attempt(5);"
     " String r; try { s.SetDirectcomp(false); } catch { r = \"x\"; } failAt = -1; r += \"\" + s.size() + found(s);"
     " s.SetDirectcomp(false); return r + s.size() + found(s);",
     "x12121212"},
};

// The games must end normally, with each raised element absent and every stored one found again.
TEST(ContainerGame, ElementsWhoseHashOrComparisonRaisedAreNotStored)
{
    expectGameResults(Raising, RaisingCases);
}

// The script array runs element comparisons through the same element operations: script code
// in them may drop the array, and cannot use it.
const char* const ArrayMeddlers = R"(
funcdef void Act();
Act@ meddle;
void poke() { if (meddle !is null) { Act@ m = meddle; @meddle = null; m(); } }
int dead = 0;
int deadAtCompare = -1;
class K {
  int id;
  K() {} K(int i) { id = i; }
  ~K() { dead++; }
  int opCmp(const K &in o) const { poke(); if (deadAtCompare < 0) deadAtCompare = dead; return id - o.id; }
  bool opEquals(const K &in o) const { poke(); return id == o.id; }
  K& opAssign(const K &in o) { id = o.id; poke(); return this; }
}
K[]@ ga; K[]@ gb; K@[]@ gh;
void fill() {
  @ga = Array<K>(); @gb = Array<K>(); @gh = Array<K@>();
  for (int i = 0; i < 8; i++) { ga.add(K(8 - i)); gb.add(K(8 - i)); gh.add(K(8 - i)); }
}
String attempt(Act@ call) { String r; try { call(); } catch { r = "x"; } @meddle = null; return r; }
)";

// Traces: fill() adds ids 8 down to 1 to ga, gb and gh. sortAsc orders ga to 1..8 while the action
// shrinks gb to 7 and sets gb[0].id to 9, giving "1879"; "x08" is a refused sort with no K
// destroyed and all 8 handles kept; ga.find(K(1)) is 7 because 1 sits last; a = gb copies all 8
// even though the action drops gb.
const ContainerGameCase ArrayCases[] = {
    {"sortAsc whose opCmp drops the array's last handle",
     "fill(); @meddle = function() { @ga = null; }; ga.sortAsc(); return \"\" + (ga is null);", "true"},
    {"sortAsc whose opCmp empties the array",
     "fill(); @meddle = function() { ga.resize(0); }; return attempt(function() { ga.sortAsc(); }) + ga.length;", "x8"},
    {"sortAsc whose opCmp reads an element of the array",
     "fill(); @meddle = function() { int id = ga[0].id; }; return attempt(function() { ga.sortAsc(); }) + ga[0].id;",
     "x8"},
    {"sortAsc whose opCmp reads and changes another array",
     "fill(); @meddle = function() { gb.resize(gb.length - 1); gb[0].id = 9; }; ga.sortAsc();"
     " return \"\" + ga[0].id + ga[7].id + gb.length + gb[0].id;",
     "1879"},
    // None of the handles the array holds can go while it sorts them.
    {"sortDesc of handles whose opCmp drops the compared objects",
     "fill(); dead = 0; @meddle = function() { for (uint i = 0; i < gh.length; i++) @gh[i] = null; };"
     " return attempt(function() { gh.sortDesc(); }) + dead + gh.length;",
     "x08"},
    {"find whose opEquals empties the array",
     "fill(); @meddle = function() { ga.resize(0); }; return attempt(function() { ga.find(K(3)); }) + ga.length;",
     "x8"},
    {"find whose opEquals drops the array's last handle",
     "fill(); @meddle = function() { @ga = null; }; return \"\" + ga.find(K(1));", "7"},
    {"equality whose opEquals empties the other array",
     "fill(); @meddle = function() { gb.resize(0); }; return attempt(function() { bool same = ga == gb; }) + gb.length;",
     "x8"},
    {"assignment whose opAssign drops both arrays",
     "fill(); K[]@ a = ga; @ga = null; @meddle = function() { @gb = null; }; a = gb; return \"\" + a.length;", "8"},
    {"the game drops its arrays", "@ga = null; @gb = null; @gh = null; return \"\";", ""},
};

// Element code that uses its own array must make the call raise and leave the array as it was;
// dropping the last handle is allowed and the call still finishes.
TEST(ContainerGame, ScriptArraysOutliveTheirOwnCalls)
{
    expectGameResults(ArrayMeddlers, ArrayCases);
}

// Element constructors ("make"), destructors ("drop") and copies ("copy") that run a game's
// action once, in the array's own calls.
const char* const ArrayElementMeddlers = R"(
funcdef void Act();
Act@ meddle;
String armed;
void arm(const String &in at, Act@ act) { armed = at; @meddle = act; }
void poke(const String &in at) { if (meddle !is null && armed == at) { Act@ m = meddle; @meddle = null; m(); } }
class E {
  int id;
  E() { poke("make"); }
  E(int i) { id = i; }
  ~E() { poke("drop"); }
  E& opAssign(const E &in o) { id = o.id; poke("copy"); return this; }
}
E[]@ ge; E[]@ gf; int[]@ gx; E[][]@ gee; Vector<E>[]@ gvs; E@[]@ geh;
String seen;
void fill() {
  @ge = Array<E>(); @gf = Array<E>(); @gx = Array<int>();
  for (int i = 0; i < 8; i++) { ge.add(E(i)); gf.add(E(i)); gx.add(i); }
}
String ids(E[]@ a) { String s; for (uint i = 0; i < a.length; i++) s += String(a[i].id); return s; }
String attempt(Act@ call) { String r; try { call(); } catch { r = "x"; } @meddle = null; return r; }
)";

// Element code that uses the array is refused; the array keeps what it held.
const ContainerGameCase ArrayElementCases[] = {
    {"resize whose element constructor appends to the array",
     "fill(); arm(\"make\", function() { for (int i = 0; i < 20; i++) ge.add(E(9)); });"
     " return attempt(function() { ge.resize(10); }) + ids(ge);",
     "x01234567"},
    {"resize whose element constructor empties the array",
     "fill(); arm(\"make\", function() { ge.resize(0); }); return attempt(function() { ge.resize(10); }) + ids(ge);",
     "x01234567"},
    {"insertAt whose new element's constructor removes an element",
     "fill(); arm(\"make\", function() { ge.removeAt(0); });"
     " return attempt(function() { ge.insertAt(2, E(9)); }) + ids(ge);",
     "x01234567"},
    {"insertAt whose opAssign removes the new element",
     "fill(); arm(\"copy\", function() { ge.removeAt(2); });"
     " return attempt(function() { ge.insertAt(2, E(9)); }) + ids(ge);",
     "x019234567"},
    {"assignment whose opAssign empties the source",
     "fill(); ge.resize(3); arm(\"copy\", function() { gf.resize(0); });"
     " return attempt(function() { ge = gf; }) + gf.length + ge.length;",
     "x83"},
    {"assignment whose opAssign grows the target",
     "fill(); arm(\"copy\", function() { ge.add(E(9)); }); return attempt(function() { ge = gf; }) + ge.length;", "x8"},
    {"the game drops its arrays",
     "@ge = null; @gf = null; @gx = null; @gee = null; @gvs = null; @geh = null; return \"\";", ""},
};

// The action runs on make, drop or copy, as armed. "x01234567" is a refused call with all eight
// ids kept; "x019234567" keeps the inserted 9 at index 2, the removal being what was refused;
// "x83" is gf left with 8 and ge with its 3.
TEST(ContainerGame, ArrayElementCodeCannotUseItsArray)
{
    expectGameResults(ArrayElementMeddlers, ArrayElementCases);
}

// Elements a call removes go once it is done: their destructors use the array as the call left it.
const ContainerGameCase ArrayDestructorCases[] = {
    {"resize whose element destructor appends to the array",
     "fill(); arm(\"drop\", function() { for (int i = 0; i < 20; i++) ge.add(E(9)); }); ge.resize(2);"
     " return \"\" + ge.length + ge[1].id + ge[21].id;",
     "2219"},
    {"resize whose element destructor empties the array",
     "fill(); arm(\"drop\", function() { ge.resize(0); }); ge.resize(2); return \"\" + ge.length;", "0"},
    {"removeAt whose element destructor removes the first element",
     "fill(); arm(\"drop\", function() { ge.removeAt(0); }); ge.removeAt(5); return ids(ge);", "123467"},
    {"removeAt whose element destructor reads the array",
     "fill(); arm(\"drop\", function() { seen = ids(ge); }); ge.removeAt(5); return seen;", "0123467"},
    {"assignment that shrinks the array whose dropped element's destructor appends to it",
     "fill(); gf.resize(3); arm(\"drop\", function() { ge.add(E(9)); }); ge = gf; return ids(ge);", "0129"},
    {"assignment whose replaced handle's destructor empties the array",
     "@geh = Array<E@>(); geh.add(E(1)); geh.add(E(2)); E@[] other = {E(3)};"
     " arm(\"drop\", function() { geh.resize(0); }); geh = other; return \"\" + geh.length;",
     "0"},
    {"an array of Vectors whose element destructor empties it",
     "@gvs = Array<Vector<E>>(3); for (int i = 0; i < 3; i++) gvs[i].push_back(E(i));"
     " arm(\"drop\", function() { gvs.resize(0); }); gvs.resize(1); return \"\" + gvs.length;",
     "0"},
    {"the game drops its arrays",
     "@ge = null; @gf = null; @gx = null; @gee = null; @gvs = null; @geh = null; return \"\";", ""},
};

// Traces: resize(2) keeps 0 and 1, then the first dropped element's destructor appends twenty
// E(9), so length 22, ge[1].id 1 and ge[21].id 9 read "2219"; removeAt(5) leaves 0123467, from
// which the destructor removes index 0, giving "123467", and a destructor reading the array sees
// "0123467"; assigning gf's three elements then appending 9 gives "0129".
TEST(ContainerGame, ArrayElementDestructorsRunOnceTheCallIsDone)
{
    expectGameResults(ArrayElementMeddlers, ArrayDestructorCases);
}

// Element code that leaves its array alone changes what it likes.
const ContainerGameCase ArrayElementNeighbours[] = {
    {"resize whose element constructor changes other arrays",
     "fill(); arm(\"make\", function() { gf.add(E(9)); gx.resize(0); }); ge.resize(10);"
     " return ids(ge) + gf.length + gx.length;",
     "012345670090"},
    {"resize whose element destructor empties another array",
     "fill(); arm(\"drop\", function() { gf.resize(0); }); ge.resize(2); return ids(ge) + gf.length;", "010"},
    {"removeAt whose element destructor removes from another array",
     "fill(); arm(\"drop\", function() { gf.removeAt(0); }); ge.removeAt(5); return ids(ge) + \"/\" + ids(gf);",
     "0123467/1234567"},
    {"insertAt whose opAssign adds to another array",
     "fill(); arm(\"copy\", function() { gf.add(E(9)); }); ge.insertAt(2, E(9)); return ids(ge) + gf.length;",
     "0192345679"},
    {"assignment whose opAssign empties a third array",
     "fill(); ge.resize(0); arm(\"copy\", function() { gx.resize(0); }); ge = gf; return ids(ge) + gx.length;",
     "012345670"},
    {"fill factory whose opAssign empties an array",
     "fill(); arm(\"copy\", function() { ge.resize(0); }); E[] a(3, E(4)); return ids(a) + ge.length;", "4440"},
    // The outer array is not busy; the inner one outlives its own call.
    {"an inner array whose element constructor empties the outer array",
     "@gee = Array<E[]>(2); arm(\"make\", function() { gee.resize(0); }); gee[1].resize(3); return \"\" + gee.length;",
     "0"},
    {"the game drops its arrays",
     "@ge = null; @gf = null; @gx = null; @gee = null; @gvs = null; @geh = null; return \"\";", ""},
};

// Traces: resize(10) adds two E() of id 0, so ids read "0123456700" while gf grows to 9 and gx
// empties, giving "012345670090"; "4440" is three copies of E(4) with ge emptied by the fill
// constructor's copy; the inner-array case empties the outer array, whose length reads 0.
TEST(ContainerGame, ArrayElementCodeUsesOtherArrays)
{
    expectGameResults(ArrayElementMeddlers, ArrayElementNeighbours);
}

} // namespace
