#include "network/transport/NetPeer.h"
#include "tests/support/HalfOpenRequests.h"
#include "tests/support/HostingGame.h"
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using qalder::test::ConnectFlood;
using qalder::test::HalfOpenRequests;
using qalder::test::holdsInOrder;
using qalder::test::HostingGame;
using qalder::test::QalderProcess;
using qalder::test::startHostingGame;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

/// A game that hosts four clients on the port and quits once one has joined and left, and
/// at least eight seconds have passed. The time is summed in a double: a game without a window
/// steps in well under a microsecond, which a float sum of thousands of milliseconds drops.
std::string hostGame(uint16_t port)
{
    return "Control@ game;\nNetworkPeer@ peer;\ndouble waited = 0;\nbool left = false;\n"
           "void onState(qConnectionState s, PeerID@ id, qInt receipt) {\n"
           "    if (s == CS_NEWCONNECTION) echo(\"host: a client joined\");\n"
           "    else if (s == CS_CLIENTLOST) { echo(\"host: the client left\"); left = true; }\n"
           "    else echo(\"host: state \" + int(s));\n"
           "}\n"
           "void onStep(float dt) { waited += dt; if (left && waited > 8000) game.quit(); }\n"
           "void main(Control@ c) {\n"
           "    @game = c; @peer = NetworkPeer(); c.stepped += onStep;\n"
           "    if (peer.host(" +
           std::to_string(port) +
           ", 4, onState)) echo(\"host: hosting\"); else c.quit();\n"
           "}\n";
}

/// A game that connects to the port and quits once it knows how that went.
std::string clientGame(uint16_t port)
{
    return "Control@ game;\nNetworkPeer@ peer;\n"
           "void onState(qConnectionState s, PeerID@ id, qInt receipt) {\n"
           "    echo(s == CS_CONNECTED ? \"client: connected\" : \"client: state \" + int(s));\n"
           "    peer.shutDown(); game.quit();\n"
           "}\n"
           "void main(Control@ c) {\n"
           "    @game = c; @peer = NetworkPeer();\n"
           "    if (!peer.connect(\"127.0.0.1\", " +
           std::to_string(port) +
           ", onState)) c.quit();\n"
           "}\n";
}

/// Bare ENet connections to the port that never say a word of the handshake, each from a
/// loopback address of its own (the host lets one address have only a few handshakes waiting).
class SilentClients
{
public:
    SilentClients(uint16_t port, int count)
    {
        enet_initialize();
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        for (int i = 0; i < count; ++i) {
            ENetAddress local{};
            enet_address_set_host(&local, ("127.0.0." + std::to_string(2 + i)).c_str());
            ENetHost* host = enet_host_create(&local, 1, qalder::NetPeer::ChannelCount, 0, 0);
            enet_host_connect(host, &address, qalder::NetPeer::ChannelCount, 0);
            hosts_.push_back(host);
        }
    }
    ~SilentClients()
    {
        for (ENetHost* host : hosts_)
            enet_host_destroy(host);
    }

    /// Keeps the connections alive; the number that are connected now.
    int service()
    {
        int connected = 0;
        for (ENetHost* host : hosts_) {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
            connected += host->peers[0].state == ENET_PEER_STATE_CONNECTED ? 1 : 0;
        }
        return connected;
    }

private:
    std::vector<ENetHost*> hosts_;
};

/// The hosting game in `host/` and the connecting one in `client/` below the folder.
void writeHostAndClient(const std::filesystem::path& dir, uint16_t port)
{
    std::filesystem::create_directories(dir / "host");
    std::filesystem::create_directories(dir / "client");
    writeGame(dir / "host", hostGame(port));
    writeGame(dir / "client", clientGame(port));
}

} // namespace

// Five connections that never answer the challenge, to a game that hosts four clients: a game
// that connects afterwards still gets in, and the host lets the silent ones go.
TEST(SilentClientsGame, ConnectionsThatNeverAnswerDoNotKeepAClientOut)
{
    TempDir dir("qalder-silent-clients");
    const HostingGame game = startHostingGame([&](uint16_t port) { writeHostAndClient(dir.path(), port); },
                                              dir / "host", "host: hosting");
    ASSERT_TRUE(game.process);
    QalderProcess& host = *game.process;
    const uint16_t port = game.port;
    SilentClients silent(port, 5);
    // A bound that only keeps a broken host from hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (silent.service() < 5 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(silent.service(), 5);

    QalderProcess client(dir / "client");
    while (client.log().find("client: ") == std::string::npos && std::chrono::steady_clock::now() < end) {
        silent.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(client.waitForExit(), 0) << client.log();
    EXPECT_TRUE(holdsInOrder(client.log(), {": client: connected\n"})) << client.log();
    EXPECT_EQ(host.waitForExit(), 0) << host.log();
    EXPECT_TRUE(
        holdsInOrder(host.log(), {": host: hosting\n", ": host: a client joined\n", ": host: the client left\n"}))
        << host.log();
    EXPECT_TRUE(holdsInOrder(host.log(), {", which did not answer the handshake in time\n"})) << host.log();
}

// Nine ENet connect requests every two seconds from one address, never acknowledged, to a game
// that hosts four clients: a game that connects meanwhile gets in, and the host says once that
// it sheds them.
TEST(SilentClientsGame, HalfOpenRequestsDoNotKeepAClientOut)
{
    TempDir dir("qalder-half-open");
    const HostingGame game = startHostingGame([&](uint16_t port) { writeHostAndClient(dir.path(), port); },
                                              dir / "host", "host: hosting");
    ASSERT_TRUE(game.process);
    QalderProcess& host = *game.process;
    const uint16_t port = game.port;
    HalfOpenRequests squatter(port, "127.0.0.2");
    auto nextRound = std::chrono::steady_clock::now();
    const auto squat = [&] {
        if (std::chrono::steady_clock::now() < nextRound)
            return;
        squatter.send(9);
        nextRound += std::chrono::seconds(2);
    };
    squat();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    QalderProcess client(dir / "client");
    // A bound that only keeps a broken host from hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (client.log().find("client: ") == std::string::npos && std::chrono::steady_clock::now() < end) {
        squat();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(client.waitForExit(), 0) << client.log();
    EXPECT_TRUE(holdsInOrder(client.log(), {": client: connected\n"})) << client.log();
    while (host.log().find("host: the client left") == std::string::npos && std::chrono::steady_clock::now() < end) {
        squat();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(host.waitForExit(), 0) << host.log();
    EXPECT_TRUE(
        holdsInOrder(host.log(), {": host: hosting\n", ": host: a client joined\n", ": host: the client left\n"}))
        << host.log();
    EXPECT_TRUE(holdsInOrder(host.log(), {"NetPeer: Shed 1 connection still in a handshake, to keep room for others "
                                          "(the last from 127.0.0.2:"}))
        << host.log();
}

// Ten thousand ENet connect requests a second, never acknowledged, from 64 addresses in turn, to
// a game that hosts four clients: a game that connects meanwhile gets in all the same.
TEST(SilentClientsGame, AFloodOfForgedConnectRequestsDoesNotKeepAClientOut)
{
    TempDir dir("qalder-connect-flood");
    const HostingGame game = startHostingGame([&](uint16_t port) { writeHostAndClient(dir.path(), port); },
                                              dir / "host", "host: hosting");
    ASSERT_TRUE(game.process);
    std::vector<std::string> from;
    for (int i = 0; i < 64; ++i)
        from.push_back("127.0.0." + std::to_string(2 + i));
    ConnectFlood flood(game.port, from, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    QalderProcess client(dir / "client");
    EXPECT_EQ(client.waitForExit(), 0) << client.log();
    EXPECT_TRUE(holdsInOrder(client.log(), {": client: connected\n"})) << client.log();
    EXPECT_TRUE(holdsInOrder(game.process->log(), {": host: hosting\n", ": host: a client joined\n"}))
        << game.process->log();
}
