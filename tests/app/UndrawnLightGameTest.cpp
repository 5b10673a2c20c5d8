/*
 * Runs the demo game in its own process with a cube lit by the lights each case adds. Before the
 * run, some light-material keys are removed from its config.ini. The log is then checked for three
 * things: the window stayed open, each expected warning appears exactly once, and no other "names
 * no material" warning appears. litCubeScript builds the script, and configWithout filters the
 * config text.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowGames.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using qalder::test::occurrences;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeDemoGame;

namespace {

// A cube under the lights that the case adds, drawn for a dozen frames.
std::string litCubeScript(const std::string& lights)
{
    // The lights text goes inside main, followed by the shared window setup and the closing brace.
    // Each lights string must therefore be statements that work inside main. On frame 12 the
    // script echoes the window state, quits and nulls its handles, so any later step returns at
    // once because game is null.
    return R"(
Control@ game;
Window@ win;
Scene@ scene;
uint frames = 0;

void onStepped(qFloat dt)
{
    if (game is null || ++frames < 12)
        return;
    echo(win.isOpen() ? "the window stayed open" : "the window closed");
    game.quit();
    @game = null;
    @win = null;
    @scene = null;
}

void main(Control @control)
{
    @game = control;
    control.stepped += onStepped;
    @scene = Scene(Partition());
    game.addScene(scene);
    ObjectFactory factory;
    scene.add(factory.createCube());
)" + lights +
           qalder::test::windowOntoTheOrigin + "}\n";
}

/// The demo's config.ini without the lines that set these keys.
std::string configWithout(const std::string& config, const std::vector<std::string>& keys)
{
    // Works line by line and rebuilds the text with "\n". A final line with no newline gains one.
    std::istringstream in(config);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        bool dropped = false;
        for (const std::string& key : keys)
            dropped = dropped || line.rfind(key + " ", 0) == 0 || line.rfind(key + "=", 0) == 0;
        if (!dropped)
            kept += line + "\n";
    }
    return kept;
}

} // namespace

// A light material that config.ini does not name leaves its lights undrawn: the game goes on, and
// is told once which key is missing and what goes undrawn.
TEST(UndrawnLightGameDisplay, AMissingLightMaterialIsNamedOnce)
{
    struct Case
    {
        const char* name;
        const char* lights;
        std::vector<std::string> missingKeys;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no directional light",
         "    PointLight@ lamp = PointLight(12); lamp.setPosition(0, -2, 1); scene.add(lamp);\n"
         "    SpotLight@ spot = SpotLight(1, 10); spot.setPosition(0, -3, 0); scene.add(spot);\n",
         {"BaseLightMat", "DefaultPointLightMat", "DefaultSpotLightMat"},
         {"BaseLightMat in section GL4Deferred of config.ini names no material: the base light of views without a "
          "directional light is not drawn\n",
          "DefaultPointLightMat in section GL4Deferred of config.ini names no material: point lights are not drawn\n",
          "DefaultSpotLightMat in section GL4Deferred of config.ini names no material: spot lights without a shadow "
          "map are not drawn\n"}},
        {"two suns",
         "    scene.add(DirectionalLight());\n    scene.add(DirectionalLight());\n",
         {"EnvironmentLightMat", "DefaultDirectionalLightMat"},
         {"EnvironmentLightMat in section GL4Deferred of config.ini names no material: a view's first directional "
          "light, when it casts no shadow, and the environment light are not drawn\n",
          "DefaultDirectionalLightMat in section GL4Deferred of config.ini names no material: directional lights "
          "after a view's first are not drawn when they cast no shadow\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("qalder-undrawn-light");
        writeDemoGame(dir.path(), litCubeScript(c.lights));
        // This overwrites the config.ini that writeDemoGame wrote, keeping every line except the
        // removed keys.
        dir.write("config.ini", configWithout(dir.read("config.ini"), c.missingKeys));

        // Selects the X11 video driver and OpenAL Soft's null audio driver for the child process.
        QalderProcess game(dir.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
        EXPECT_EQ(game.waitForExit(), 0) << game.log() << game.standardError();
        const std::string log = game.log();
        EXPECT_EQ(occurrences(log, "the window stayed open"), 1u) << log;
        for (const std::string& line : c.lines)
            EXPECT_EQ(occurrences(log, "WARNING - " + line), 1u) << line << log;
        // Matching the total against the expected number of lines shows that no other key was
        // reported missing.
        EXPECT_EQ(occurrences(log, "names no material"), c.lines.size()) << log;
    }
}
