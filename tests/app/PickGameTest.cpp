#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowGames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeDemoGame;

namespace {

// A window with one viewport onto a cube; in its third frame the game picks the cube and quits,
// in the order given.
std::string pickingGame(const std::string& pickAndQuit)
{
    return R"script(
Control@ game;
Window@ win;
uint frames = 0;

void onPick(Object@ object, Vector3 position, Vector3 normal) { echo("picked"); }

void onStepped(qFloat dt)
{
    if (++frames == 3) {
        )script" +
           pickAndQuit + R"script(
    }
}

void main(Control@ control)
{
    @game = control;
    control.stepped += onStepped;
    Scene@ scene = Scene(Partition());
    game.addScene(scene);
    ObjectFactory factory;
    scene.add(factory.createCube());
)script" + std::string(qalder::test::windowOntoTheOrigin) +
           "}\n";
}

} // namespace

// The pick waits for a frame that never comes: the game ends without calling it back, and lets
// go of everything the pick held (the sanitizer build checks for leaks at exit).
TEST(PickGameDisplay, APickPendingWhenTheGameQuitsIsDroppedUncalled)
{
    for (const char* pickAndQuit :
         {"win.pick(80, 60, onPick); game.quit();", "game.quit(); win.pick(80, 60, onPick);"}) {
        SCOPED_TRACE(pickAndQuit);
        TempDir dir("qalder-pick-game");
        writeDemoGame(dir.path(), pickingGame(pickAndQuit));
        QalderProcess qalder(dir.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
        // A bound for a hang, not a timing: sanitizer builds on a loaded machine start slowly.
        EXPECT_EQ(qalder.waitForExit(std::chrono::seconds(120)), 0) << qalder.log() << qalder.standardError();
        EXPECT_EQ(qalder.log().find("picked"), std::string::npos) << qalder.log();
    }
}
