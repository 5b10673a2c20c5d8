#include "tests/support/HostingGame.h"
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using qalder::test::connectAgainWhenTheHandshakeRunsOut;
using qalder::test::holdsInOrder;
using qalder::test::HostingGame;
using qalder::test::QalderProcess;
using qalder::test::startHostingGame;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

const char* const LineClass = "class Line : iNetMessage { String text; qUByte getType() { return 1; } }\n";

/// A game that hosts on the port and quits once a client has joined twice.
std::string restartHostGame(uint16_t port)
{
    return std::string(LineClass) +
           "Control@ game;\nNetworkPeer@ peer;\nint joined = 0;\n"
           "void onState(qConnectionState s, PeerID@ id, qInt receipt) {\n"
           "    if (s == CS_NEWCONNECTION) { echo(\"host: a client joined\"); if (++joined == 2) game.quit(); }\n"
           "    else if (s == CS_CLIENTLOST) echo(\"host: the client left\");\n"
           "}\n"
           "void onLine(iNetMessage@ m, PeerID@ p) {}\n"
           "void main(Control@ c) {\n"
           "    @game = c; @peer = NetworkPeer(); peer.registerMessageClass(Line(), onLine);\n"
           "    if (peer.host(" +
           std::to_string(port) +
           ", 4, onState)) echo(\"host: hosting\"); else c.quit();\n"
           "}\n";
}

/// A game that connects to the port, queues four megabytes for the host, shuts its peer down and
/// connects again at once; it quits once it knows how the second connection went. A busy machine
/// may keep the host from completing a handshake in time: that attempt is made again. A host
/// that still counts the client as connected refuses it instead.
std::string restartClientGame(uint16_t port)
{
    const std::string connect = "peer.connect(\"127.0.0.1\", " + std::to_string(port) + ", onState)";
    return std::string(LineClass) +
           "Control@ game;\nNetworkPeer@ peer;\nPeerID@ host;\nbool again = false;\n"
           "void onState(qConnectionState s, PeerID@ id, qInt receipt) {\n" +
           connectAgainWhenTheHandshakeRunsOut(connect) +
           "    if (s == CS_CONNECTED && !again) { @host = id; return; }\n"
           "    echo(s == CS_CONNECTED ? \"client: back\" : \"client: state \" + int(s));\n"
           "    game.quit();\n"
           "}\n"
           "void onLine(iNetMessage@ m, PeerID@ p) {}\n"
           "void onStep(float dt) {\n"
           "    if (host is null || again) return;\n"
           "    Line line;\n"
           "    for (int i = 0; i < 1000; ++i) line.text += \"0123456789\";\n"
           "    for (int i = 0; i < 400; ++i) peer.send(line, host, NR_RELIABLE_ORDERED);\n"
           "    echo(\"client: leaving\");\n"
           "    peer.shutDown(); again = true;\n"
           "    " +
           connect +
           ";\n"
           "}\n"
           "void main(Control@ c) {\n"
           "    @game = c; @peer = NetworkPeer(); peer.registerMessageClass(Line(), onLine); c.stepped += onStep;\n"
           "    if (!" +
           connect +
           ") c.quit();\n"
           "}\n";
}

} // namespace

// A client that leaves with four megabytes still queued and comes back at once is taken in
// again: its goodbye reached the host, which no longer counts it as connected.
TEST(ClientRestartGame, AClientThatLeavesWithMessagesQueuedIsBackAtOnce)
{
    TempDir dir("qalder-client-restart");
    const HostingGame game = startHostingGame(
        [&](uint16_t port) {
            std::filesystem::create_directories(dir / "host");
            std::filesystem::create_directories(dir / "client");
            writeGame(dir / "host", restartHostGame(port));
            writeGame(dir / "client", restartClientGame(port));
        },
        dir / "host", "host: hosting");
    ASSERT_TRUE(game.process);
    QalderProcess client(dir / "client");
    EXPECT_EQ(client.waitForExit(), 0) << client.log();
    EXPECT_TRUE(holdsInOrder(client.log(), {": client: leaving\n", ": client: back\n"})) << client.log();
    EXPECT_EQ(game.process->waitForExit(), 0) << game.process->log();
    EXPECT_TRUE(holdsInOrder(game.process->log(),
                             {": host: a client joined\n", ": host: the client left\n", ": host: a client joined\n"}))
        << game.process->log();
}
