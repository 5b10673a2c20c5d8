#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

// Games whose element methods each make an object the collector tracks (a class with a handle
// member), more of them in one frame than the script library lets live at once of one class:
// what the methods leave is collected while the containers' calls run.
struct ElementGarbageGame
{
    const char* name;
    const char* mainScript;
    const char* logLine;
};

const ElementGarbageGame Games[] = {
    {"1.2 million map assignments in one frame whose opAssign makes an object",
     R"(class Tmp { Tmp@ next; }
class E { int v; E() {} E(int x) { v = x; } E& opAssign(const E &in o) { Tmp t; v = o.v; return this; } }
void main(Control@ c) {
  Map<int, E> m;
  E e(3);
  for (int i = 0; i < 1200000; i++) m[i % 1000] = e;
  echo("assigned " + m.size() + " " + m[999].v);
  c.quit();
}
)",
     ": assigned 1000 3\n"},
    {"a sort of 100,000 handles whose opCmp makes an object",
     R"(class Tmp { Tmp@ next; }
class E { int v; E(int x) { v = x; } int opCmp(const E &in o) const { Tmp t; return v - o.v; } }
uint seed = 1;
int next() { seed = seed * 1103515245 + 12345; return int((seed >> 8) & 0xFFFFFF); }
void main(Control@ c) {
  Vector<E@> v;
  for (int i = 0; i < 100000; i++) v.push_back(E(next()));
  v.sort();
  bool ordered = true;
  for (uint i = 1; i < v.size(); i++) if (v[i - 1].v > v[i].v) ordered = false;
  echo("sorted " + v.size() + " " + ordered);
  c.quit();
}
)",
     ": sorted 100000 true\n"},
    // The collector's own steps run the destructors of the garbage, here script code that calls
    // other containers; the last few objects made since its last step wait for the next one.
    {"a sort whose opCmp makes an object whose destructor searches a Vector whose opEquals makes one",
     R"(class Tmp { Tmp@ next; }
class F { int v; F(int x) { v = x; } bool opEquals(const F &in o) const { Tmp t; return v == o.v; } }
Vector<F@> others;
F@ probe = F(-1);
uint made = 0;
uint destroyed = 0;
class D { D@ next; ~D() { destroyed++; for (int i = 0; i < 5; i++) others.contains(probe); } }
class E { int v; E(int x) { v = x; } int opCmp(const E &in o) const { D d; made++; return v - o.v; } }
uint seed = 1;
int next() { seed = seed * 1103515245 + 12345; return int((seed >> 8) & 0xFFFFFF); }
void main(Control@ c) {
  for (int i = 0; i < 50; i++) others.push_back(F(i));
  Vector<E@> v;
  for (int i = 0; i < 500; i++) v.push_back(E(next()));
  v.sort();
  echo("sorted " + v.size() + ", " + (made - destroyed < 16 ? "the garbage destroyed" : "" + destroyed + " of " + made + " destroyed"));
  c.quit();
}
)",
     ": sorted 500, the garbage destroyed\n"},
    {"a sort whose opCmp makes an object whose destructor makes objects and sorts a Vector",
     R"(class Tmp { Tmp@ next; }
class S { int v; S(int x) { v = x; } int opCmp(const S &in o) const { return v - o.v; } }
Vector<S@> small;
uint made = 0;
uint destroyed = 0;
class D { D@ next; ~D() { destroyed++; for (int i = 0; i < 220; i++) { Tmp t; } small.sort(); } }
class E { int v; E(int x) { v = x; } int opCmp(const E &in o) const { D d; made++; return v - o.v; } }
uint seed = 1;
int next() { seed = seed * 1103515245 + 12345; return int((seed >> 8) & 0xFFFFFF); }
void main(Control@ c) {
  for (int i = 0; i < 50; i++) small.push_back(S(next()));
  Vector<E@> v;
  for (int i = 0; i < 500; i++) v.push_back(E(next()));
  v.sort();
  echo("sorted " + v.size() + ", " + (made - destroyed < 16 ? "the garbage destroyed" : "" + destroyed + " of " + made + " destroyed"));
  c.quit();
}
)",
     ": sorted 500, the garbage destroyed\n"},
};

} // namespace

TEST(ElementGarbageGame, EndsCleanlyWithItsResult)
{
    for (const ElementGarbageGame& game : Games) {
        SCOPED_TRACE(game.name);
        TempDir dir("qalder-element-garbage");
        writeGame(dir.path(), game.mainScript);
        QalderProcess process(dir.path());
        EXPECT_EQ(process.waitForExit(), 0) << process.log();
        EXPECT_TRUE(holdsInOrder(process.log(), {game.logLine})) << process.log();
    }
}
