/*
 * Runs a demo game once per case. Each case creates a 64x64 window in a different way under an
 * OpenGL4 renderer. The test counts the warning about an open window destroyed before it was
 * closed. It expects the warning once when an opened window loses its last handle while the game
 * runs, and never otherwise, with no ERROR lines in either case.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using qalder::test::occurrences;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeDemoGame;

// A first game that kept its window in a local of main saw no window and no line that said why.
TEST(WindowGameDisplay, AnOpenWindowDestroyedBeforeCloseIsWarnedOfOnce)
{
    // This must match the log exactly, including the trailing newline, for occurrences to count
    // it.
    const std::string warning = "WARNING - Control: An open window of the game was destroyed before close: it no "
                                "longer shows. Keep a handle to it (a global Window@) for as long as it should show\n";
    struct Case
    {
        const char* name;
        const char* mainBody;
        size_t warnings;
    };
    // A local of main dies when main returns. The last case's frame handler nulls the global on
    // frame 2, while the window is still open.
    const Case cases[] = {
        {"a local of main", "Window@ w = renderer.createWindow(64, 64, false); w.open();", 1},
        {"a global, open as the game ends", "@kept = renderer.createWindow(64, 64, false); kept.open();", 0},
        {"closed, then dropped", "Window@ w = renderer.createWindow(64, 64, false); w.open(); w.close();", 0},
        {"never opened", "Window@ w = renderer.createWindow(64, 64, false);", 0},
        {"dropped by a frame handler", "@kept = renderer.createWindow(64, 64, false); kept.open(); dropAt = 2;", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game("qalder-dropped-window");
        // frames starts at 0 and only grows, so dropAt = -1 never matches. Every game quits on
        // frame 10.
        writeDemoGame(game.path(), std::string("Control@ game; Window@ kept; int frames = 0; int dropAt = -1;\n"
                                               "void step(float) {\n"
                                               "    if (++frames == dropAt) @kept = null;\n"
                                               "    if (frames == 10) game.quit();\n"
                                               "}\n"
                                               "void main(Control@ c) {\n"
                                               "    @game = c; c.stepped += step;\n"
                                               "    OpenGL4Renderer renderer; c.setRenderer(renderer);\n    ") +
                                       c.mainBody + "\n}\n");
        QalderProcess qalder(game.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
        EXPECT_EQ(qalder.waitForExit(), 0) << qalder.log();
        const std::string log = qalder.log();
        EXPECT_EQ(occurrences(log, warning), c.warnings) << log;
        // Any ERROR line fails the case, even when the warning count is right.
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    }
}
