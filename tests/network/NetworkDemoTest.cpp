#include "tests/support/HostingGame.h"
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using qalder::test::holdsInOrder;
using qalder::test::HostingGame;
using qalder::test::QalderProcess;
using qalder::test::startHostingGame;
using qalder::test::TempDir;

namespace {

namespace fs = std::filesystem;

/// A copy of the network demo in `folder`, speaking on `port`.
void copyDemo(const TempDir& dir, const std::string& folder, uint16_t port)
{
    fs::remove_all(dir / folder);
    fs::copy(fs::path(QALDER_SOURCE_DIR) / "demo-net", dir / folder, fs::copy_options::recursive);
    std::string script = dir.read(folder + "/main.as");
    const std::string setting = "const qUInt Port = 27037;";
    const size_t at = script.find(setting);
    ASSERT_NE(at, std::string::npos);
    script.replace(at, setting.size(), "const qUInt Port = " + std::to_string(port) + ";");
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

} // namespace
