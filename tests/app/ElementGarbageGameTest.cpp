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
};

} // namespace

TEST(ElementGarbageGame, EndsCleanlyWithItsResult)
{
    for (const ElementGarbageGame& game : Games) {
        SCOPED_TRACE(game.name);
        TempDir dir("qalder-element-garbage");
        writeGame(dir.path(), game.mainScript);
        QalderProcess process(dir.path());
        // A hang guard for slow sanitizer runs on a loaded machine; the games take seconds.
        EXPECT_EQ(process.waitForExit(std::chrono::seconds(240)), 0) << process.log();
        EXPECT_TRUE(holdsInOrder(process.log(), {game.logLine})) << process.log();
    }
}
