/*
 * Runs Qalder on game folders built to misbehave and checks that each ends with the expected exit
 * status and log lines in order. The games cover deep include chains, a missing or misdeclared
 * main, runaway loops, exceptions in handlers, destructors and element methods, crafted FBX,
 * Collada and DXF scene files, oversized particle, animation and label requests, physics misuse,
 * and windows too large to open. HostileCase bundles the script, extra files, an optional signal,
 * the status and the log pieces. runCase builds the folder, optionally signals after a log line
 * and matches the log with GAME replaced. It then checks that only the log and two output files
 * were added and that every game file kept its content.
 */
#include "tests/support/BitmapFonts.h"
#include "tests/support/LogMatch.h"
#include "tests/support/ModelGames.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextEdits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::loadingModels;
using qalder::test::malformedScene;
using qalder::test::QalderProcess;
using qalder::test::replacedEvery;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

/// A game folder that a careless or hostile game was written into, and what Qalder must do
/// with it: end by itself, or once sent a signal after a log line, with this exit status and
/// these log lines in order. "GAME" in a line stands for the game folder's real path.
struct HostileCase
{
    const char* name;
    // Written by writeGame as main.as, with the smallest config, before the extra files.
    std::string mainScript;
    // Pairs of a name relative to the game folder and its content; runCase later checks each is
    // unchanged after the run.
    Files files;
    /// Empty: the game ends by itself.
    std::string signalAfter;
    // Read only when signalAfter is not empty.
    int signal;
    int exitStatus;
    // Pieces matched in order, each possibly only part of a line; GAME is replaced with the
    // canonical game path first.
    std::vector<std::string> log;
};

std::string replaceGame(std::string text, const std::string& game)
{
    for (size_t at = text.find("GAME"); at != std::string::npos; at = text.find("GAME", at + game.size()))
        text.replace(at, 4, game);
    return text;
}

/// A chain main.as -> f0.as -> f1.as -> ... of this many included files.
Files includeChain(int length)
{
    // Each file defines its own fN, so no two files declare the same name. With length 3, f0.as
    // includes f1.as, f1.as includes f2.as, and f2.as includes nothing.
    Files files;
    for (int i = 0; i < length; ++i) {
        std::string next = i + 1 < length ? "#include \"f" + std::to_string(i + 1) + ".as\"\n" : "";
        files.emplace_back("f" + std::to_string(i) + ".as", next + "int f" + std::to_string(i) + "() { return 1; }\n");
    }
    return files;
}

std::string nestedParentheses(int depth)
{
    // Depth 2 gives "int x = ((7));". At any depth the value is 7, which the case expects to see
    // echoed.
    return "void main(Control@ c) { int x = " + std::string(depth, '(') + "7" + std::string(depth, ')') +
           "; echo(\"nested: \" + x); c.quit(); }\n";
}

/// Scene files written as assimp reads them but a stricter reader would not: ASCII FBX with lines
/// ending in CR alone, form feeds between tokens or comments that a CR ends, binary FBX with no
/// more of its magic than the 18 bytes assimp compares.
Files scenesHiddenFromAPlainReading()
{
    // The sound crate scene from the demo folder, read from the source tree through
    // QALDER_SOURCE_DIR, is the base of the variants that must still load.
    const std::string crate = qalder::test::readFile(std::string(QALDER_SOURCE_DIR) + "/demo/Models/crate.fbx");
    std::string texture = malformedScene("embedded-content-not-base64.fbx");
    // Puts a comment that a CR alone ends just before the Video node. A reader that only knows
    // "\n" would see the comment swallow the node.
    texture.insert(texture.find("\tVideo: 2957776707121"), "\t;\r");
    std::string feed = malformedScene("model-parented-to-itself.fbx");
    // find gives the start of ",200,200", so the form feed goes five bytes in, right after
    // ",200,", between two number tokens.
    feed.insert(feed.find(",200,200") + 5, "\f");
    return {
        {"crate.fbx", replacedEvery(replacedEvery(crate, '\n', "\r"), '\t', "\f")},
        {"crlf.fbx", replacedEvery(crate, '\n', "\r\n")},
        {"cycle.fbx", replacedEvery(malformedScene("model-parented-to-itself.fbx"), '\n', "\r")},
        {"feed.fbx", feed},
        {"texture.fbx", texture},
        {"number.fbx", replacedEvery(crate + "Extra: 99999999999999999999\n", '\n', "\r")},
        {"binary.fbx", malformedScene("compressed-array-behind-short-magic.fbx")},
    };
}

/// A triangle whose position array holds these values, where the XML parser reads them.
std::string triangleWithValues(const std::string& values)
{
    // Swaps the empty array, with its count of 0, for one of count 9 holding the given text. The
    // model loads only if the XML parser reads the values through the comment or CDATA the caller
    // wraps them in.
    std::string text = malformedScene("empty-array-under-accessor.dae");
    const std::string empty = "count=\"0\">0 0 0 1 0 0 0 1 0<";
    return text.replace(text.find(empty), empty.size(), "count=\"9\">" + values + "<");
}

/// A main script with this many locals in one function: the script compiler takes minutes over
/// it, engine work that no script stop reaches.
std::string slowToCompile(int locals)
{
    // One local per line, from v0 upward. The case uses 20000 of them so compilation is still
    // running when the signal comes.
    std::string script = "void main(Control@ c) {\n";
    for (int i = 0; i < locals; ++i)
        script += " int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    return script + " c.quit();\n}\n";
}

// Each entry gives the name, main script, extra files, the log text to wait for before signalling,
// the signal, the exit status and the log pieces. The include chain has 210 files, well past the
// depth at which loading is refused. The stack-overflow case expects the first frames, a line
// counting 9990 more, and main at the bottom.
std::vector<HostileCase> cases()
{
    // The head of the include chain that the refusal names, after GAME is replaced. The expected
    // lines check only this head and the tail ending at f64.as, so the links in between need no
    // spelling out.
    std::string chain = "GAME/main.as -> GAME/f0.as -> GAME/f1.as -> GAME/f2.as";
    // The runaway cases wait for "spinning" before signalling, so the signal meets the loop rather
    // than start-up. The compile case signals once loading begins and expects Qalder to end the
    // process itself when the stop cannot reach the engine. Status 0 marks faults the game
    // survives, such as refused scene files, deep parentheses or an echo whose control characters
    // the log must show escaped.
    return {
        {"a chain of 210 includes is refused, naming the chain",
         "#include \"f0.as\"\nvoid main(Control@ c) { c.quit(); }\n",
         includeChain(210),
         "",
         0,
         1,
         {": ASEngine: Loading script file: main.as\n",
          "ERROR - In GAME/f64.as: Includes are nested more than 64 levels deep: " + chain,
          "GAME/f63.as -> GAME/f64.as at row: 0 col: 0\n", ": ERROR - ASEngine: Error loading script file!\n"}},
        {"3000 nested parentheses compile", nestedParentheses(3000), {}, "", 0, 0, {": nested: 7\n"}},
        {"no main",
         "void start(Control@ c) { c.quit(); }\n",
         {},
         "",
         0,
         1,
         {": ERROR - Control: The main script has no function \"void main(Control@)\": main.as\n",
          ": ERROR - Error occurred in thread: Error loading main script. Check log for details\n"}},
        {"main with another signature",
         "void main() { }\n",
         {},
         "",
         0,
         1,
         {": ERROR - Control: The main script has no function \"void main(Control@)\": main.as\n"}},
        {"main blanked by an #if without #endif",
         "int x = 1;\n#if DEBUG\nint y = 2;\nvoid main(Control@ c) { }\n",
         {},
         "",
         0,
         1,
         {": WARNING - In GAME/main.as: #if without #endif: the rest of the file is left out at row: 2 col: 1\n",
          ": ERROR - Control: The main script has no function \"void main(Control@)\": main.as\n"}},
        {"a runaway main stops on Ctrl-C",
         "void main(Control@ c) { echo(\"spinning\"); while (true) {} }\n",
         {},
         "spinning",
         SIGINT,
         1,
         {": WARNING - Control: The game did not end when asked to: stopping its script\n",
          ": ERROR - ASEngine: Stopped the script in function: void main(Control@) (GAME/main.as: 1)\n"}},
        {"a runaway handler stops on SIGTERM",
         "void onStep(float dt) { echo(\"spinning\"); while (true) {} }\n"
         "void main(Control@ c) { c.stepped += onStep; }\n",
         {},
         "spinning",
         SIGTERM,
         1,
         {": ERROR - ASEngine: Stopped the script in function: void onStep(float) (GAME/main.as: 1)\n",
          ": WARNING - ASDelegate: Removed the handler void onStep(float) from its event after the script was "
          "stopped\n"}},
        {"a runaway global initialiser stops on Ctrl-C",
         "int spin() { echo(\"spinning\"); while (true) {} return 0; }\nint g = spin();\n"
         "void main(Control@ c) { c.quit(); }\n",
         {},
         "spinning",
         SIGINT,
         1,
         {": ERROR - ASEngine: Stopped the script in function: int spin() (GAME/main.as: 1)\n",
          ": ERROR - Error occurred in thread: Error loading main script. Check log for details\n"}},
        {"engine work that outlasts the stop on SIGTERM ends the process",
         slowToCompile(20000),
         {},
         ": ASEngine: Loading script file: main.as\n",
         SIGTERM,
         1,
         {": WARNING - Control: The game did not end when asked to: stopping its script\n",
          ": ERROR - Control: The game is still busy after its script was stopped: ending the process\n"}},
        {"unbounded recursion ends in a stack overflow",
         "int down(int n) { return down(n + 1) + 1; }\n"
         "void main(Control@ c) { c.quit(); echo(\"\" + down(0)); }\n",
         {},
         "",
         0,
         1,
         {": Error in function: int down(int) Line nr: 1\nScript file: GAME/main.as\nScript call stack:\n"
          "    int down(int) (GAME/main.as: 1)\n    int down(int) (GAME/main.as: 1)\n",
          "    int down(int) (GAME/main.as: 1)\n    ... 9990 frames more ...\n    void main(Control@) (GAME/main.as: 2)\n",
          ": WARNING - Exception while running script: Stack overflow\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"a handler that throws is removed, with the exception",
         "int frames = 0;\nControl@ game;\n"
         "void onStep(float dt) { Control@ none; none.quit(); }\n"
         "void count(float dt) { if (++frames == 3) game.quit(); }\n"
         "void main(Control@ c) { @game = c; c.stepped += count; c.stepped += onStep; }\n",
         {},
         "",
         0,
         1,
         {": Error in function: void onStep(float) Line nr: 3\nScript file: GAME/main.as\n",
          ": WARNING - Exception while running script: Null pointer access\n",
          ": WARNING - ASDelegate: Removed the handler void onStep(float) from its event after the exception: Null "
          "pointer access\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"a native call that fails ends the game with its reason",
         "void main(Control@ c) { c.quit(); Vector2 v; v.normalized(); }\n",
         {},
         "",
         0,
         1,
         {": Error in function: void main(Control@) Line nr: 1\nScript file: GAME/main.as\n",
          ": WARNING - Exception while running script: Caught an exception from the application: "
          "Vector2:normalized: Vector has length 0!\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"a destructor that throws is logged",
         "class Noisy { ~Noisy() { Noisy@ none; none.f(); } void f() {} }\n"
         "void main(Control@ c) { Noisy n; c.quit(); }\n",
         {},
         "",
         0,
         1,
         {": ERROR - ASEngine: Exception in a script destructor: Null pointer access in function: Noisy::~Noisy() "
          "(GAME/main.as: 1)\nScript call stack:\n    Noisy::~Noisy() (GAME/main.as: 1)\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"scene files that crashed the scene reader or asked it for 16 GiB are refused with the reason",
         loadingModels({"texture.fbx", "polyline.dxf"}),
         {{"texture.fbx", malformedScene("embedded-content-not-base64.fbx")},
          {"polyline.dxf", malformedScene("polyline-count-past-file.dxf")}},
         "",
         0,
         0,
         {": WARNING - Failed to initialize fbxImporter: texture.fbx: "
          "An embedded FBX texture holds malformed base64 content\n",
          ": texture.fbx: none\n",
          ": WARNING - Failed to initialize fbxImporter: polyline.dxf: "
          "A DXF polyline declares more vertices or faces than the file holds\n",
          ": polyline.dxf: none\n"}},
        {"scene files that hide their hazards from a plain reading are refused; the same writing of a sound one "
         "loads",
         "ResourcePool pool;\n"
         "void load(const String &in name) { echo(name + (pool.getModel(name) is null ? \": none\" : \": a model\")); }\n"
         "void main(Control@ c) {\n"
         "  load(\"crate.fbx\"); load(\"crlf.fbx\"); load(\"cycle.fbx\"); load(\"feed.fbx\");\n"
         "  load(\"texture.fbx\"); load(\"number.fbx\"); load(\"binary.fbx\");\n"
         "  c.quit();\n"
         "}\n",
         scenesHiddenFromAPlainReading(),
         "",
         0,
         0,
         {": crate.fbx: a model\n", ": crlf.fbx: a model\n",
          ": WARNING - Failed to initialize fbxImporter: cycle.fbx: The node tree has a cycle\n", ": cycle.fbx: none\n",
          ": WARNING - Failed to initialize fbxImporter: feed.fbx: The node tree has a cycle\n", ": feed.fbx: none\n",
          ": WARNING - Failed to initialize fbxImporter: texture.fbx: "
          "An embedded FBX texture holds malformed base64 content\n",
          ": texture.fbx: none\n",
          ": WARNING - Failed to initialize fbxImporter: number.fbx: "
          "An FBX file holds a number too large for 64 bits\n",
          ": number.fbx: none\n",
          ": WARNING - Failed to initialize fbxImporter: binary.fbx: Malformed binary FBX array\n",
          ": binary.fbx: none\n"}},
        {"Collada files spelt for a reader other than the XML parser assimp uses are read as it reads them",
         loadingModels({"long-entity.dae", "nul-entity.dae", "tab-and-line-end.dae", "by-name.dae", "doctype.dae",
                        "number.dae", "zipped.dae", "after-comment.dae", "in-cdata.dae"}),
         {{"long-entity.dae", malformedScene("array-id-spelt-with-long-entity.dae")},
          {"nul-entity.dae", malformedScene("array-id-cut-by-nul-entity.dae")},
          {"tab-and-line-end.dae", malformedScene("array-id-with-tab-and-line-end.dae")},
          {"by-name.dae", malformedScene("node-instancing-itself-by-name.dae")},
          {"doctype.dae", malformedScene("doctype-subset-quoting-a-comment.dae")},
          {"number.dae", malformedScene("number-spelt-with-long-entity.dae")},
          {"zipped.dae", malformedScene("manifest-naming-no-dae.zae")},
          {"after-comment.dae", triangleWithValues("<!-- values -->0 0 0 1 0 0 0 1 0")},
          {"in-cdata.dae", triangleWithValues("<![CDATA[0 0 0 1 0 0 0 1 0]]>")}},
         "",
         0,
         0,
         {": WARNING - Failed to initialize fbxImporter: long-entity.dae: "
          "A Collada accessor reads past the end of its array\n",
          ": long-entity.dae: none\n", ": nul-entity.dae: none\n", ": tab-and-line-end.dae: none\n",
          ": WARNING - Failed to initialize fbxImporter: by-name.dae: The node tree has a cycle\n",
          ": by-name.dae: none\n", ": doctype.dae: none\n",
          ": WARNING - Failed to initialize fbxImporter: number.dae: "
          "A Collada array holds a number too large for 64 bits\n",
          ": number.dae: none\n",
          ": WARNING - Failed to initialize fbxImporter: zipped.dae: The node tree has a cycle\n",
          ": zipped.dae: none\n", ": after-comment.dae: a model\n", ": in-cdata.dae: a model\n"}},
        {"an emitter asked for four billion particles refuses them",
         "void main(Control@ c) { c.quit(); Emitter e; Object o; e.addObjects(o, 4000000000, 0); echo(\"added\"); }\n",
         {},
         "",
         0,
         1,
         {": ERROR - Cannot add 4000000000 particles to an emitter that holds 0: it holds at most 1000000\n",
          ": WARNING - Exception while running script: Caught an exception from the application: Cannot add 4000000000 particles to an emitter that holds 0: it holds at most 1000000\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"an object animation refuses the path that would take it past a mebikey",
         "void main(Control@ c) {\n"
         "  c.quit(); ObjectAnimation@ a = ObjectAnimation(\"n\", 1000);\n"
         "  a.addPath(Vector3(0, 0, 0), Vector3(1, 1, 1), 1000); echo(\"keys \" + a.totalframes);\n"
         "  a.addPath(Vector3(0, 0, 0), Vector3(1, 1, 1), 1000); echo(\"keys \" + a.totalframes);\n"
         "}\n",
         {},
         "",
         0,
         1,
         {": keys 1000001\n",
          ": ERROR - Cannot add 1000001 keys to an object animation that holds 1000001: it holds at most 1048576\n",
          ": WARNING - Exception while running script: Caught an exception from the application: Cannot add 1000001 keys to an object animation that holds 1000001: it holds at most 1048576\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"the call stack of an exception from a native call names the line that raised it",
         "void add(Emitter@ e, Object@ o)\n{\n  e.addObjects(o, 4000000000, 0);\n  echo(\"added\");\n}\n"
         "void main(Control@ c)\n{\n  c.quit(); Emitter e; Object o;\n  add(e, o);\n  echo(\"after\");\n}\n",
         {},
         "",
         0,
         1,
         {": Error in function: void add(Emitter@, Object@) Line nr: 3\nScript file: GAME/main.as\nScript call "
          "stack:\n    void add(Emitter@, Object@) (GAME/main.as: 3)\n    void main(Control@) (GAME/main.as: 9)\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"an exception in an element's opCmp names its line, then the container call and the script's",
         "class Item\n{\n  Item@ other;\n  int opCmp(const Item &in o) const\n  {\n    return other.opCmp(o);\n  }\n}\n"
         "void fill(Set<Item> &s)\n{\n  s.insert(Item());\n  s.insert(Item());\n}\n"
         "void main(Control@ c)\n{\n  c.quit(); Set<Item> s;\n  fill(s);\n}\n",
         {},
         "",
         0,
         1,
         {": Error in function: int Item::opCmp(const Item&in) const Line nr: 6\nScript file: GAME/main.as\nScript "
          "call stack:\n    int Item::opCmp(const Item&in) const (GAME/main.as: 6)\n    void Set::insert(const "
          "Item&in) (?: 0)\n    void fill(Set<Item>&inout) (GAME/main.as: 12)\n    void main(Control@) "
          "(GAME/main.as: 17)\n",
          ": WARNING - Exception while running script: Null pointer access\n"}},
        {"an exception in an opCmp run by a sort inside another sort's opCmp names both",
         "class Inner\n{\n  Inner@ other;\n  int opCmp(const Inner &in o) const\n  {\n    return other.opCmp(o);\n"
         "  }\n}\nclass Outer\n{\n  int opCmp(const Outer &in o) const\n  {\n    Inner@[] inner = {Inner(), "
         "Inner()};\n    inner.sortAsc();\n    return 0;\n  }\n}\nvoid main(Control@ c)\n{\n  c.quit(); "
         "Vector<Outer> outer; outer.push_back(Outer()); outer.push_back(Outer());\n  outer.sort();\n}\n",
         {},
         "",
         0,
         1,
         {": Error in function: int Inner::opCmp(const Inner&in) const Line nr: 6\nScript file: GAME/main.as\n"
          "Script call stack:\n    int Inner::opCmp(const Inner&in) const (GAME/main.as: 6)\n    void "
          "Array::sortAsc() (?: 0)\n    int Outer::opCmp(const Outer&in) const (GAME/main.as: 14)\n    void "
          "Vector::sort(bool = true) (?: 0)\n    void main(Control@) (GAME/main.as: 21)\n",
          ": WARNING - Exception while running script: Null pointer access\n"}},
        {"an exception in an element's copy constructor that an array's assignment runs names it and its reason",
         "class F\n{\n  F() {}\n  F(const F &in o) { F@ none; none.f(); }\n  void f() {}\n}\n"
         "void main(Control@ c)\n{\n  c.quit(); F[] a(1);\n  Array<F> b = a;\n}\n",
         {},
         "",
         0,
         1,
         {": Error in function: F::F(const F&in) Line nr: 4\nScript file: GAME/main.as\nScript call stack:\n"
          "    F::F(const F&in) (GAME/main.as: 4)\n    F@ F(const F&in) (GAME/main.as: 0)\n"
          "    F[]& Array::opAssign(const F[]&in) (?: 0)\n    void main(Control@) (GAME/main.as: 10)\n",
          ": WARNING - Exception while running script: Null pointer access\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"a label of more than a mebibyte of text is refused",
         "void main(Control@ c) {\n"
         "  c.quit(); ResourcePool pool; BitmapFont@ font = pool.getBitmapFont(\"sample.fnt\");\n"
         "  String@ text = \"AVb\\n            \"; for (int i = 0; i < 16; i++) @text = text + text;\n"
         "  Label l(font, text); echo(\"shown \" + l.text.length() + \" bytes\");\n"
         "  l.text = text + \"A\"; echo(\"shown more\");\n"
         "}\n",
         {{"sample.fnt", qalder::test::sampleFont()}},
         "",
         0,
         1,
         {": shown 1048576 bytes\n",
          ": ERROR - Cannot show a text of 1048577 bytes in a label: a label shows at most 1048576\n",
          ": WARNING - Exception while running script: Caught an exception from the application: Cannot show a text of 1048577 bytes in a label: a label shows at most 1048576\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"text a game echoes cannot forge a log line",
         "void main(Control@ c) { echo(\"joined: x\\n00:00:00: ERROR - forged\\r\\x1b[2K\"); c.quit(); }\n",
         {},
         "",
         0,
         0,
         {": joined: x\\n00:00:00: ERROR - forged\\r\\x1B[2K\n"}},
        {"an include name with ':' is relative",
         "#include \"c:lib.as\"\nvoid main(Control@ c) { echo(\"lib \" + lib()); c.quit(); }\n",
         {{"c:lib.as", "int lib() { return 5; }\n"}},
         "",
         0,
         0,
         {": lib 5\n"}},
    };
}

/// Runs Qalder on the case's game folder and checks how it ended.
void runCase(const HostileCase& c)
{
    // The game folder lives one level down inside outer, so the scan before and after the run also
    // sees anything written beside the game folder.
    TempDir outer("qalder-hostile");
    fs::path folder = outer / "game";
    fs::create_directories(folder);
    writeGame(folder, c.mainScript);
    // Extra files go under game/, next to main.as, and must be there before Qalder starts.
    for (const auto& [name, content] : c.files)
        outer.write("game/" + name, content);
    // Resolved because the log names files by their canonical path. That can differ from the
    // TempDir path when the temp location is reached through a link.
    std::string game = fs::canonical(folder).string();
    // Snapshot of every path in outer before the run, including main.as and the extra files, to
    // diff against afterwards.
    std::set<fs::path> before;
    for (const auto& entry : fs::recursive_directory_iterator(outer.path()))
        before.insert(entry.path());

    QalderProcess process(folder);
    if (!c.signalAfter.empty()) {
        // If the cue never shows up, ASSERT returns from runCase. The calling loop then goes on to
        // the next case without sending the signal.
        ASSERT_TRUE(process.waitForLog(c.signalAfter)) << process.log();
        process.signal(c.signal);
    }
    // Whether the case ended by itself or by the signal, the exit status is checked first, with
    // the log shown on mismatch.
    EXPECT_EQ(process.waitForExit(), c.exitStatus) << process.log();
    std::vector<std::string> pieces;
    for (const std::string& piece : c.log)
        pieces.push_back(replaceGame(piece, game));
    EXPECT_TRUE(holdsInOrder(process.log(), pieces)) << process.log();

    // Only the game folder gets the log and the process's output; the scripts are untouched.
    std::set<fs::path> added;
    // Collects only paths that did not exist before, relative to outer, so they can be compared
    // with fixed names.
    for (const auto& entry : fs::recursive_directory_iterator(outer.path())) {
        if (before.count(entry.path()) == 0)
            added.insert(entry.path().lexically_relative(outer.path()));
    }
    // Exactly three new files, all inside the game folder: the log and the captured standard
    // output and standard error.
    EXPECT_EQ(added, (std::set<fs::path>{"game/Qalder.log", "game/stdout.txt", "game/stderr.txt"}));
    // Every file the case wrote must still hold its original content, so a loaded scene or include
    // was only read.
    for (const auto& [name, content] : c.files)
        EXPECT_EQ(outer.read("game/" + name), content) << name;
}

} // namespace

TEST(HostileGame, EndsCleanlyWithAClearLogLineAndItsExitStatus)
{
    // Each case runs under its name as trace, so a failure shows which hostile game it came from.
    for (const HostileCase& c : cases()) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

// The script library drops an exception raised in a destructor; one raised further in, by script
// code a native call of the destructor ran, comes back to the destructor first. Either is
// logged once, where the destructor drops it, with the frames where it began.
TEST(HostileGame, AnExceptionInAnElementDestructorIsLoggedOnce)
{
    // name, script and expected report. The report holds GAME and omits the leading ERROR prefix,
    // which is added when checking.
    struct DestructorCase
    {
        const char* name;
        std::string mainScript;
        std::string report;
    };
    // resize(0) destroys the array's only Item, so its destructor runs inside Array::resize.
    // "done" must follow, because the dropped exception does not stop main.
    const std::string main = "void main(Control@ c)\n{\n  c.quit(); Item[] items(1);\n  items.resize(0);\n"
                             "  echo(\"done\");\n}\n";
    // In the second case, the exception starts two frames deeper, in an opCmp that the
    // destructor's sort calls. Its report lists that opCmp and the sort above the destructor and
    // resize.
    const DestructorCase cases[] = {
        {"raised by the destructor",
         "class Item\n{\n  int x;\n  ~Item()\n  {\n    Item@ none; none.x = 1;\n  }\n}\n" + main,
         "Null pointer access in function: Item::~Item() (GAME/main.as: 6)\nScript call stack:\n    Item::~Item() "
         "(GAME/main.as: 6)\n    void Array::resize(uint) (?: 0)\n    void main(Control@) (GAME/main.as: 12)\n"},
        {"raised by an opCmp of a sort the destructor runs",
         "class Other\n{\n  Other@ other;\n  int opCmp(const Other &in o) const\n  {\n    return other.opCmp(o);\n"
         "  }\n}\nclass Item\n{\n  ~Item()\n  {\n    Other@[] list = {Other(), Other()};\n    list.sortAsc();\n  "
         "}\n}\n" +
             main,
         "Null pointer access in function: int Other::opCmp(const Other&in) const (GAME/main.as: 6)\nScript call "
         "stack:\n    int Other::opCmp(const Other&in) const (GAME/main.as: 6)\n    void Array::sortAsc() (?: 0)\n"
         "    Item::~Item() (GAME/main.as: 14)\n    void Array::resize(uint) (?: 0)\n    void main(Control@) "
         "(GAME/main.as: 20)\n"},
    };
    for (const DestructorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder("qalder-hostile");
        writeGame(folder.path(), c.mainScript);
        QalderProcess process(folder.path());
        // Status 1 even though main finishes, since a logged destructor exception still counts as
        // a script error.
        EXPECT_EQ(process.waitForExit(), 1) << process.log();
        const std::string log = process.log();
        const std::string report = ": ERROR - ASEngine: Exception in a script destructor: ";
        // The report must come before "done", showing that it is logged where the destructor drops
        // the exception, not at the end of the game.
        EXPECT_TRUE(holdsInOrder(log, {report + replaceGame(c.report, fs::canonical(folder.path()).string()),
                                       ": done\n", ": ERROR - Control: The game ended after script errors\n"}))
            << log;
        // The first and last occurrence match only if the report appears once. holdsInOrder above
        // already requires at least one, so this rules out a second copy logged on the way back.
        EXPECT_EQ(log.find(report), log.rfind(report)) << log;
    }
}

namespace {

/// A game with a scene whose world has gravity and a static floor, its top at z = 0: `setup`
/// runs in main after the scene is added and the frame handler subscribed; `frame` runs every
/// frame with `seconds` of frame time counted so far. Objects live in globals `a` and `b`.
std::string physicsGame(const std::string& setup, const std::string& frame)
{
    // Returns the script text. The floor is a static 20 by 20 by 1 box centred at z = -0.5, and
    // box() makes a dynamic unit box at (x, 0, z). frame is pasted into onFrame after seconds and
    // frames are updated, and setup is pasted at the end of main. Cases append any extra globals
    // they need after the returned text.
    return "Scene scene(Partition());\n"
           "Control@ game;\n"
           // A double: a float sum drops steps shorter than half its last digit.
           "double seconds = 0;\n"
           "int frames = 0;\n"
           "Object@ a;\n"
           "Object@ b;\n"
           "Object@ box(World@ w, Scene@ s, float x, float z) {\n"
           "  Object o; Proxy@ p = w.createProxy(PT_DYNAMIC); p.addBox(1, 1, 1); @o.proxy = p;\n"
           "  o.setPosition(x, 0, z); s.add(o); return o;\n"
           "}\n"
           "void onFrame(float dt) {\n"
           "  seconds += dt * 0.001f; frames++;\n" +
           frame +
           "\n}\n"
           "void main(Control@ c) {\n"
           "  @game = c; World@ w = scene.world; w.gravity = Vector3(0, 0, -9.81f);\n"
           "  Object floor; Proxy@ g = w.createProxy(); g.addBox(20, 20, 1); @floor.proxy = g;\n"
           "  floor.setPosition(0, 0, -0.5f); scene.add(floor);\n"
           "  c.addScene(scene); c.stepped += onFrame;\n" +
           setup + "\n}\n";
}

std::vector<HostileCase> physicsCases()
{
    // The hull case adds eight vertices at ±0.5 on each axis, a unit cube, after half a second.
    // Resting on a floor whose top is at 0, it should sit near z = 0.5, hence the 0.4 to 0.6
    // window at 2.5 seconds. The character cases start at z = 2 and expect x still 0 and z between
    // 0.9 and 1.1. That shows the refused move or jump changed nothing.
    return {
        {"an empty hull waits for its points, then falls and rests",
         physicsGame("Proxy@ p = w.createProxy(PT_DYNAMIC); @hull = p.addConvexHull(); @a = Object(); "
                     "@a.proxy = p; a.setPosition(0, 0, 0.1f); scene.add(a);",
                     "if (seconds > 0.5f && hull.getNumberOfVertices() == 0) {\n"
                     "  for (int i = 0; i < 8; i++)\n"
                     "    hull.addVertex(Vector3(i % 2 - 0.5f, (i / 2) % 2 - 0.5f, i / 4 - 0.5f));\n"
                     "}\n"
                     "if (seconds > 2.5f) {\n"
                     "  float z = a.position.z;\n"
                     "  echo(z > 0.4f && z < 0.6f ? \"the hull rests on the floor\" : \"the hull is at \" + z);\n"
                     "  game.quit();\n"
                     "}") +
             "ConvexHullGeom@ hull;\n",
         {},
         "",
         0,
         0,
         {": the hull rests on the floor\n"}},
        {"a joint between two worlds is refused",
         physicsGame("@a = box(w, scene, 0, 3); @b = box(other.world, other, 2, 3); c.addScene(other);\n"
                     "  w.createHingeJoint(a, b, Vector3(1, 0, 3), Vector3(0, 0, 1));",
                     "if (seconds > 1) game.quit();") +
             "Scene other(Partition());\n",
         {},
         "",
         0,
         1,
         {": ERROR - Cannot join bodies of two different worlds\n",
          ": WARNING - Exception while running script: Caught an exception from the application: Cannot join bodies of two different worlds\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"an infinite simulation speed is refused",
         physicsGame("@a = box(w, scene, 0, 3); scene.simulationSpeed = fpFromIEEE(0x7f800000);",
                     "if (seconds > 1) game.quit();"),
         {},
         "",
         0,
         1,
         {": ERROR - Cannot set a simulation speed that is negative or not finite\n",
          ": WARNING - Exception while running script: Caught an exception from the application: Cannot set a simulation speed that is negative or not finite\n",
          ": ERROR - Control: The game ended after script errors\n"}},
        {"a speed of a million drops what one frame cannot step",
         physicsGame("@a = box(w, scene, 0, 3); scene.simulationSpeed = 1e6;",
                     "if (frames == 30) { echo(\"30 frames at a million times\"); game.quit(); }"),
         {},
         "",
         0,
         0,
         {": WARNING - World: one update runs at most 120 steps: dropped ", ": 30 frames at a million times\n"}},
        {"a walk of NaN is refused and the character stays where it was",
         physicsGame(
             "CharacterProxy@ ch = w.createCharacterProxy(); ch.addCapsule(0.5f, 1); @a = Object();\n"
             "  @a.proxy = ch; a.setPosition(0, 0, 2); scene.add(a);\n"
             "  ch.move(Vector3(fpFromIEEE(0x7fc00000), 0, 0));",
             "if (seconds > 1.5f) {\n"
             "  Vector3 p = a.position;\n"
             "  echo(p.x == 0 && p.z > 0.9f && p.z < 1.1f ? \"the character stands\" : \"it is at \" + p.toString());\n"
             "  game.quit();\n"
             "}"),
         {},
         "",
         0,
         1,
         {": ERROR - Cannot move a character by a vector that is not finite\n",
          ": WARNING - Exception while running script: Caught an exception from the application: Cannot move a character by a vector that is not finite\n",
          ": the character stands\n", ": ERROR - Control: The game ended after script errors\n"}},
        {"a jump of NaN is refused and the character stays where it was",
         physicsGame(
             "CharacterProxy@ ch = w.createCharacterProxy(); ch.addCapsule(0.5f, 1); @a = Object();\n"
             "  @a.proxy = ch; a.setPosition(0, 0, 2); scene.add(a);\n"
             "  ch.jump(Vector3(0, 0, fpFromIEEE(0x7fc00000)));",
             "if (seconds > 1.5f) {\n"
             "  Vector3 p = a.position;\n"
             "  echo(p.x == 0 && p.z > 0.9f && p.z < 1.1f ? \"the character stands\" : \"it is at \" + p.toString());\n"
             "  game.quit();\n"
             "}"),
         {},
         "",
         0,
         1,
         {": ERROR - Cannot make a character jump by a vector that is not finite\n",
          ": WARNING - Exception while running script: Caught an exception from the application: Cannot make a character jump by a vector that is not finite\n",
          ": the character stands\n", ": ERROR - Control: The game ended after script errors\n"}},
    };
}

} // namespace

// Physics misuse from a script: refused with a script exception, or survived, never a crash or
// a frame that does not end.
TEST(HostileGame, PhysicsMisuseEndsWithAClearLogLine)
{
    // These cases reuse runCase, so they get the same status, log and untouched-folder checks as
    // the cases above.
    for (const HostileCase& c : physicsCases()) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

namespace {

/// A game that renders a 0x0 window and, each frame for twenty frames, tries to open one of
/// 100,000 x 100,000, which no display takes; then it quits.
const char* const TooLargeWindows = R"(
Control@ game;
OpenGL4Renderer@ renderer;
Window@ small;
int frames = 0;
int refused = 0;
void onStep(float dt) {
    ++frames;
    if (frames >= 3 && frames < 23) {
        Window@ big = renderer.createWindow(100000, 100000, false);
        try { big.open(); } catch { ++refused; }
    }
    if (frames == 25) { echo("refused " + refused + " of 20"); game.quit(); }
}
void main(Control@ c) {
    @game = c;
    c.stepped += onStep;
    @renderer = OpenGL4Renderer();
    c.setRenderer(renderer);
    Scene@ scene = Scene(Partition());
    c.addScene(scene);
    Camera camera(60, 1, 0.1f, 100);
    scene.add(camera);
    @small = renderer.createWindow(0, 0, false);
    small.open();
    Viewport view(0, 0, 1, 1);
    view.addCamera(0, camera);
    small.addViewport(view);
}
)";

} // namespace

// Opening a window waits for the main thread, which another thread's use of the display must
// never leave asleep: run several times, since the wake-up that gets lost does so by chance.
TEST(HostileGameDisplay, WindowsTooLargeToOpenAreRefusedWhileAnotherRenders)
{
    // Five runs, since the lost wake-up this guards against shows only by chance. Each run uses a
    // fresh folder.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        TempDir dir("qalder-large-window");
        writeGame(dir.path(), TooLargeWindows);
        // Forces SDL's X11 video driver and OpenAL Soft's null audio driver, so the windows go to
        // a real display and no sound device is needed.
        QalderProcess process(dir.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
        // Standard error is printed as well, since a display failure may be reported there rather
        // than in the log.
        EXPECT_EQ(process.waitForExit(), 0) << process.log() << process.standardError();
        // The refusal must come from both the renderer's own size check and SDL's window creation.
        // The script must count 20 of 20, so every attempt failed with a catchable exception
        // rather than a hang.
        EXPECT_TRUE(holdsInOrder(process.log(), {": ERROR - GL4Window: Window is too large.\n",
                                                 ": ERROR - Failed to create SDL window\n", ": refused 20 of 20\n"}))
            << process.log();
    }
}
