#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeDemoGame;

namespace {

// A hundred thousand primitive cubes, which all share one mesh and one shader set, in an
// octree scene seen whole by one camera: they are made, rendered for a few frames, and the game
// quits by itself.
const char* const cubesScript = R"script(
const uint CubeCount = 100000;
Control@ game;
Window@ win;
Camera@ cam;
Scene@ scene;
Object@[] cubes;
uint frames = 0;

void finish(const String &in why)
{
    echo("Quitting after " + String(frames) + " frames (" + why + ")");
game.quit();
@scene = null;
cubes.resize(0);
@cam = null;
@win = null;
}

void onStepped(qFloat dt)
{
    if (game is null)
        return;
    frames++;
    if (win is null || !win.isOpen())
        finish("no window");
    else if (frames == 3)
        finish("rendered");
}

void main(Control @control)
{
    @game = control;
    control.stepped += onStepped;
    @scene = Scene(OctreePartition());
    game.addScene(scene);
    ObjectFactory factory;
    for (uint i = 0; i < CubeCount; i++) {
        Object @cube = factory.createCube();
        cube.setPosition((i % 100) * 2, ((i / 100) % 100) * 2, (i / 10000) * 2);
        scene.add(cube);
        cubes.add(cube);
    }
    echo("Made " + String(cubes.length) + " cubes");

    OpenGL4Renderer renderer;
    game.setRenderer(renderer);
    @win = renderer.createWindow(320, 240, false);
    win.open();
    @cam = Camera(60, 320.0f / 240, 0.1f, 1000);
    cam.setPosition(100, -250, 100);
    scene.add(cam);
    Viewport view(0, 0, 320, 240);
    view.addCamera(0, cam);
    win.addViewport(view);
}
)script";

/// The shipped demo's folder (for its materials), its main script replaced.
class ScaleGameDisplay : public ::testing::Test
{
protected:
    void SetUp() override { writeDemoGame(dir.path(), cubesScript); }

    TempDir dir{"qalder-scale"};
};

} // namespace

TEST_F(ScaleGameDisplay, AHundredThousandCubesAreMadeRenderedAndTheGameQuits)
{
    QalderProcess qalder(dir.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
    // A hang guard, not a timing: the sanitizer build on a loaded machine needs minutes.
    EXPECT_EQ(qalder.waitForExit(std::chrono::seconds(360)), 0) << qalder.log() << qalder.standardError();
    EXPECT_TRUE(holdsInOrder(qalder.log(), {"Made 100000 cubes", "Quitting after 3 frames (rendered)"}))
        << qalder.log() << qalder.standardError();
}
