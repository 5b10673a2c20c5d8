#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;

namespace {

namespace fs = std::filesystem;

/// A UDP port that was free a moment ago, so that parallel test runs do not meet.
uint16_t freeUdpPort()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

/// A copy of the network demo in `folder`, speaking on `port`.
void copyDemo(const TempDir& dir, const std::string& folder, uint16_t port)
{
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
    const uint16_t port = freeUdpPort();
    copyDemo(dir, "first", port);
    copyDemo(dir, "second", port);

    QalderProcess first(dir / "first");
    ASSERT_TRUE(first.waitForLog("net demo: hosting on port " + std::to_string(port))) << first.log();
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
