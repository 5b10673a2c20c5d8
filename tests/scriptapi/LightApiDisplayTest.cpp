// Shadow-map sizes that scripts give their lights, checked through a real game in a real window.
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeDemoGame;

namespace {

/// A setShadowMap call the game makes with its window open, and the script exception it gets.
struct BadSize
{
    const char* light;
    const char* width;
    const char* height;
    const char* exception;
};

const BadSize badSizes[] = {
    {"spot", "qTextureRes(0)", "TX_256", "SpotLight.setShadowMap: the width 0 is not a shadow-map size"},
    {"spot", "TX_256", "qTextureRes(65536)", "SpotLight.setShadowMap: the height 65536 is not a shadow-map size"},
    {"spot", "qTextureRes(-512)", "TX_256", "SpotLight.setShadowMap: the width -512 is not a shadow-map size"},
    {"sun", "qTextureRes(1 << 30)", "TX_512",
     "DirectionalLight.setShadowMap: the width 1073741824 is not a shadow-map size"},
    {"sun", "qTextureRes(0)", "qTextureRes(0)", "DirectionalLight.setShadowMap: the width 0 is not a shadow-map size"},
    {"sun", "TX_512", "qTextureRes(300)", "DirectionalLight.setShadowMap: the height 300 is not a shadow-map size"},
    // Past the largest qTextureRes, though a GL 4.2 driver makes textures that size.
    {"sun", "qTextureRes(16384)", "TX_512", "DirectionalLight.setShadowMap: the width 16384 is not a shadow-map size"},
};

/// Each bad size in a frame handler of its own, which its exception removes; meanwhile the
/// game draws its lights with shadow maps of good sizes, and quits by itself.
std::string mainScript()
{
    std::string script = R"(
Control@ game;
Window@ win;
Scene@ scene;
SpotLight@ spot;
DirectionalLight@ sun;
uint frames = 0;

void step(qFloat dt)
{
    if (++frames == 3) {
        spot.setShadowMap(TX_256, TX_128);
        sun.setShadowMap(TX_1024, TX_1024);
        echo("good sizes set");
    }
    if (frames == 8) {
        echo("quitting after " + String(frames) + " frames");
        game.quit();
        // Nothing of the game outlives it.
        @game = null;
        @win = null;
        @scene = null;
        @spot = null;
        @sun = null;
    }
}
)";
    for (size_t i = 0; i < std::size(badSizes); ++i) {
        const BadSize& bad = badSizes[i];
        script += "void bad" + std::to_string(i) + "(qFloat dt) { " + bad.light + ".setShadowMap(" + bad.width + ", " +
                  bad.height + "); echo(\"accepted " + std::to_string(i) + "\"); }\n";
    }
    script += R"(
void main(Control@ c)
{
    @game = c;
    @scene = Scene(Partition());
    c.addScene(scene);
    OpenGL4Renderer renderer;
    c.setRenderer(renderer);
    @win = renderer.createWindow(64, 64, false);
    win.open();
    Camera@ cam = Camera(60, 1, 0.1f, 100);
    scene.add(cam);
    Viewport view(0, 0, 64, 64);
    view.addCamera(0, cam);
    win.addViewport(view);
    @spot = SpotLight(1, 20);
    spot.setPosition(0, 2, 0);
    scene.add(spot);
    @sun = DirectionalLight();
    scene.add(sun);
    ObjectFactory factory;
    Object@ cube = factory.createCube();
    cube.setPosition(0, 5, 0);
    scene.add(cube);
    c.stepped += step;
)";
    for (size_t i = 0; i < std::size(badSizes); ++i)
        script += "    c.stepped += bad" + std::to_string(i) + ";\n";
    return script + "}\n";
}

} // namespace

TEST(LightApiDisplay, ShadowMapSizesOutsideTheTextureSizesAreScriptExceptionsNamingTheCall)
{
    TempDir game("qalder-shadow-sizes");
    // The demo's configuration, default materials and shaders, with this game's script.
    writeDemoGame(game.path(), mainScript());

    QalderProcess qalder(game.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
    EXPECT_EQ(qalder.waitForExit(), 1) << "ended by the script errors, not by a signal";
    const std::string log = qalder.log();
    for (size_t i = 0; i < std::size(badSizes); ++i) {
        SCOPED_TRACE(badSizes[i].exception);
        EXPECT_TRUE(holdsInOrder(log, {std::string("WARNING - Exception while running script: ") +
                                       badSizes[i].exception + " (TX_1 to TX_8192)\n"}))
            << log;
        EXPECT_EQ(log.find("accepted " + std::to_string(i)), std::string::npos);
    }
    EXPECT_TRUE(holdsInOrder(log, {"good sizes set", "quitting after 8 frames",
                                   "ERROR - Control: The game ended after script errors"}))
        << log;
    EXPECT_EQ(log.find("Incomplete"), std::string::npos) << log;
}
