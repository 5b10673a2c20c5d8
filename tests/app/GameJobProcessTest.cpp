#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;

namespace {

namespace fs = std::filesystem;

/// Qalder started headless in a fresh game folder.
class GameJobProcess : public ::testing::Test
{
protected:
    void start() { process_ = std::make_unique<QalderProcess>(dir_.path()); }
    int waitForExit() { return process_->waitForExit(); }
    bool waitForLog(const std::string& text) const { return process_->waitForLog(text); }
    std::string log() const { return process_->log(); }

    TempDir dir_{"qalder-game-job"};
    std::unique_ptr<QalderProcess> process_;
};

} // namespace

TEST_F(GameJobProcess, AFatalErrorInTheGameJobEndsQalderWithAnError)
{
    // No main script where config.ini points: the script host cannot load it.
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=missing.as\n";
    start();
    EXPECT_EQ(waitForExit(), 1);
    std::string missing = (fs::canonical(dir_.path()) / "missing.as").string();
    EXPECT_TRUE(holdsInOrder(log(), {": Initializing Control\n", ": Control: Startup script: missing.as\n",
                                     ": ASEngine: Loading script file: missing.as\n",
                                     ": ERROR - In " + missing + ": Failed to open script file '" + missing +
                                         "' at row: 0 col: 0\n",
                                     ": ERROR - ASEngine: Error loading script file!\n",
                                     ": ERROR - Error occurred in thread: ASEngine: Error loading script file!\n"}));
    EXPECT_TRUE(
        holdsInOrder(process_->standardError(), {"Error occurred in thread: ASEngine: Error loading script file!\n"}));
}

TEST_F(GameJobProcess, AMainScriptThatDoesNotCompileEndsQalderWithAnError)
{
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=main.as\n";
    std::ofstream(dir_ / "main.as") << "void main(Control@ control)\n{\n    int x = ;\n}\n";
    start();
    EXPECT_EQ(waitForExit(), 1);
    std::string main = (fs::canonical(dir_.path()) / "main.as").string();
    EXPECT_TRUE(
        holdsInOrder(log(), {": Control: Startup script: main.as\n",
                             ": ERROR - In " + main + ": Expected expression value at row: 3 col: 13\n",
                             ": ERROR - Error building script files. Check your Angelscript script code and try "
                             "again.\n",
                             ": ERROR - Error loading main script. Check log for details\n",
                             ": ERROR - Error occurred in thread: Error loading main script. Check log for "
                             "details\n"}));
}

TEST_F(GameJobProcess, SdlQuitEndsTheGameCleanly)
{
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=main.as\n";
    std::ofstream(dir_ / "main.as") << "void main(Control@ control) { echo(\"main has run\"); }\n";
    start();
    // Once frames run, SIGTERM becomes SDL's quit event on the main thread.
    ASSERT_TRUE(waitForLog("main has run")) << log();
    process_->signal(SIGTERM);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(holdsInOrder(log(), {": Initializing Control\n", ": Control: Startup script: main.as\n",
                                     ": ASEngine: Loading script file: main.as\n", ": main has run\n"}));
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
}
