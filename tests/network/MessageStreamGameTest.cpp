#include "network/ASMessage.h"
#include "network/ASNetworkPeer.h"
#include "network/transport/BitStream.h"
#include "network/transport/NetPeer.h"
#include "tests/support/DatagramFlood.h"
#include "tests/support/HalfOpenRequests.h"
#include "tests/support/HostingGame.h"
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using qalder::test::holdsInOrder;
using qalder::test::HostingGame;
using qalder::test::QalderProcess;
using qalder::test::startHostingGame;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

constexpr int StreamedMessages = 300;
constexpr uint32_t StreamedTreeDepth = 12;
constexpr uint32_t StreamedTreeNodes = (1u << StreamedTreeDepth) - 1;

/// A game that hosts on the port and counts the trees it receives, the most in one frame, and
/// the most tree objects alive at the end of a frame; it reports and quits once all have come.
std::string streamHostGame(uint16_t port)
{
    return "class Tree : iNetMessage {\n"
           "    Tree@ a; Tree@ b;\n"
           "    Tree() { ++alive; } ~Tree() { --alive; }\n"
           "    qUByte getType() { return 1; }\n"
           "}\n"
           "Control@ game;\nNetworkPeer@ peer;\n"
           "int alive = 0; int mostAlive = 0; int got = 0; int gotBefore = 0; int mostInAFrame = 0;\n"
           "void onState(qConnectionState s, PeerID@ id, qInt receipt) {}\n"
           "void onTree(iNetMessage@ m, PeerID@ p) { ++got; }\n"
           "void onStep(float dt) {\n"
           "    if (got - gotBefore > mostInAFrame) mostInAFrame = got - gotBefore;\n"
           "    gotBefore = got;\n"
           "    if (alive > mostAlive) mostAlive = alive;\n"
           "    if (got == " +
           std::to_string(StreamedMessages) +
           ") {\n"
           "        echo(\"host: got \" + got + \", at most \" + mostInAFrame + \" in a frame, at most \" + mostAlive"
           " + \" alive\");\n"
           "        game.quit();\n"
           "    }\n"
           "}\n"
           "void main(Control@ c) {\n"
           "    @game = c; @peer = NetworkPeer(); c.stepped += onStep;\n"
           "    peer.registerMessageClass(Tree(), onTree);\n"
           "    if (peer.host(" +
           std::to_string(port) +
           ", 4, onState)) echo(\"host: hosting\"); else c.quit();\n"
           "}\n";
}

using Deadline = std::chrono::steady_clock::time_point;

/// Takes in what the host sent the client; the last of the peer layer's own reports among it, 0
/// when there is none.
uint8_t pump(qalder::NetPeer& client)
{
    uint8_t report = 0;
    qalder::NetPacket packet;
    while (client.receive(packet))
        if (packet.data[0] < qalder::NET_FIRST_USER_ID)
            report = packet.data[0];
    return report;
}

/// Connects the client to the game hosting on the port; true once the host has accepted it. A
/// busy machine may keep the game from completing the handshake in its five seconds: an attempt
/// that runs out is made again, until the deadline. Any other answer fails the test.
bool connectTo(qalder::NetPeer& client, uint16_t port, Deadline end)
{
    while (std::chrono::steady_clock::now() < end) {
        qalder::String error;
        if (!client.connect("127.0.0.1", port, "", 12, 500, error)) {
            ADD_FAILURE() << error.c_str();
            return false;
        }
        uint8_t report = 0;
        while (report == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            report = pump(client);
        }
        if (report == qalder::NET_CONNECTION_REQUEST_ACCEPTED)
            return true;
        if (report == 0)
            break;
        if (report != qalder::NET_CONNECTION_ATTEMPT_FAILED) {
            ADD_FAILURE() << "the host answered the connect with " << int(report);
            return false;
        }
        client.shutDown(0);
    }
    ADD_FAILURE() << "the host accepted no connect in time";
    return false;
}

/// Keeps the client's connection served until the game logs the text, or the deadline passes.
void pumpUntilLogged(qalder::NetPeer& client, const QalderProcess& game, const char* text, Deadline end)
{
    while (game.log().find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pump(client);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/// Sends tree messages of the game's class of type 1.
void sendTrees(qalder::NetPeer& client, int count, uint32_t depth)
{
    const std::vector<uint8_t> tree = qalder::test::treeMessage(qalder::Network::ASMessage::idOfType(1), depth);
    for (int i = 0; i < count; ++i)
        ASSERT_GT(client.send(tree.data(), tree.size(), qalder::NET_MEDIUM_PRIORITY, qalder::NET_RELIABLE_ORDERED, 0,
                              qalder::UnassignedNetGuid, true),
                  0u);
}

} // namespace

// A client streams messages of a class that holds handles, 1.2 million objects in all: the host
// builds a bounded number of them per frame, its garbage is collected as it goes, and the game
// runs on to receive every one.
TEST(MessageStreamGame, ABurstOfHandleHoldingMessagesIsSpreadOverFramesAndCollected)
{
    TempDir dir("qalder-message-stream");
    const HostingGame game = startHostingGame([&](uint16_t port) { writeGame(dir.path(), streamHostGame(port)); },
                                              dir.path(), "host: hosting");
    ASSERT_TRUE(game.process);
    QalderProcess& host = *game.process;
    const uint16_t port = game.port;

    qalder::NetPeer client;
    // A bound that only keeps a broken host from hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(connectTo(client, port, end));
    sendTrees(client, StreamedMessages, StreamedTreeDepth);
    pumpUntilLogged(client, host, "host: got", end);
    EXPECT_EQ(host.waitForExit(), 0) << host.log();

    std::smatch found;
    const std::string log = host.log();
    ASSERT_TRUE(std::regex_search(log, found,
                                  std::regex("host: got (\\d+), at most (\\d+) in a frame, at most (\\d+) "
                                             "alive")))
        << log;
    EXPECT_EQ(std::stoi(found[1]), StreamedMessages);
    // A frame stops taking messages once its budget is spent: the last may go past it.
    EXPECT_LE(std::stoul(found[2]), qalder::ASNetworkPeer::FrameObjectBudget / StreamedTreeNodes + 1);
    // The trees of a frame or two, not of the whole stream.
    EXPECT_LT(std::stoul(found[3]), 4 * qalder::ASNetworkPeer::FrameObjectBudget);
}

// A message callback stays registered whatever it does: one that raises is called again for the
// next message, and the log says nothing of removing it.
TEST(MessageStreamGame, AMessageCallbackThatRaisesIsCalledAgain)
{
    TempDir dir("qalder-message-stream");
    const auto write = [&](uint16_t port) {
        const std::string hosting = "    if (peer.host(" + std::to_string(port) +
                                    ", 4, onState)) echo(\"host: hosting\");\n";
        writeGame(dir.path(), "class Tree : iNetMessage { Tree@ a; Tree@ b; qUByte getType() { return 1; } }\n"
                              "Control@ game; NetworkPeer@ peer; int got = 0;\n"
                              "void onState(qConnectionState s, PeerID@ id, qInt receipt) {}\n"
                              "void onTree(iNetMessage@ m, PeerID@ p) {\n"
                              "    echo(\"host: message \" + ++got); if (got == 2) game.quit();\n"
                              "    Tree@ none; @none.a = null;\n"
                              "}\n"
                              "void main(Control@ c) {\n"
                              "    @game = c; @peer = NetworkPeer(); peer.registerMessageClass(Tree(), onTree);\n" +
                                  hosting + "}\n");
    };
    const HostingGame game = startHostingGame(write, dir.path(), "host: hosting");
    ASSERT_TRUE(game.process);
    QalderProcess& host = *game.process;
    const uint16_t port = game.port;
    qalder::NetPeer client;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(connectTo(client, port, end));
    sendTrees(client, 2, 1);
    pumpUntilLogged(client, host, "host: message 2", end);
    EXPECT_EQ(host.waitForExit(), 1) << host.log();

    const std::string raised = "Error in function: void onTree(iNetMessage@, PeerID@) Line nr: 6\n";
    EXPECT_TRUE(holdsInOrder(host.log(), {": host: message 1\n", raised, ": host: message 2\n", raised})) << host.log();
    EXPECT_EQ(host.log().find("Removed the handler"), std::string::npos) << host.log();
}

namespace {

// Beside the flood, two clients stream numbered messages to a hosting game and a third joins
// halfway: the game handles every message, each client's in order.
void expectEveryMessageHandledBeside(const qalder::test::DatagramFlood::Datagrams& datagrams,
                                     qalder::test::DatagramFlood::SourcePort source, uint32_t perSecond)
{
    constexpr int PerClient = 1500; // one a millisecond
    TempDir dir("qalder-message-stream");
    const auto write = [&](uint16_t port) {
        writeGame(dir.path(),
                  "class Numbered : iNetMessage { qInt client; qInt n; qUByte getType() { return 1; } }\n"
                  "Control@ game; NetworkPeer@ peer;\n"
                  "int[] next = {0, 0}; int got = 0; int outOfOrder = 0;\n"
                  "void onState(qConnectionState s, PeerID@ id, qInt receipt) {}\n"
                  "void onNumbered(iNetMessage@ m, PeerID@ p) {\n"
                  "    Numbered@ x = cast<Numbered>(m);\n"
                  "    if (x.n != next[x.client]) ++outOfOrder;\n"
                  "    next[x.client] = x.n + 1;\n"
                  "    if (++got == " +
                      std::to_string(2 * PerClient) +
                      ") {\n"
                      "        echo(\"host: got \" + got + \", \" + outOfOrder + \" out of order\");\n"
                      "        game.quit();\n"
                      "    }\n"
                      "}\n"
                      "void main(Control@ c) {\n"
                      "    @game = c; @peer = NetworkPeer(); peer.registerMessageClass(Numbered(), onNumbered);\n"
                      "    if (peer.host(" +
                      std::to_string(port) + ", 4, onState)) echo(\"host: hosting\"); else c.quit();\n}\n");
    };
    const HostingGame game = startHostingGame(write, dir.path(), "host: hosting");
    ASSERT_TRUE(game.process);
    QalderProcess& host = *game.process;
    std::vector<uint32_t> from;
    for (uint32_t i = 0; i < 64; ++i)
        from.push_back(qalder::test::loopbackSource(i));
    qalder::test::DatagramFlood flood(game.port, from, datagrams, perSecond, source);

    qalder::NetPeer clients[3];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(connectTo(clients[0], game.port, end));
    ASSERT_TRUE(connectTo(clients[1], game.port, end));
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (sent < PerClient && std::chrono::steady_clock::now() < end) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        for (; sent < PerClient && sent < std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
             ++sent)
            for (int client : {0, 1}) {
                qalder::BitStream message;
                message.writeBits(qalder::Network::ASMessage::idOfType(1), 8);
                message.writeBits(static_cast<uint32_t>(client), 32);
                message.writeBits(static_cast<uint32_t>(sent), 32);
                const std::vector<uint8_t> bytes = message.getBytes();
                clients[client].send(bytes.data(), bytes.size(), qalder::NET_MEDIUM_PRIORITY,
                                     qalder::NET_RELIABLE_ORDERED, 0, qalder::UnassignedNetGuid, true);
            }
        if (sent >= PerClient / 2 && !clients[2].isActive()) {
            ASSERT_TRUE(connectTo(clients[2], game.port, end));
        }
        for (qalder::NetPeer& client : clients)
            if (client.isActive())
                pump(client);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (host.log().find("host: got") == std::string::npos && std::chrono::steady_clock::now() < end) {
        for (qalder::NetPeer& client : clients)
            pump(client);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(host.waitForExit(), 0) << host.log();
    EXPECT_NE(host.log().find("host: got " + std::to_string(2 * PerClient) + ", 0 out of order"), std::string::npos)
        << host.log();
    EXPECT_GT(flood.sent(), 0u);
}

} // namespace

// Empty datagrams from anyone ended what a peer's receive thread read until its next look, so
// that a flood of them filled the game's socket and players' messages were lost.
TEST(MessageStreamGame, AFloodOfEmptyDatagramsHoldsUpNoStream)
{
    expectEveryMessageHandledBeside([](uint64_t) { return std::vector<uint8_t>(); },
                                    qalder::test::DatagramFlood::SourcePort::Own, 10000);
}

// ENet failed a whole service at its answer to a connect request from UDP port 0, which the
// system refuses to send to, before it read anything: a few hundred forged requests a second
// kept players out of a game and their messages waiting.
TEST(MessageStreamGame, ConnectRequestsFromPortZeroHoldUpNoStream)
{
    const int raw = qalder::test::portZeroSocket();
    if (raw < 0)
        GTEST_SKIP() << "no raw socket to send from port 0";
    ::close(raw);
    expectEveryMessageHandledBeside(
        [](uint64_t n) { return qalder::test::connectRequest(static_cast<uint32_t>(n + 1)); },
        qalder::test::DatagramFlood::SourcePort::Zero, 200);
}
