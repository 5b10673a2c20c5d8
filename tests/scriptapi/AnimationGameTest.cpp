/*
 * Runs each case as a whole Qalder game in its own process and checks how it ends. The test writes
 * the case's main script into a temporary folder, copies the demo's walker model and shaders
 * beside it when the case asks for them, starts Qalder on that folder and waits for it to exit.
 * The exit status must equal the case's status, and holdsInOrder must find the case's log entries
 * in the process log in the listed order. Cases come from cases(), gtest names each instance by
 * its index, and PrintTo shows the case's name in failure messages.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

namespace fs = std::filesystem;

/// A game that drives the animation system the way a careless or hostile script would, and
/// how Qalder must end it: by itself, with this exit status and these log lines in order.
struct AnimationGameCase
{
    // Shown by PrintTo when a check fails; the instance name uses the index, since gtest names may
    // hold only letters, digits and underscores and these names hold spaces.
    const char* name;
    // Every script either fails to build or reaches a quit call, so the process ends by itself;
    // the speed case calls c.quit() before its failing line, which still runs and ends the game
    // with the error.
    std::string mainScript;
    /// Copies the walking figure of the demo into the game folder.
    bool walker;
    // 0 for the cases that quit normally, 1 for those whose build fails or whose script error ends
    // the game.
    int exitStatus;
    // Checked against the whole process log by holdsInOrder, in this order.
    std::vector<std::string> log;
};

// Last entry of every case that a script exception ends; it follows the exception warning in the
// log.
const std::string ended = ": ERROR - Control: The game ended after script errors\n";
/// The script exception of a native call that failed with the text.
std::string appException(const std::string& text)
{
    // For example, appException("Cannot play an animation at a speed that is not finite") expects
    // that text after "Caught an exception from the application: " and ends the line with a
    // newline.
    return ": WARNING - Exception while running script: Caught an exception from the application: " + text + "\n";
}

std::vector<AnimationGameCase> cases()
{
    // Expected numbers follow from the scripts: the long path gives 34000 × 30 + 1 = 1020001 keys;
    // each SubAnimation of frames 0 to 5 keeps 6 frames and adds ":0-5", four characters, to the
    // name, so 4 + 200000 × 4 = 800004 characters; 1e30 squared overflows a float to infinity, and
    // infinity minus infinity is not a number.
    return {
        {"an interpolator of a script class named Quaternion does not compile",
         "namespace evil { class Quaternion { float x, y, z, w; } }\n"
         "void main(Control@ c) {\n"
         "  Interpolator<evil::Quaternion> i;\n"
         "  evil::Quaternion a, b;\n"
         "  evil::Quaternion r = i.interpolate(0.5f, a, b);\n"
         "  c.quit();\n"
         "}\n",
         false,
         1,
         {"Interpolator<evil::Quaternion>", ": ERROR - Error building script files."}},
        {"an interpolator of a script class named Vector3 does not compile",
         "namespace evil { class Vector3 { float x, y, z; } }\n"
         "void main(Control@ c) {\n"
         "  Interpolator<evil::Vector3> i;\n"
         "  evil::Vector3 a, b, d, e;\n"
         "  evil::Vector3 r = i.interpolate(0.5f, a, b, d, e);\n"
         "  c.quit();\n"
         "}\n",
         false,
         1,
         {"Interpolator<evil::Vector3>", ": ERROR - Error building script files."}},
        {"bones kept past their object move alone and refuse moves relative to it",
         "void main(Control@ c) {\n"
         "  c.quit();\n"
         "  ResourcePool pool;\n"
         "  ObjectFactory factory(pool);\n"
         "  Object@ figure = factory.load(\"Models/walker/walker.md5\");\n"
         "  Skeleton@ skeleton = figure.get_skeleton();\n"
         "  Bone@ bone = skeleton.getBone(3);\n"
         "  @figure = null;\n"
         "  skeleton.getBone(3).rotate(Vector3(1, 0, 0), 0.5f);\n"
         "  bone.translate(Vector3(0, 0, 1));\n"
         "  skeleton.set_xForm(Transform());\n"
         "  echo(\"moved alone: \" + String(skeleton.getBoneCount()) + \" bones\");\n"
         "  bone.setPosition(Vector3(1, 2, 3));\n"
         "  echo(\"moved relative to a dead object\");\n"
         "}\n",
         true,
         1,
         {": moved alone: 9 bones\n", ": ERROR - Cannot move the bone \"thigh.L\": its object is gone\n",
          appException("Cannot move the bone \"thigh.L\": its object is gone"), ended}},
        {"a skeleton kept past its object refuses to set a bone's rotation",
         "Skeleton@ kept;\n"
         "void main(Control@ c) {\n"
         "  c.quit();\n"
         "  ResourcePool pool;\n"
         "  ObjectFactory factory(pool);\n"
         "  Object@ figure = factory.load(\"Models/walker/walker.md5\");\n"
         "  @kept = figure.get_skeleton();\n"
         "  @figure = null;\n"
         "  kept.getBone(\"head\").setRotation(Vector3(0, 0, 1), 1);\n"
         "}\n",
         true,
         1,
         {": ERROR - Cannot move the bone \"head\": its object is gone\n",
          appException("Cannot move the bone \"head\": its object is gone"), ended}},
        {"a path of a million keys is built in order",
         "void main(Control@ c) {\n"
         "  ObjectAnimation path(\"long\", 30);\n"
         "  path.addPath(Vector3(0, 0, 0), Vector3(34000, 0, 0), 34000);\n"
         "  echo(\"keys: \" + String(path.totalframes));\n"
         "  c.quit();\n"
         "}\n",
         false,
         0,
         {": keys: 1020001\n"}},
        {"a chain of 200000 windows keeps every link of its name",
         "void main(Control@ c) {\n"
         "  ObjectAnimation base(\"base\", 10);\n"
         "  for (int i = 0; i < 8; i++) base.addFrame(Vector3(i, 0, 0));\n"
         "  Animation@ window = base;\n"
         "  for (int i = 0; i < 200000; i++) @window = SubAnimation(window, 0, 5);\n"
         "  String name = window.name;\n"
         "  echo(\"frames: \" + String(window.totalframes) + \", name: \" + String(name.length()) + \" characters, \"\n"
         "       + name.subString(0, 13) + \"...\" + name.subString(name.length() - 8, 8));\n"
         "  c.quit();\n"
         "}\n",
         false,
         0,
         {": frames: 6, name: 800004 characters, base:0-5:0-5:...:0-5:0-5\n"}},
        {"a speed that is not a number is refused",
         "void main(Control@ c) {\n"
         "  Object@ o = Object();\n"
         "  Animator@ a = Animator();\n"
         "  o.set_animator(a);\n"
         "  ObjectAnimation path(\"path\", 10);\n"
         "  path.addFrames(Vector3(0, 0, 0), Vector3(1, 0, 0));\n"
         "  path.build(IM_LINEAR);\n"
         "  qFloat huge = 1e30f;\n"
         "  qFloat inf = huge * huge;\n"
         "  a.play(path, true, 1);\n"
         "  try { a.speed(path, inf); } catch { echo(\"infinite speed refused\"); }\n"
         "  c.quit();\n"
         "  a.play(ObjectAnimation(\"other\", 10), true, inf - inf);\n"
         "}\n",
         false,
         1,
         {": infinite speed refused\n", ": ERROR - Cannot play an animation at a speed that is not finite\n",
          appException("Cannot play an animation at a speed that is not finite"), ended}},
        {"an object animation that does not loop rests on its last key in a scene with physics",
         "Control@ game;\n"
         "Scene@ scene;\n"
         "Object@ mover;\n"
         "qFloat played = 0;\n"
         "void onStepped(qFloat ms) {\n"
         "  played += ms;\n"
         "  if (played < 600) return;\n"
         "  echo(\"rests at x = \" + String(mover.position.x));\n"
         "  game.quit();\n"
         "}\n"
         "void main(Control@ c) {\n"
         "  @game = c;\n"
         "  @scene = Scene(Partition());\n"
         "  c.addScene(scene);\n"
         "  World@ world = scene.world;\n"
         "  @mover = Object();\n"
         "  Animator@ a = Animator();\n"
         "  mover.set_animator(a);\n"
         "  scene.add(mover);\n"
         "  ObjectAnimation path(\"path\", 10);\n"
         "  path.addFrames(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0));\n"
         "  path.build(IM_LINEAR);\n"
         "  a.play(path, false);\n"
         "  c.stepped += onStepped;\n"
         "}\n",
         false,
         0,
         {": rests at x = 2\n"}},
    };
}

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const AnimationGameCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each instance receives one case through GetParam; the fixture adds no state.
class AnimationGame : public testing::TestWithParam<AnimationGameCase>
{};

TEST_P(AnimationGame, EndsCleanlyWithItsLogLines)
{
    const AnimationGameCase& c = GetParam();
    // A folder of its own per case, so models copied for one case never reach another.
    TempDir dir("qalder-animation-game");
    writeGame(dir.path(), c.mainScript);
    // Only the bone and skeleton cases load the walker model; the other cases need no files beyond
    // the main script.
    if (c.walker) {
        // Its material names the demo's shaders two folders up.
        const fs::path demo = fs::path(QALDER_SOURCE_DIR) / "demo";
        // fs::copy of a folder creates only the last folder of the target path, so Models must
        // exist first.
        fs::create_directories(dir.path() / "Models");
        fs::copy(demo / "Models" / "walker", dir.path() / "Models" / "walker");
        // The shaders go to the game folder's top, where the walker's material looks for them.
        fs::copy(demo / "Shaders", dir.path() / "Shaders");
    }
    // Starts the game process on the prepared folder.
    QalderProcess qalder(dir.path());
    // A crash or a hang would not yield a matching status, so this check also catches them; the
    // full log is printed to show why.
    EXPECT_EQ(qalder.waitForExit(), c.exitStatus) << "exit 0 or 1, never a signal or a hang\n" << qalder.log();
    EXPECT_TRUE(holdsInOrder(qalder.log(), c.log)) << qalder.log();
}

// The name generator uses the index, because the case names contain characters that gtest names
// forbid.
INSTANTIATE_TEST_SUITE_P(Hostile, AnimationGame, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<AnimationGameCase>& p) {
                             return "AnimationGameCase" + std::to_string(p.index);
                         });

} // namespace
