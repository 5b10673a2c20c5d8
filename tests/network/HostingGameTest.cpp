/*
 * Holds a UDP port with a socket of its own, then has startHostingGame's port chooser offer that
 * port first and free ports after it. The game written for each port echoes "host: hosting" only
 * if its peer can host there. The test expects exactly one retry, ending on the second port.
 */
#include "tests/support/HostingGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using qalder::test::freeUdpPort;
using qalder::test::HostingGame;
using qalder::test::startHostingGame;
using qalder::test::TempDir;
using qalder::test::writeGame;

// Another program takes the port first chosen before the game binds it: the game starts again
// on another port instead of failing the test.
TEST(HostingGame, AGameWhosePortWasTakenStartsAgainOnAnother)
{
    const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    // A zeroed address with port 0 lets the system pick any free port; getsockname then reads back
    // which one it bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t taken = ntohs(address.sin_port);

    TempDir dir("qalder-hosting-game");
    std::vector<uint16_t> chosen;
    const HostingGame game = startHostingGame(
        [&](uint16_t port) {
            writeGame(dir.path(), "void main(Control@ c) {\n"
                                  "    NetworkPeer@ peer = NetworkPeer();\n"
                                  "    if (peer.host(" +
                                      std::to_string(port) +
                                      ", 4, null)) echo(\"host: hosting\");\n"
                                      "    c.quit();\n"
                                      "}\n");
        },
        dir.path(), "host: hosting", {},
        [&] {
            // The first call hands out the held port and each later call a free one, so chosen
            // records every attempt in order.
            chosen.push_back(chosen.empty() ? taken : freeUdpPort());
            return chosen.back();
        });
    ::close(other);
    ASSERT_TRUE(game.process);
    EXPECT_EQ(game.process->waitForExit(), 0) << game.process->log();
    // Two choices means the held port failed once and the next one hosted.
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(game.port, chosen[1]);
    EXPECT_NE(game.port, taken);
}
