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
using qalder::test::writeDemoGame;
using qalder::test::writeGame;

namespace {

constexpr int BurstMessages = 10000;

const char* const SeqClass = "class Seq : iNetMessage { qInt n; qUByte getType() { return 7; } }\n";

/// A game that hosts on the port, with a window drawing a scene or without one, and counts the
/// numbered messages of its client and those out of order; it answers once all have come, and
/// reports and quits when the client leaves.
std::string burstHostGame(uint16_t port, bool window)
{
    std::string script = std::string(SeqClass) +
                         "Control@ game;\nNetworkPeer@ peer;\nWindow@ win;\nint next = 0;\nint outOfOrder = 0;\n"
                         "void onState(qConnectionState s, PeerID@ id, qInt receipt) {\n"
                         "    if (s != CS_CLIENTLOST) return;\n"
                         "    echo(\"host: the client left after \" + next + \" messages, \" + outOfOrder + \" out of "
                         "order\");\n"
                         "    @win = null; game.quit();\n"
                         "}\n"
                         "void onSeq(iNetMessage@ m, PeerID@ p) {\n"
                         "    Seq@ s = cast<Seq>(m);\n"
                         "    if (s.n != next) ++outOfOrder;\n"
                         "    next = s.n + 1;\n"
                         "    if (next == " +
                         std::to_string(BurstMessages) +
                         ") peer.send(Seq(), p, NR_RELIABLE_ORDERED);\n"
                         "}\n"
                         "void main(Control@ c) {\n"
                         "    @game = c; @peer = NetworkPeer();\n"
                         "    peer.registerMessageClass(Seq(), onSeq);\n";
    if (window)
        script += "    Scene@ scene = Scene(Partition()); c.addScene(scene);\n"
                  "    ObjectFactory factory; scene.add(factory.createCube());\n"
                  "    OpenGL4Renderer renderer; c.setRenderer(renderer);\n"
                  "    @win = renderer.createWindow(160, 120, false); win.open();\n"
                  "    Camera@ cam = Camera(60, 160.0f / 120, 0.1f, 100); cam.setPosition(0, -8, 0); scene.add(cam);\n"
                  "    Viewport view(0, 0, 160, 120); view.addCamera(0, cam); win.addViewport(view);\n";
    return script + "    if (peer.host(" + std::to_string(port) +
           ", 4, onState)) echo(\"host: hosting\"); else c.quit();\n"
           "}\n";
}

/// A game that connects to the port and, in the frame where it hears that it is connected,
/// sends its numbered messages all at once; it quits when the host answers or it loses the host.
/// A busy machine may keep the host from completing the handshake in time: it then connects again.
std::string burstClientGame(uint16_t port)
{
    return std::string(SeqClass) +
           "Control@ game;\nNetworkPeer@ peer;\n"
           "bool connect() { return peer.connect(\"127.0.0.1\", " +
           std::to_string(port) +
           ", onState); }\n"
           "void onState(qConnectionState s, PeerID@ id, qInt receipt) {\n" +
           connectAgainWhenTheHandshakeRunsOut("connect()") +
           "    if (s == CS_CONNECTED) {\n"
           "        for (int i = 0; i < " +
           std::to_string(BurstMessages) +
           "; ++i) { Seq m; m.n = i; if (peer.send(m, id, NR_RELIABLE_ORDERED) <= 0) echo(\"client: refused\"); }\n"
           "        echo(\"client: sent\");\n"
           "        return;\n"
           "    }\n"
           "    echo(\"client: state \" + int(s)); peer.shutDown(); game.quit();\n"
           "}\n"
           "void onSeq(iNetMessage@ m, PeerID@ p) { echo(\"client: answered\"); peer.shutDown(); game.quit(); }\n"
           "void main(Control@ c) {\n"
           "    @game = c; @peer = NetworkPeer();\n"
           "    peer.registerMessageClass(Seq(), onSeq);\n"
           "    if (!connect()) c.quit();\n"
           "}\n";
}

/// Runs the host, with or without a window, and the client, and checks that every message of
/// the burst arrived in order and that the connection stayed open until the client left.
void expectTheBurstArrivesWhole(bool window)
{
    TempDir dir("qalder-message-burst");
    const HostingGame game = startHostingGame(
        [&](uint16_t port) {
            std::filesystem::remove_all(dir / "host");
            std::filesystem::create_directories(dir / "host");
            std::filesystem::create_directories(dir / "client");
            // The shipped demo's folder gives a window its materials.
            if (window)
                writeDemoGame(dir / "host", burstHostGame(port, true));
            else
                writeGame(dir / "host", burstHostGame(port, false));
            writeGame(dir / "client", burstClientGame(port));
        },
        dir / "host", "host: hosting", {{"SDL_VIDEODRIVER", window ? "x11" : "dummy"}, {"ALSOFT_DRIVERS", "null"}});
    ASSERT_TRUE(game.process);
    QalderProcess& host = *game.process;
    QalderProcess client(dir / "client", {{"ALSOFT_DRIVERS", "null"}});
    EXPECT_EQ(client.waitForExit(std::chrono::seconds(60)), 0) << client.log();
    EXPECT_TRUE(holdsInOrder(client.log(), {": client: sent\n", ": client: answered\n"})) << client.log();
    EXPECT_EQ(host.waitForExit(std::chrono::seconds(60)), 0) << host.log();
    EXPECT_TRUE(holdsInOrder(host.log(), {": host: the client left after " + std::to_string(BurstMessages) +
                                          " messages, 0 out of order\n"}))
        << host.log();
    EXPECT_EQ(host.log().find("Closed the connection"), std::string::npos) << host.log();
}

} // namespace

// Ten thousand small messages sent in the frame a client joins (a level sync) all reach a host
// without a window, in order, and the client stays connected.
TEST(MessageBurstGame, ABurstAtJoinArrivesWholeAndInOrder)
{
    expectTheBurstArrivesWhole(false);
}

// The same burst to a host that draws a window between its frames.
TEST(MessageBurstGameDisplay, ABurstAtJoinArrivesWholeAndInOrder)
{
    expectTheBurstArrivesWhole(true);
}
