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

// A cube and a sphere whose surfaces lose their materials, so the renderer gives each its
// default; after a few frames the script turns the cube's red and looks at the sphere's.
const char* const materialScript = R"script(
Control@ game;
Window@ win;
Camera@ cam;
Scene@ scene;
Object@ cube;
Object@ ball;
uint frames = 0;

void finish()
{
    game.quit();
    @game = null;
    @scene = null;
    @cube = null;
    @ball = null;
    @cam = null;
    @win = null;
}

void onStepped(qFloat dt)
{
    if (game is null)
        return;
    frames++;
    if (win is null || !win.isOpen()) {
        echo("no window");
        finish();
    } else if (frames == 3) {
        Material@ mine = cube.model.getSurface(0).material;
        Material@ other = ball.model.getSurface(0).material;
        if (mine is null || other is null) {
            echo("no material was chosen");
        } else {
            echo(mine is other ? "the surfaces share one material" : "each surface has a material of its own");
            mine.color = Color(1.0f, 0.0f, 0.0f, 1.0f);
            echo(other.color.g == 0 ? "the other surface turned red" : "the other surface kept its colour");
        }
        finish();
    }
}

void main(Control @control)
{
    @game = control;
    control.stepped += onStepped;
    @scene = Scene(Partition());
    game.addScene(scene);
    ObjectFactory factory;
    @cube = factory.createCube();
    @ball = factory.createSphere();
    cube.model.getSurface(0).setMaterial(null);
    ball.model.getSurface(0).setMaterial(null);
    ball.setPosition(2, 0, 0);
    scene.add(cube);
    scene.add(ball);

    OpenGL4Renderer renderer;
    game.setRenderer(renderer);
    @win = renderer.createWindow(160, 120, false);
    win.open();
    @cam = Camera(60, 160.0f / 120, 0.1f, 100);
    cam.setPosition(1, -8, 0);
    scene.add(cam);
    Viewport view(0, 0, 160, 120);
    view.addCamera(0, cam);
    win.addViewport(view);
}
)script";

/// The shipped demo's folder (for its materials), its main script replaced.
class DefaultMaterialGameDisplay : public ::testing::Test
{
protected:
    void SetUp() override { writeDemoGame(dir.path(), materialScript); }

    TempDir dir{"qalder-default-material"};
};

} // namespace

// A script that changes the material the renderer gave one surface changes only that surface.
TEST_F(DefaultMaterialGameDisplay, ASurfaceGivenTheDefaultMaterialChangesAlone)
{
    QalderProcess qalder(dir.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
    EXPECT_EQ(qalder.waitForExit(), 0) << qalder.log() << qalder.standardError();
    EXPECT_TRUE(
        holdsInOrder(qalder.log(), {"each surface has a material of its own", "the other surface kept its colour"}))
        << qalder.log() << qalder.standardError();
}
