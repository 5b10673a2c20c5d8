#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
