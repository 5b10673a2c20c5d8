#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

// Scripts written the way games for the container kit use it, run by Qalder as one game: each
// row is a function body returning a String; an exception it raises is caught and reported.
struct ContainerGameCase
{
    const char* name;
    const char* body;
    const char* expected;
};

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

std::string gameScript()
{
    std::string script = Classes;
    for (size_t i = 0; i < std::size(Cases); ++i)
        script += "String case" + std::to_string(i) + "() { " + Cases[i].body + " }\n";
    script += "void main(Control@ c) {\n";
    for (size_t i = 0; i < std::size(Cases); ++i) {
        const std::string n = std::to_string(i);
        script += "  { String r; try { r = case" + n + "(); } catch { r = \"exception\"; } echo(\"case " + n +
                  ": \" + r + \";\"); }\n";
    }
    script += "  c.quit();\n}\n";
    return script;
}

TEST(ContainerGame, GamesWrittenForTheKitRun)
{
    TempDir folder("qalder-containers");
    writeGame(folder.path(), gameScript());
    QalderProcess process(folder.path());
    ASSERT_EQ(process.waitForExit(), 0) << process.log();
    const std::string log = process.log();
    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].name);
        EXPECT_NE(log.find("case " + std::to_string(i) + ": " + Cases[i].expected + ";\n"), std::string::npos) << log;
    }
}

} // namespace
