#include "tests/support/HostingGame.h"
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using qalder::test::holdsInOrder;
using qalder::test::HostingGame;
using qalder::test::QalderProcess;
using qalder::test::startHostingGame;
using qalder::test::TempDir;

namespace {

namespace fs = std::filesystem;

/// Replaces a setting line of a demo's script.
void setConstant(std::string& script, const std::string& setting, const std::string& value)
{
    const size_t at = script.find(setting);
    ASSERT_NE(at, std::string::npos) << setting;
    const size_t start = script.find("= ", at) + 2;
    script.replace(start, script.find(';', start) - start, value);
}

/// A copy of the network demo in `folder`, speaking on `port`, giving up after `patience`
/// milliseconds alone.
void copyDemo(const TempDir& dir, const std::string& folder, uint16_t port, const std::string& patience = "20000")
{
    fs::remove_all(dir / folder);
    fs::copy(fs::path(QALDER_SOURCE_DIR) / "demo-net", dir / folder, fs::copy_options::recursive);
    std::string script = dir.read(folder + "/main.as");
    setConstant(script, "const qUInt Port = 27037;", std::to_string(port));
    setConstant(script, "const qFloat Patience = 20000;", patience);
    dir.write(folder + "/main.as", script);
}

TEST(NetworkDemo, TwoInstancesFindEachOtherTalkAndQuit)
{
    TempDir dir("qalder-net-demo");
    const HostingGame game = startHostingGame(
        [&](uint16_t port) {
            copyDemo(dir, "first", port);
            copyDemo(dir, "second", port);
        },
        dir / "first", "net demo: hosting on port");
    ASSERT_TRUE(game.process);
    QalderProcess& first = *game.process;
    QalderProcess second(dir / "second");

    EXPECT_EQ(second.waitForExit(std::chrono::seconds(30)), 0) << second.log();
    EXPECT_EQ(first.waitForExit(std::chrono::seconds(30)), 0) << first.log();
    EXPECT_TRUE(
        holdsInOrder(first.log(), {"net demo: hosting on port", "net demo: a client joined",
                                   "net demo: client says \"line 1\" (1, at 1)",
                                   "net demo: client says \"line 3\" (3, at 3)", "net demo: the other side left"}))
        << first.log();
    EXPECT_TRUE(holdsInOrder(second.log(), {"net demo: connecting to port", "net demo: connected to the host",
                                            "net demo: host says \"line 1\" (1, at 1)",
                                            "net demo: host says \"line 3\" (3, at 3)", "net demo: done"}))
        << second.log();
}

TEST(NetworkDemo, AloneItWaitsWithoutSpinningAndGivesUpAfterItsPatience)
{
    TempDir dir("qalder-net-demo");
    const HostingGame game = startHostingGame([&](uint16_t port) { copyDemo(dir, "alone", port, "3000"); },
                                              dir / "alone", "net demo: hosting on port");
    ASSERT_TRUE(game.process);
    QalderProcess& alone = *game.process;
    const auto start = std::chrono::steady_clock::now();
    const std::chrono::milliseconds before = alone.cpuTime();
    // Two seconds before its patience runs out: room for a busy machine that wakes the test late.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::chrono::milliseconds used = alone.cpuTime() - before;
    // Far above what a waiting game uses: one that ran its frames back to back used a whole core.
    EXPECT_LT(used.count(), 500);
    EXPECT_EQ(alone.log().find("nobody came"), std::string::npos) << "gave up before its patience";

    EXPECT_EQ(alone.waitForExit(std::chrono::seconds(30)), 0) << alone.log();
    // A bound for a wait that loses count, not a timing: on a loaded machine the game may quit late.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(holdsInOrder(alone.log(), {"net demo: hosting on port", "net demo: nobody came"})) << alone.log();
}

} // namespace
