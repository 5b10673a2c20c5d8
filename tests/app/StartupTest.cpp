#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;

namespace {

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Startup, LogsStartAndSdlInitialisationAndExitsWithItsStatus)
{
    struct Case
    {
        const char* name;
        const char* videoDriver;
        int status;
        std::vector<std::string> lines; // as the console prints them
    };
    const Case cases[] = {
        {"SDL video cannot start",
         "bogus",
         255,
         {"Starting Qalder engine", "Initializing SDL",
          "ERROR - Couldn't Initialize SDL on this system: bogus not available"}},
        // No main script in a fresh directory: the game job's fatal error ends the run with 1.
        {"SDL video starts headless",
         "dummy",
         1,
         {"Starting Qalder engine", "Initializing SDL", "Initializing Control"}},
    };
    const std::regex stamped("(\\d\\d:\\d\\d:\\d\\d): (.*)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("qalder-startup");
        // A stale log from an earlier run: Qalder must truncate it.
        dir.write("Qalder.log", "stale line from an earlier run\n");
        QalderProcess qalder(dir.path(), {{"SDL_VIDEODRIVER", c.videoDriver}});
        EXPECT_EQ(qalder.waitForExit(), c.status);
        const std::string log = qalder.log();
        const std::string console = qalder.standardOutput();

        // Configuration warnings come first and later start-up steps follow: compare the
        // lines from "Starting Qalder engine" on.
        auto fromStart = [](const std::vector<std::string>& lines, const std::string& first) {
            for (size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].size() >= first.size() &&
                    lines[i].compare(lines[i].size() - first.size(), first.size(), first) == 0)
                    return std::vector<std::string>(lines.begin() + i, lines.end());
            }
            return std::vector<std::string>();
        };
        std::vector<std::string> logLines = fromStart(splitLines(log), c.lines.front());
        ASSERT_GE(logLines.size(), c.lines.size()) << log;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(logLines[i], match, stamped)) << logLines[i];
            EXPECT_EQ(match[2], c.lines[i]);
        }
        std::vector<std::string> consoleLines = fromStart(splitLines(console), c.lines.front());
        ASSERT_GE(consoleLines.size(), c.lines.size()) << console;
        consoleLines.resize(c.lines.size());
        EXPECT_EQ(consoleLines, c.lines);
        if (c.status == 255) {
            EXPECT_EQ(logLines.size(), c.lines.size()) << "nothing follows the failed SDL start";
        }
    }
}

// Without a display SDL starts all the same, with its offscreen driver, where GLEW finds no GLX
// to load the context's entry points from; the dummy driver makes no window at all. A game whose
// script failed on the window that could not open ends, rather than idle until it is signalled,
// and without crashing as its threads end; one that handles the failure goes on windowless.
TEST(Startup, AGameWhoseWindowCannotOpenEndsUnlessItsScriptHandlesThat)
{
    const std::string opening = "Window@ openWindow(Control@ c) {\n"
                                "    OpenGL4Renderer renderer;\n"
                                "    c.setRenderer(renderer);\n"
                                "    Window@ window = renderer.createWindow(320, 240, false);\n"
                                "    window.open();\n"
                                "    return window;\n"
                                "}\n";
    const std::string unhandled = opening + "void main(Control@ c) { openWindow(c); echo(\"opened\"); }\n";
    const std::string handled = opening + "Control@ game;\n"
                                          "int frames = 0;\n"
                                          "void step(float dt) { if (++frames == 5) game.quit(); }\n"
                                          "void main(Control@ c) {\n"
                                          "    @game = c;\n"
                                          "    c.stepped += step;\n"
                                          "    try { openWindow(c); } catch { echo(\"windowless\"); }\n"
                                          "}\n";
    const std::string ending = ": ERROR - Control: No window of the game could open and its script failed: ending the "
                               "game\n";
    struct Case
    {
        const char* name;
        const char* videoDriver;
        std::string mainScript;
        int status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no display, offscreen driver",
         "offscreen",
         unhandled,
         1,
         {": ERROR - Error initializing GL extensions\n", ending,
          ": ERROR - Control: The game ended after script errors\n"}},
        {"dummy driver", "dummy", unhandled, 1, {": ERROR - Failed to create SDL window\n", ending}},
        {"handled, offscreen driver", "offscreen", handled, 0, {": windowless\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("qalder-no-window");
        qalder::test::writeGame(dir.path(), c.mainScript);
        QalderProcess qalder(dir.path(), {{"SDL_VIDEODRIVER", c.videoDriver}, {"DISPLAY", ""}});
        EXPECT_EQ(qalder.waitForExit(), c.status) << "ended by signal " << qalder.endingSignal() << "\n"
                                                  << qalder.log();
        const std::string log = qalder.log();
        EXPECT_TRUE(holdsInOrder(log, c.lines)) << log;
        EXPECT_EQ(log.find("opened"), std::string::npos) << log;
        if (c.status == 0) {
            EXPECT_EQ(log.find("ERROR - Control"), std::string::npos) << log;
        }
    }
}
