/*
 * Starts the Qalder program in a temporary directory with different config.ini contents, or none,
 * and checks the log it writes. Each case removes the last case's config.ini and writes its own.
 * It then runs the process to its end and looks for the expected lines, in the listed order. The
 * expected lines cover the config loader's messages and the startup script Control reports. Every
 * case expects exit status 1, because none of the named main scripts exists.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;

namespace {

/// Runs Qalder in a fresh working directory and reads the log it leaves there.
class ConfigStartupTest : public ::testing::Test
{
protected:
    // All cases share one directory, so a config written here stays until the next case removes
    // it.
    void writeConfig(const std::string& content) const { dir_.write("config.ini", content); }

    /// The exit status, or -1 when Qalder did not end by itself.
    int run()
    {
        // The process runs with the temporary directory as its working directory, so it reads
        // config.ini from there and writes its log there.
        QalderProcess qalder(dir_.path());
        int status = qalder.waitForExit();
        // The log is read only after waitForExit, so it covers the run to its end.
        log_ = qalder.log();
        return status;
    }

    TempDir dir_{"qalder-start"};
    std::string log_;
};

/// Each line as the log holds it: after the time stamp, ended by a line feed.
std::vector<std::string> loggedLines(const std::vector<std::string>& lines)
{
    // For example, "game/start.as" becomes ": Control: Startup script: game/start.as\n". The
    // leading ": " ties the text to the end of the time stamp, and the line feed stops a prefix of
    // a longer line from matching.
    std::vector<std::string> pieces;
    for (const std::string& line : lines)
        pieces.push_back(": " + line + "\n");
    return pieces;
}

} // namespace

TEST_F(ConfigStartupTest, LogsTheMainScriptItStartsWith)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> config;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"named in config.ini",
         "[General]\nMainScript = game/start.as\n",
         {"Checking for and Loading Config.ini!", "Successfully loaded config file", "Starting Qalder engine",
          "Initializing SDL", "Control: Startup script: game/start.as"}},
        {"last line without line feed, CR LF",
         "[General]\r\nMainScript=game/crlf.as",
         {"Successfully loaded config file", "Control: Startup script: game/crlf.as"}},
        {"empty MainScript",
         "[General]\nMainScript=\n[GL4Deferred]\nUnlitMat=\n",
         {"Successfully loaded config file",
          "WARNING - No MainScript in section General of config.ini: using ../../Scripts/main.as",
          "Control: Startup script: ../../Scripts/main.as"}},
        {"byte-order mark",
         "\xEF\xBB\xBF[General]\nMainScript=game/bom.as\n",
         {"Successfully loaded config file", "Control: Startup script: game/bom.as"}},
        {"no config.ini",
         std::nullopt,
         {"Checking for and Loading Config.ini!",
          "WARNING - Failed to load config! Oh well, you better have some sensible settings in your script!",
          "WARNING - IniFile loader said: IniFile: Error opening ini file config.ini: No such file or directory",
          "Starting Qalder engine", "Control: Startup script: ../../Scripts/main.as"}},
        {"malformed config.ini",
         "[General]\nMainScript=bad.as\n" + std::string(600, 'x') + "\n",
         {"WARNING - IniFile loader said: IniFile: Error while reading line. Make sure lines do not exceed 511 "
          "characters.",
          "Control: Startup script: bad.as"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // std::filesystem::remove does nothing when the file is absent, so the "no config.ini"
        // case really starts without one.
        std::filesystem::remove(dir_ / "config.ini");
        if (c.config)
            writeConfig(*c.config);
        // None of these main scripts exists: the game job's fatal error ends the run with 1.
        EXPECT_EQ(run(), 1);
        // The lines only have to appear in this order; other log lines may come between them.
        EXPECT_TRUE(holdsInOrder(log_, loggedLines(c.lines)));
    }
}
