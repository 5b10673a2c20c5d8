#include "network/ASNetworkPeer.h"

#include "network/transport/BitStream.h"
#include "network/transport/NetPeer.h"
#include "tests/support/CallbackDelegate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TreeMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qalder {
namespace {

using test::LogCapture;

// Peers in one script: a server and two clients, their callbacks writing what they see into
// `seen` ("S" server, "C"/"D" clients, then the state, "p" or "n" for the PeerID).
const char* const Script = R"(
class Chat : iNetMessage {
    String text; qInt n; qDouble d; Vector3 v; Transform t; Chat@ reply; bool flag;
    qUByte getType() { return 3; }
}
class Big : iNetMessage { qUByte getType() { return 64; } }
class TooBig : iNetMessage { qUByte getType() { return 65; } }
class WithArray : iNetMessage { int[] values; qUByte getType() { return 4; } }
class Tag : iRefObj { String name; }
class Ping : iNetMessage { qUByte getType() { return 5; } }
void onPing(iNetMessage@ m, PeerID@ p) { seen += "P "; }
class Tree : iNetMessage { Tree@ a; Tree@ b; qUByte getType() { return 6; } }
void onTree(iNetMessage@ m, PeerID@ p) { seen += "T "; }
class Seq : iNetMessage { qInt n; qUByte getType() { return 7; } }
int nextSeq = 0;
int seqOutOfOrder = 0;
void onSeq(iNetMessage@ m, PeerID@ p) {
    Seq@ s = cast<Seq>(m);
    if (s.n != nextSeq) seqOutOfOrder++;
    nextSeq = s.n + 1;
}
// Numbered by sender: sender * 1000000 + its message's number.
class Blob : iNetMessage { qInt n; String data; qUByte getType() { return 8; } }
int[] nextBlob = {0, 0, 0, 0};
int blobsOutOfOrder = 0;
// The sender whose connection the server closes as it handles one of its Blobs.
int closeSender = -1;
void onBlob(iNetMessage@ m, PeerID@ p) {
    Blob@ b = cast<Blob>(m);
    if (b.n % 1000000 != nextBlob[b.n / 1000000]) blobsOutOfOrder++;
    nextBlob[b.n / 1000000] = b.n % 1000000 + 1;
    if (b.n / 1000000 == closeSender) server.closeConnection(p);
}
String@ blobs() {
    return "" + nextBlob[0] + " " + nextBlob[1] + " " + nextBlob[2] + " " + nextBlob[3] + " " + blobsOutOfOrder;
}

// A player that joins a host for its level of numbered pieces (level * 10000 + piece), leaves
// partway through the first and joins again at once with a new peer.
NetworkPeer@ joiner;
qUInt joinPort = 0;
int level = 0;
int pieces = 0;
int misplaced = 0;
void onPiece(iNetMessage@ m, PeerID@ p) {
    if (cast<Seq>(m).n != level * 10000 + pieces) misplaced++;
    pieces++;
    if (level == 0 && pieces == 100) join(1);
}
void onJoinerState(qConnectionState s, PeerID@ p, qInt receipt) { seen += "J" + int(s) + " "; }
void join(int l) {
    if (joiner !is null) joiner.shutDown();
    level = l; pieces = 0;
    @joiner = NetworkPeer();
    joiner.registerMessageClass(Seq(), onPiece);
    joiner.connect("127.0.0.1", joinPort, onJoinerState);
}

NetworkPeer@ server;
NetworkPeer@ client;
NetworkPeer@ other;
PeerID@ atServer;
PeerID@ atClient;
String seen;

void onServer(qConnectionState s, PeerID@ p, qInt receipt) {
    seen += "S" + int(s) + (p is null ? "n" : "p") + receipt + " ";
    if (s == CS_CLIENTLOST) seen += "after " + nextSeq + " ";
    if (s == CS_NEWCONNECTION && atServer is null) @atServer = p;
}
void onClient(qConnectionState s, PeerID@ p, qInt receipt) {
    seen += "C" + int(s) + (p is null ? "n" : "p") + " ";
    if (s == CS_CONNECTED) @atClient = p;
}
void onOther(qConnectionState s, PeerID@ p, qInt receipt) { seen += "D" + int(s) + " "; }
void onChat(iNetMessage@ m, PeerID@ p) {
    Chat@ c = cast<Chat>(m);
    seen += "M:" + c.text + ":" + c.n + ":" + c.d + ":" + c.v.x + "," + c.v.y + "," + c.v.z + ":" + c.t.position.z;
    seen += ":" + c.t.scale.y + ":" + (c.reply is null ? "-" : c.reply.text) + ":" + c.flag + " ";
}
void onOtherChat(iNetMessage@ m, PeerID@ p) { seen += "O:" + cast<Chat>(m).text + " "; }

bool startServer(const String &in password) { return startServerWith(password, 4); }
bool startServerWith(const String &in password, qUInt places) {
    @server = NetworkPeer();
    server.registerMessageClass(Chat(), onChat);
    server.registerMessageClass(Ping(), onPing);
    server.registerMessageClass(Tree(), onTree);
    server.registerMessageClass(Seq(), onSeq);
    server.registerMessageClass(Blob(), onBlob);
    return server.host(0, places, onServer, password);
}
bool startClient(qUInt port, const String &in password) {
    @client = NetworkPeer();
    client.registerMessageClass(Chat(), onChat);
    return client.connect("127.0.0.1", port, onClient, password);
}
bool startOther(qUInt port) {
    @other = NetworkPeer();
    other.registerMessageClass(Chat(), onOtherChat);
    return other.connect("127.0.0.1", port, onOther);
}
Chat@ chat(const String &in text) {
    Chat c; c.text = text; c.n = -42; c.d = 0.25; c.v = Vector3(1, 2, 3);
    c.t.set_position(Vector3(0, 0, 9)); c.t.setScale(1, 5, 1);
    @c.reply = Chat(); c.reply.text = "nested"; c.flag = true;
    return c;
}
void stop() {
    if (server !is null) server.shutDown();
    if (client !is null) client.shutDown();
    if (other !is null) other.shutDown();
    if (joiner !is null) joiner.shutDown();
    @server = null; @client = null; @other = null; @joiner = null; @atServer = null; @atClient = null;
    level = 0; pieces = 0; misplaced = 0;
    seen = ""; nextSeq = 0; seqOutOfOrder = 0;
    nextBlob = {0, 0, 0, 0}; blobsOutOfOrder = 0; closeSender = -1;
}
String@ result() { return seen; }
)";

class ASNetworkPeerConcurrency : public test::ScriptFixture
{
protected:
    void SetUp() override { ASSERT_GE(build(Script), 0); }
    void TearDown() override
    {
        run("void stop()");
        // Message classes with handles are collected types: the collector frees them.
        engine()->GarbageCollect(asGC_FULL_CYCLE);
    }

    void run(const char* declaration)
    {
        ASSERT_TRUE(host->executeScriptFunction(module_->GetFunctionByDecl(declaration), nullptr, nullptr, 0))
            << exceptionText();
    }
    /// Calls a script function returning bool or qInt with the arguments.
    int64_t value(const char* declaration, std::initializer_list<Argument> arguments, Argument result)
    {
        std::vector<Argument> list(arguments);
        asIScriptFunction* function = module_->GetFunctionByDecl(declaration);
        EXPECT_NE(function, nullptr) << declaration;
        if (!host->executeScriptFunction(function, nullptr, list.data(), static_cast<uint32_t>(list.size()), &result))
            return -1000;
        return result.type == AT_BYTE || result.type == AT_UBYTE ? result.uByteVal : result.intVal;
    }
    bool startServer(const char* password = "", uint32_t places = 4)
    {
        String text(password);
        return value("bool startServerWith(const String &in, qUInt)",
                     {Argument(static_cast<void*>(&text)), Argument(places)}, Argument(static_cast<uint8_t>(0))) == 1;
    }
    bool startClient(const char* password = "")
    {
        String text(password);
        return value("bool startClient(qUInt, const String &in)",
                     {Argument(static_cast<uint32_t>(serverPort())), Argument(static_cast<void*>(&text))},
                     Argument(static_cast<uint8_t>(0))) == 1;
    }
    ASNetworkPeer* serverPeer()
    {
        return *static_cast<ASNetworkPeer**>(
            module_->GetAddressOfGlobalVar(module_->GetGlobalVarIndexByName("server")));
    }
    uint16_t serverPort()
    {
        ASNetworkPeer* peer = serverPeer();
        return peer ? peer->getPort() : 0;
    }
    std::string seen() { return call("String@ result()"); }
    size_t occurrences(const std::string& text)
    {
        const std::string now = seen();
        size_t found = 0;
        for (size_t at = now.find(text); at != std::string::npos; at = now.find(text, at + 1))
            ++found;
        return found;
    }
    /// Runs the host's frames until `seen` holds the text; false after the limit, a bound that
    /// only keeps a broken connection from hanging the test.
    bool waitFor(const std::string& text, const std::function<void()>& extra = nullptr, size_t times = 1,
                 std::chrono::seconds limit = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            host->update();
            if (extra)
                extra();
            if (occurrences(text) >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    /// The numbered messages handled and the trees.
    struct Handled
    {
        int pieces;
        size_t trees;
    };
    Handled handled() { return {std::stoi(evaluate("return \"\" + nextSeq;")), occurrences("T ")}; }
    /// Runs frames until one handles something, `extra` before each, and gives what has been
    /// handled then: a frame that runs before the receive thread has posted the handling again
    /// handles nothing. The time limit only keeps a broken connection from hanging the test.
    Handled handlingFrame(const Handled& before, const std::function<void()>& extra = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (extra)
                extra();
            host->update();
            const Handled now = handled();
            if (now.pieces != before.pieces || now.trees != before.trees)
                return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no frame handled anything";
        return before;
    }
    /// A plain peer below the script peer, as a hostile client is; pump drains what the server
    /// sends it.
    struct RawClient
    {
        NetPeer peer;
        bool connected = false;
        bool dropped = false;
        void pump()
        {
            NetPacket packet;
            while (peer.receive(packet)) {
                connected |= packet.data[0] == NET_CONNECTION_REQUEST_ACCEPTED;
                dropped |= packet.data[0] == NET_DISCONNECTION_NOTIFICATION;
            }
        }
    };
    /// Connects raw to the script server and waits until both sides have seen it.
    bool connectRaw(RawClient& raw)
    {
        String error;
        if (!raw.peer.connect("127.0.0.1", serverPort(), "", 12, 500, error) || !waitFor("S4p0", [&] { raw.pump(); }))
            return false;
        while (!raw.connected)
            raw.pump();
        return true;
    }
    /// Connects raw without running a frame: the host takes what its peer layer holds before
    /// it accepts a new connection, so once this one is in, what came before it waits.
    bool connectFence(RawClient& fence)
    {
        String error;
        if (!fence.peer.connect("127.0.0.1", serverPort(), "", 12, 500, error))
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fence.connected && std::chrono::steady_clock::now() < end) {
            fence.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return fence.connected;
    }
    /// Runs the host's frames, `extra` before each, until the script's `expression` reads
    /// `expected`, and gives what it read last; the limit only keeps a broken connection from
    /// hanging the test.
    std::string framesUntil(const std::string& expression, const std::string& expected,
                            const std::function<void()>& extra = nullptr,
                            std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const std::string body = "return \"\" + " + expression + ";";
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string now = evaluate(body);
        while (now != expected && std::chrono::steady_clock::now() < end) {
            if (extra)
                extra();
            host->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            now = evaluate(body);
        }
        return now;
    }
    /// Builds and runs one more function over the script's globals.
    std::string evaluate(const std::string& body)
    {
        asIScriptFunction* function = nullptr;
        std::string code = "String@ f() { " + body + " }";
        EXPECT_GE(module_->CompileFunction("eval", code.c_str(), 0, 0, &function), 0) << body;
        if (function == nullptr)
            return "no function";
        Argument text(static_cast<qRefBase*>(nullptr));
        const bool ran = host->executeScriptFunction(function, nullptr, nullptr, 0, &text);
        function->Release();
        if (!ran)
            return "!" + exceptionText();
        return static_cast<String*>(text.reference.get())->c_str();
    }
};

TEST_F(ASNetworkPeerConcurrency, ConnectsAndCarriesMessagesBothWays)
{
    ASSERT_TRUE(startServer());
    ASSERT_NE(serverPort(), 0);
    ASSERT_TRUE(startClient());
    ASSERT_TRUE(waitFor("C2p")) << seen();
    ASSERT_TRUE(waitFor("S4p0")) << seen();
    // Each side reports once; the two peers' handlers run in no fixed order between them.
    EXPECT_TRUE(seen() == "S4p0 C2p " || seen() == "C2p S4p0 ") << seen();

    EXPECT_EQ(evaluate("return \"\" + (client.send(chat(\"hello\"), atClient, NR_RELIABLE_ORDERED) > 0);"), "true");
    ASSERT_TRUE(waitFor("M:hello")) << seen();
    EXPECT_NE(seen().find("M:hello:-42:0.25:1,2,3:9:5:nested:true "), std::string::npos) << seen();
    EXPECT_EQ(evaluate("return \"\" + (server.send(chat(\"back\"), atServer, NR_UNRELIABLE, NP_IMMEDIATE, 31) > 0);"),
              "true");
    ASSERT_TRUE(waitFor("M:back")) << seen();

    // A PeerID keeps the script's reference while it lives and gives it back.
    EXPECT_EQ(evaluate("Tag t; t.name = \"kept\"; @atServer.userRef = t; return cast<Tag>(atServer.userRef).name;"),
              "kept");

    // The server drops the client, which hears of it.
    EXPECT_EQ(evaluate("server.closeConnection(atServer); return \"\";"), "");
    ASSERT_TRUE(waitFor("C8p")) << seen();

    // The client leaves; the server hears of it.
    run("void stop()");
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(startClient());
    ASSERT_TRUE(waitFor("C2p")) << seen();
    EXPECT_EQ(evaluate("client.shutDown(); return \"\";"), "");
    ASSERT_TRUE(waitFor("S8p0")) << seen();
}

// A client that leaves and comes back through the same peer keeps its identity; the server's
// PeerID of the first connection then reaches nobody: what is sent through it goes nowhere, and
// closing it leaves the second connection be.
TEST_F(ASNetworkPeerConcurrency, APeerIDOfAnEndedConnectionReachesNoLaterOne)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(startClient());
    ASSERT_TRUE(waitFor("C2p")) << seen();
    ASSERT_TRUE(waitFor("S4p0")) << seen();
    const std::string port = std::to_string(serverPort());
    EXPECT_EQ(evaluate("client.shutDown(); return \"\" + client.connect(\"127.0.0.1\", " + port + ", onClient);"),
              "true");
    ASSERT_TRUE(waitFor("S4p0", nullptr, 2)) << seen();
    ASSERT_TRUE(waitFor("C2p", nullptr, 2)) << seen();
    EXPECT_NE(seen().find("S8p0"), std::string::npos) << seen();

    EXPECT_EQ(evaluate("return \"\" + server.send(chat(\"stale\"), atServer, NR_RELIABLE_ORDERED);"), "0");
    EXPECT_EQ(evaluate("server.closeConnection(atServer); return \"\";"), "");
    // The second connection is still there to take a broadcast, and it takes only that.
    EXPECT_EQ(evaluate("return \"\" + (server.send(chat(\"fresh\"), null, NR_RELIABLE_ORDERED, NP_MEDIUM, 0, true) "
                       "> 0);"),
              "true");
    ASSERT_TRUE(waitFor("M:fresh")) << seen();
    // A broadcast past the ended connection reaches the second.
    EXPECT_EQ(evaluate("return \"\" + (server.send(chat(\"again\"), atServer, NR_RELIABLE_ORDERED, NP_MEDIUM, 0, "
                       "true) > 0);"),
              "true");
    ASSERT_TRUE(waitFor("M:again")) << seen();
    EXPECT_EQ(seen().find("M:stale"), std::string::npos) << seen();
    EXPECT_EQ(occurrences("C8p"), 0u) << seen();
}

TEST_F(ASNetworkPeerConcurrency, BroadcastSkipsItsTarget)
{
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(startClient());
    ASSERT_TRUE(value("bool startOther(qUInt)", {Argument(static_cast<uint32_t>(serverPort()))},
                      Argument(static_cast<uint8_t>(0))) == 1);
    ASSERT_TRUE(waitFor("C2p")) << seen();
    ASSERT_TRUE(waitFor("D2")) << seen();
    ASSERT_TRUE(waitFor("S4p0", nullptr, 2)) << seen();
    // atServer is the first client to connect; a broadcast to it reaches only the other one.
    const std::string first = evaluate("return atServer is null ? \"\" : \"set\";");
    ASSERT_EQ(first, "set");
    EXPECT_EQ(evaluate("return \"\" + (server.send(chat(\"all\"), atServer, NR_RELIABLE, NP_HIGH, 0, true) > 0);"),
              "true");
    ASSERT_TRUE(waitFor(":all")) << seen();
    // Send a marker to everyone afterwards: once both have it, the broadcast is settled.
    EXPECT_EQ(evaluate("return \"\" + (server.send(chat(\"end\"), null, NR_RELIABLE, NP_HIGH, 0, true) > 0);"), "true");
    ASSERT_TRUE(waitFor("O:end")) << seen();
    ASSERT_TRUE(waitFor("M:end")) << seen();
    const std::string text = seen();
    const bool firstWasClient = text.find("M:all") != std::string::npos;
    const bool firstWasOther = text.find("O:all") != std::string::npos;
    EXPECT_TRUE(firstWasClient != firstWasOther) << text;
}

TEST_F(ASNetworkPeerConcurrency, AWrongPasswordIsRefused)
{
    ASSERT_TRUE(startServer("open sesame"));
    ASSERT_TRUE(startClient("open barley"));
    ASSERT_TRUE(waitFor("C11")) << seen();
    EXPECT_EQ(seen().find("S4"), std::string::npos) << seen();
}

TEST_F(ASNetworkPeerConcurrency, RefusedCallsReturnFalseWithALogLine)
{
    ASSERT_TRUE(startServer());
    const std::string port = std::to_string(serverPort());
    struct Case
    {
        const char* name;
        std::string body;
        const char* result;
        std::string line;
    };
    const Case cases[] = {
        {"host twice", "return \"\" + server.host(0, 1, onServer);", "false",
         "NetworkPeer: Peer is already active. Call \"shutDown\" first before calling Host"},
        {"port in use", "NetworkPeer p; return \"\" + p.host(" + port + ", 1, onServer);", "false",
         "ERROR - NetworkPeer::host: Cannot host on port " + port},
        {"port above 65535", "NetworkPeer p; return \"\" + p.host(70000, 1, onServer);", "false",
         "ERROR - NetworkPeer::host: Port 70000 is out of range (0-65535)"},
        {"connect to a bad address", "NetworkPeer p; return \"\" + p.connect(\"300.0.0.1\", 1000, onClient);", "false",
         "ERROR - NetworkPeer::connect: Cannot connect to 300.0.0.1"},
        {"connect to a port above 65535", "NetworkPeer p; return \"\" + p.connect(\"127.0.0.1\", 65536, onClient);",
         "false", "ERROR - NetworkPeer::connect: Port 65536 is out of range (0-65535)"},
        {"channel 32", "return \"\" + server.send(chat(\"x\"), null, NR_RELIABLE, NP_LOW, 32, true);", "-1",
         "ERROR - NetworkPeer::send:Channel 32 is out of range (0-31)"},
        {"an array property", "return \"\" + server.send(WithArray(), null, NR_RELIABLE);", "-1",
         "WARNING - iNetMessage: property of type int[] currently not supported"},
        {"type 65", "return \"\" + server.registerMessageClass(TooBig(), onChat);", "false",
         "ERROR - NetworkPeer::registerMessageClass:iNetMessage: Invalid type id: Please choose a Type between 0-64"},
        {"type 64", "return \"\" + server.registerMessageClass(Big(), onChat);", "true", ""},
        {"a null message", "return \"\" + server.send(null, null, NR_RELIABLE);",
         "!NetworkPeer::send: the message is null", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(evaluate(c.body), c.result);
        EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
    }
}

TEST_F(ASNetworkPeerConcurrency, HostileMessagesEndAsLogLines)
{
    ASSERT_TRUE(startServer());
    RawClient raw;
    ASSERT_TRUE(connectRaw(raw)) << seen();
    const auto pumpRaw = [&] { raw.pump(); };

    LogCapture log;
    const std::vector<std::vector<uint8_t>> hostile = {
        {194, 0x00, 0x05},       // a Chat cut off in its String
        {194, 0xFF, 0xFF, 0x00}, // a String longer than the packet
        {200, 1, 2, 3},          // a type nobody registered
        {191},                   // type 0, unregistered
    };
    for (const std::vector<uint8_t>& bytes : hostile)
        EXPECT_GT(raw.peer.send(bytes.data(), bytes.size(), NET_IMMEDIATE_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                UnassignedNetGuid, true),
                  0u);
    // A well-formed message sent last on the same ordered channel marks the end.
    const uint8_t ping[] = {196};
    EXPECT_GT(raw.peer.send(ping, 1, NET_IMMEDIATE_PRIORITY, NET_RELIABLE_ORDERED, 0, UnassignedNetGuid, true), 0u);
    ASSERT_TRUE(waitFor("P ", pumpRaw)) << seen();
    const std::string& text = log.text();
    const std::string chat = "ERROR - NetworkPeer::receive: Failed to read object of type: Chatmake sure the correct "
                             "type is registered for type 3. Message type: 3";
    size_t first = text.find(chat);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(chat, first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("WARNING - Unknown script message received: Type = 9. Message ignored"), std::string::npos);
    EXPECT_NE(text.find("WARNING - Unknown script message received: Type = 0. Message ignored"), std::string::npos);
    // Nothing of them reached the script.
    EXPECT_EQ(seen(), "S4p0 P ");
}

TEST_F(ASNetworkPeerConcurrency, AFloodOfUnknownMessagesLogsAtABoundedRate)
{
    ASSERT_TRUE(startServer());
    RawClient raw;
    ASSERT_TRUE(connectRaw(raw)) << seen();
    const auto pumpRaw = [&] { raw.pump(); };

    LogCapture log;
    const uint8_t unknown[] = {200, 1, 2, 3};
    const uint8_t ping[] = {196};
    const auto flood = [&] {
        for (int i = 0; i < 500; ++i)
            raw.peer.send(unknown, sizeof(unknown), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, UnassignedNetGuid,
                          true);
        // A well-formed message sent last on the same ordered channel marks the end.
        raw.peer.send(ping, 1, NET_IMMEDIATE_PRIORITY, NET_RELIABLE_ORDERED, 0, UnassignedNetGuid, true);
    };
    flood();
    ASSERT_TRUE(waitFor("P ", pumpRaw)) << seen();
    // Once a line is due again, it says how many were held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    flood();
    ASSERT_TRUE(waitFor("P ", pumpRaw, 2)) << seen();
    const std::string& text = log.text();
    const std::string line = "WARNING - Unknown script message received: Type = 9. Message ignored";
    size_t lines = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++lines;
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 20u) << text;
    EXPECT_NE(text.find(line + " ("), std::string::npos) << text;
    EXPECT_NE(text.find(" more lines about this system were left out)\n"), std::string::npos) << text;
}

// Systems that come and go, each sending one message of a type nobody registered: each says
// little, but what is said about all of them together is kept to a bounded rate, the lines
// as they were.
TEST_F(ASNetworkPeerConcurrency, LinesAboutSystemsThatComeAndGoAreBoundedTogether)
{
    ASSERT_TRUE(startServer());
    LogCapture log;
    const uint8_t unknown[] = {200, 1, 2, 3};
    size_t visitors = 0;
    // Four at a time, as many as the server takes; each leaves once the server has all it sent.
    const auto visit = [&](size_t count) {
        std::vector<std::unique_ptr<RawClient>> clients;
        String error;
        for (size_t i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(clients.back()->peer.connect("127.0.0.1", serverPort(), "", 12, 500, error)) << error.c_str();
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto allIn = [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->connected; });
        };
        while (!allIn() && std::chrono::steady_clock::now() < end) {
            for (auto& client : clients)
                client->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(allIn());
        for (auto& client : clients) {
            ASSERT_GT(client->peer.send(unknown, sizeof(unknown), NET_IMMEDIATE_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                        UnassignedNetGuid, true),
                      0u);
            client->peer.shutDown(5000);
        }
        visitors += count;
        ASSERT_TRUE(waitFor("S8p", nullptr, visitors)) << seen();
    };
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 15; ++round)
        visit(4);
    // Once a line is due again, it says how many were held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    visit(1);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::string& text = log.text();
    size_t lines = 0;
    for (const char* about :
         {"WARNING - Unknown script message received: Type = 9. Message ignored", "Destroying peer..."})
        for (size_t at = text.find(about); at != std::string::npos; at = text.find(about, at + 1))
            ++lines;
    EXPECT_LE(lines, Network::RemoteLines::Burst + static_cast<size_t>(seconds.count()) + 1) << text;
    EXPECT_NE(text.find("\nDestroying peer...\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" more lines about remote systems were left out)"), std::string::npos) << text;
}

/// A numbered Seq message with `bytes` bytes in all (at least its own five).
std::vector<uint8_t> seqMessage(int32_t n, size_t bytes = 5)
{
    std::vector<uint8_t> message(bytes, 0);
    message[0] = Network::ASMessage::idOfType(7);
    for (int i = 0; i < 4; ++i)
        message[1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (24 - 8 * i));
    return message;
}

/// A Blob of the sender's number `n` carrying `bytes` bytes of text.
std::vector<uint8_t> blobMessage(int32_t n, size_t bytes)
{
    BitStream out;
    out.writeBits(Network::ASMessage::idOfType(8), 8);
    out.writeBits(static_cast<uint32_t>(n), 32);
    out.writeBits(bytes, 16);
    const std::vector<uint8_t> text(bytes, 'x');
    out.writeAlignedBytes(text.data(), text.size());
    return out.getBytes();
}

/// Sends the Blobs numbered from `first` on, each carrying `bytes` bytes.
void sendBlobs(NetPeer& peer, int first, int count, size_t bytes)
{
    for (int n = first; n < first + count; ++n) {
        const std::vector<uint8_t> message = blobMessage(n, bytes);
        ASSERT_GT(peer.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                            UnassignedNetGuid, true),
                  0u);
    }
}

/// Sends `count` trees of the script's class of 4,095 objects each.
void sendTrees(NetPeer& peer, int count)
{
    const std::vector<uint8_t> tree = test::treeMessage(Network::ASMessage::idOfType(6), 12);
    for (int i = 0; i < count; ++i)
        ASSERT_GT(peer.send(tree.data(), tree.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, UnassignedNetGuid,
                            true),
                  0u);
}

/// Sends the numbered small messages from `first` on.
void sendPieces(NetPeer& peer, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        const std::vector<uint8_t> message = seqMessage(i);
        ASSERT_GT(peer.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                            UnassignedNetGuid, true),
                  0u);
    }
}

// A client floods the host while it runs no frame (a level load) and another streams: the bound
// closes the flooding one, whose place a newcomer takes. Once frames run, the script hears that
// the flooding one is gone before anything else of it, and before the newcomer; nothing it sent
// reaches the script, and the stream arrives whole and in order.
TEST_F(ASNetworkPeerConcurrency, AConnectionWithTooMuchWaitingIsClosedAndReportedAtOnce)
{
    struct Case
    {
        const char* name;
        size_t bytes;
        // The messages sent before the one that passes the bound.
        size_t fit;
    };
    const auto fitting = [](size_t bytes) {
        return ASNetworkPeer::MaxWaitingMemory / (bytes + ASNetworkPeer::WaitingOverhead);
    };
    const Case cases[] = {
        {"small messages, by what each costs beyond its bytes", 5, fitting(5)},
        {"the largest messages", NetPeer::MaxPacketSize, fitting(NetPeer::MaxPacketSize)},
    };
    const std::string line = "WARNING - NetworkPeer: Closed the connection to 127.0.0.1:";
    constexpr int Stream = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("void stop()");
        ASSERT_TRUE(startServer("", 2));
        RawClient flooder;
        RawClient honest;
        ASSERT_TRUE(connectRaw(flooder)) << seen();
        ASSERT_TRUE(connectRaw(honest)) << seen();
        ASSERT_TRUE(waitFor("S4p0", nullptr, 2)) << seen();
        LogCapture log;
        for (size_t i = 0; i <= c.fit; ++i) {
            const std::vector<uint8_t> message = seqMessage(static_cast<int32_t>(i), c.bytes);
            ASSERT_GT(flooder.peer.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                        UnassignedNetGuid, true),
                      0u);
        }
        int streamed = 0;
        RawClient newcomer;
        const auto pump = [&] {
            const int next = std::min(streamed + 20, Stream);
            sendBlobs(honest.peer, 2000000 + streamed, next - streamed, 10);
            streamed = next;
            flooder.pump();
            honest.pump();
            newcomer.pump();
        };
        // No frame runs meanwhile, so everything that arrives waits.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!flooder.dropped && std::chrono::steady_clock::now() < end) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(flooder.dropped);
        ASSERT_TRUE(connectFence(newcomer));
        const std::string done = "0 0 " + std::to_string(Stream) + " 0 0";
        EXPECT_EQ(framesUntil("blobs()", done, pump), done);
        for (int frame = 0; frame < 3; ++frame)
            host->update();
        EXPECT_EQ(seen(), "S4p0 S4p0 S8p0 after 0 S4p0 ");
        EXPECT_EQ(evaluate("return \"\" + nextSeq;"), "0");
        EXPECT_FALSE(honest.dropped);
        const size_t first = log.text().find(line);
        EXPECT_NE(first, std::string::npos) << log.text();
        EXPECT_EQ(log.text().find(line, first + 1), std::string::npos) << log.text();
    }
}

// A client streams five thousand small messages a second while the host runs no frame for three
// seconds (a level load): all of them wait, and arrive in order once frames run again.
TEST_F(ASNetworkPeerConcurrency, AStreamThroughAStalledHostArrivesWholeAndInOrder)
{
    ASSERT_TRUE(startServer());
    RawClient raw;
    ASSERT_TRUE(connectRaw(raw)) << seen();
    LogCapture log;
    const int perSecond = 5000;
    const int total = 4 * perSecond;
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (sent < total) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const int due = std::min<int>(total,
                                      static_cast<int>(
                                          std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() *
                                          perSecond / 1000));
        for (; sent < due; ++sent) {
            const std::vector<uint8_t> message = seqMessage(sent);
            ASSERT_GT(raw.peer.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                    UnassignedNetGuid, true),
                      0u);
        }
        raw.pump();
        // The host stalls for the first three seconds, then runs its frames again.
        if (elapsed >= std::chrono::seconds(3))
            host->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(framesUntil("nextSeq + \" \" + seqOutOfOrder", std::to_string(total) + " 0", [&] { raw.pump(); }),
              std::to_string(total) + " 0");
    EXPECT_FALSE(raw.dropped);
    EXPECT_EQ(seen().find("S8"), std::string::npos) << seen();
    EXPECT_EQ(log.text().find("Closed the connection"), std::string::npos) << log.text();
}

// One client's trees, more than a frame builds, wait before another's Ping: the frames take the
// clients in turn, so the Ping comes in the first.
TEST_F(ASNetworkPeerConcurrency, FramesTakeTheWaitingOfEachClientInTurn)
{
    ASSERT_TRUE(startServer());
    RawClient heavy;
    RawClient light;
    ASSERT_TRUE(connectRaw(heavy)) << seen();
    ASSERT_TRUE(connectRaw(light)) << seen();
    ASSERT_TRUE(waitFor("S4p0", nullptr, 2)) << seen();
    const int trees = 8;
    sendTrees(heavy.peer, trees);
    // A client leaves only once the host has acknowledged all it sent: the trees are at the host
    // before the Ping is sent.
    heavy.peer.shutDown(10000);
    const uint8_t ping[] = {196};
    ASSERT_GT(light.peer.send(ping, 1, NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, UnassignedNetGuid, true), 0u);
    light.peer.shutDown(10000);
    // The host takes what its peer layer holds before it can accept a new connection: once a
    // third client is in, the trees and the Ping wait, and no frame has run meanwhile.
    RawClient fence;
    ASSERT_TRUE(connectFence(fence));

    host->update();
    const std::string first = seen();
    EXPECT_NE(first.find("P "), std::string::npos) << first;
    // A frame stops once its budget is spent, the last message going past it.
    size_t built = 0;
    for (size_t at = first.find("T "); at != std::string::npos; at = first.find("T ", at + 1))
        ++built;
    EXPECT_LE(built, ASNetworkPeer::FrameObjectBudget / 4095 + 1) << first;
    ASSERT_TRUE(waitFor(
        "T ", [&] { fence.pump(); }, trees))
        << seen();
}

// A player leaves a level sync partway, in a message callback, and joins again at once with a new
// peer: the new level arrives whole and in order, and nothing of the old one after it left.
TEST_F(ASNetworkPeerConcurrency, APeerShutDownInACallbackHandsOnNothingMore)
{
    const int levelPieces = 5000;
    NetPeer levelHost;
    String error;
    ASSERT_TRUE(levelHost.startHost(0, 4, "", error)) << error.c_str();
    int levels = 0;
    // Sends each player its level as it joins.
    const auto serve = [&] {
        NetPacket packet;
        while (levelHost.receive(packet)) {
            if (packet.data[0] != NET_NEW_INCOMING_CONNECTION)
                continue;
            for (int i = 0; i < levelPieces; ++i) {
                const std::vector<uint8_t> piece = seqMessage(levels * 10000 + i);
                ASSERT_GT(levelHost.send(piece.data(), piece.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                         packet.guid, false),
                          0u);
            }
            ++levels;
        }
    };
    EXPECT_EQ(evaluate("joinPort = " + std::to_string(levelHost.getPort()) + "; join(0); return \"\";"), "");
    // No frame runs while the first level comes in, so that most of it waits when the player
    // leaves; a bound that only makes the fault show more.
    const auto start = std::chrono::steady_clock::now();
    while (levels == 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        serve();
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string done = "1 " + std::to_string(levelPieces) + " 0";
    const auto state = [&] { return evaluate("return \"\" + level + \" \" + pieces + \" \" + misplaced;"); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state() != done && std::chrono::steady_clock::now() < end) {
        serve();
        host->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Frames more find nothing more.
    for (int frame = 0; frame < 10; ++frame) {
        serve();
        host->update();
    }
    EXPECT_EQ(state(), done);
    EXPECT_EQ(levels, 2);
    EXPECT_EQ(seen(), "J2 J2 ");
}

// A client's level sync at join waits beside another client's heavy messages, more than twenty
// frames of them: the sync takes half of each frame and is through in three, and the heavy
// sender, once alone, gets each frame whole.
TEST_F(ASNetworkPeerConcurrency, ALevelSyncBesideHeavyMessagesTakesItsShareOfEachFrame)
{
    ASSERT_TRUE(startServer());
    RawClient heavy;
    RawClient joiner;
    ASSERT_TRUE(connectRaw(heavy)) << seen();
    ASSERT_TRUE(connectRaw(joiner)) << seen();
    const int trees = 40;
    const int pieces = 10000;
    sendTrees(heavy.peer, trees);
    sendPieces(joiner.peer, 0, pieces);
    // A client leaves only once the host has acknowledged all it sent, and the host takes what its
    // peer layer holds before it accepts a new connection: once a third client is in, all waits,
    // and no frame has run meanwhile.
    heavy.peer.shutDown(10000);
    joiner.peer.shutDown(10000);
    RawClient fence;
    ASSERT_TRUE(connectFence(fence));

    // Frames that handle something are counted.
    int frames = 0;
    Handled before{0, 0};
    const auto nextFrame = [&] {
        ++frames;
        return handlingFrame(before);
    };
    while (before.pieces < pieces && frames < 10) {
        const Handled now = nextFrame();
        EXPECT_GE(now.trees, before.trees + 1) << "frame " << frames;
        before = now;
    }
    EXPECT_LE(frames, 3);
    EXPECT_EQ(evaluate("return \"\" + nextSeq + \" \" + seqOutOfOrder;"), std::to_string(pieces) + " 0");
    EXPECT_LT(before.trees, static_cast<size_t>(trees) / 2);
    // Alone, the trees take each frame whole, the last going past it.
    while (before.trees < static_cast<size_t>(trees) && frames < 100) {
        const Handled now = nextFrame();
        if (now.trees < static_cast<size_t>(trees)) {
            EXPECT_EQ(now.trees - before.trees, ASNetworkPeer::FrameObjectBudget / 4095 + 1) << "frame " << frames;
        }
        before = now;
    }
    EXPECT_EQ(before.trees, static_cast<size_t>(trees));
}

// A client streams small messages while another has hundreds of heavy ones waiting: the stream is
// handled as it comes, and the connection stays open.
TEST_F(ASNetworkPeerConcurrency, AStreamBesideHeavyMessagesKeepsUp)
{
    ASSERT_TRUE(startServer());
    RawClient heavy;
    RawClient honest;
    ASSERT_TRUE(connectRaw(heavy)) << seen();
    ASSERT_TRUE(connectRaw(honest)) << seen();
    LogCapture log;
    const int trees = 200;
    sendTrees(heavy.peer, trees);
    const int perFrame = 200;
    const int frames = 50;
    const auto pump = [&] {
        heavy.pump();
        honest.pump();
    };
    for (int frame = 0; frame < frames; ++frame) {
        sendPieces(honest.peer, frame * perFrame, perFrame);
        pump();
        host->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What the last frames sent may still be on its way: a few frames more handle it.
    Handled now = handled();
    int after = 0;
    while (now.pieces < frames * perFrame && after < 100) {
        now = handlingFrame(now, pump);
        ++after;
    }
    EXPECT_LE(after, 10);
    EXPECT_LT(now.trees, static_cast<size_t>(trees));
    EXPECT_EQ(evaluate("return \"\" + nextSeq + \" \" + seqOutOfOrder;"), std::to_string(frames * perFrame) + " 0");
    EXPECT_FALSE(honest.dropped);
    EXPECT_EQ(log.text().find("Closed the connection"), std::string::npos) << log.text();
}

// Clients send from threads of their own, as fast as their connections take them, so that the
// host's peer layer seldom runs dry: each receive batch goes to the game while more comes, and
// every message is handled, each client's in order.
TEST_F(ASNetworkPeerConcurrency, WhatClientsSendAtOnceAsFastAsTheyCanIsHandledWhole)
{
    ASSERT_TRUE(startServer());
    constexpr int Clients = 4;
    constexpr int PerClient = 50000;
    constexpr int Chunk = 25;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(connectRaw(*clients.back())) << seen();
    }
    LogCapture log;
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < Clients; ++sender)
        senders.emplace_back([&, sender, raw = clients[sender].get()] {
            for (int n = 0; n < PerClient && !stop.load(); n += Chunk) {
                for (int i = n; i < n + Chunk; ++i) {
                    const std::vector<uint8_t> message = blobMessage(sender * 1000000 + i, 1);
                    raw->peer.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                   UnassignedNetGuid, true);
                }
                raw->pump();
            }
            while (!stop.load()) {
                raw->pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    const std::string done = std::to_string(PerClient) + " " + std::to_string(PerClient) + " " +
                             std::to_string(PerClient) + " " + std::to_string(PerClient) + " 0";
    const std::string handled = framesUntil("blobs()", done, nullptr, std::chrono::seconds(120));
    stop = true;
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(handled, done);
    for (const auto& client : clients)
        EXPECT_FALSE(client->dropped);
    EXPECT_EQ(log.text().find("Closed the connection"), std::string::npos) << log.text();
}

// Clients that leave with much waiting, one after another with identities of their own: past a
// place's worth of waiting in all, the oldest backlog of those that left goes, with a line, and
// the script still hears that they left; what the others sent, and what a connected client
// sends, is handled whole and in order.
TEST_F(ASNetworkPeerConcurrency, BacklogsOfClientsThatLeftAreBoundedTogether)
{
    ASSERT_TRUE(startServer("", 1));
    LogCapture log;
    // Each leaving client's messages take five eighths of what a place may have waiting.
    constexpr size_t Bytes = 60000;
    const int leaving = static_cast<int>(ASNetworkPeer::MaxWaitingMemory * 5 / 8 / Bytes);
    // No frame runs until the last client is in: all of it waits.
    for (int sender = 1; sender <= 2; ++sender) {
        RawClient client;
        ASSERT_TRUE(connectFence(client));
        sendBlobs(client.peer, sender * 1000000, leaving, Bytes);
        // It leaves once the host has taken all it sent.
        client.peer.shutDown(60000);
    }
    RawClient stays;
    ASSERT_TRUE(connectFence(stays));
    sendBlobs(stays.peer, 3000000, 10, 10);
    const std::string done = "0 0 " + std::to_string(leaving) + " 10 0";
    EXPECT_EQ(framesUntil("blobs()", done, [&] { stays.pump(); }), done);
    EXPECT_EQ(occurrences("S8p0"), 2u) << seen();
    EXPECT_FALSE(stays.dropped);
    const std::string line = "WARNING - NetworkPeer: Dropped " + std::to_string(leaving) + " messages that 127.0.0.1:";
    const size_t first = log.text().find(line);
    EXPECT_NE(first, std::string::npos) << log.text();
    // The bound passed is the place's, not that of the connections that ended.
    EXPECT_NE(log.text().find(" sent before it left: more than 16 MB of messages were waiting to be handled\n", first),
              std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("NetworkPeer: Dropped", first + line.size()), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("Closed the connection"), std::string::npos) << log.text();
}

// The script closes a client's connection in the callback of its first message while the rest
// wait: nothing more of that client reaches the script, while another's messages all do.
TEST_F(ASNetworkPeerConcurrency, NothingAClosedConnectionSentIsHandedOn)
{
    ASSERT_TRUE(startServer());
    RawClient closed;
    RawClient other;
    ASSERT_TRUE(connectRaw(closed)) << seen();
    ASSERT_TRUE(connectRaw(other)) << seen();
    sendBlobs(closed.peer, 1000000, 100, 10);
    // The closed client's messages wait at the host once a third client is in, and no frame has
    // run since.
    closed.pump();
    RawClient fence;
    ASSERT_TRUE(connectFence(fence));
    sendBlobs(other.peer, 2000000, 100, 10);
    EXPECT_EQ(evaluate("closeSender = 1; return \"\";"), "");
    const std::string done = "0 1 100 0 0";
    EXPECT_EQ(framesUntil("blobs()", done,
                          [&] {
                              closed.pump();
                              other.pump();
                          }),
              done);
}

/// A script host whose task queue refuses the first task by throwing; tasks run when the test
/// says, and connection states are collected.
class ThrowingHost final : public NetScriptHost
{
public:
    bool post(const std::function<void()>& task) override
    {
        std::lock_guard lock(mutex_);
        if (posts_++ == 0)
            throw std::runtime_error("no room for the task");
        tasks_.push_back(task);
        return true;
    }
    SharedPtr<Delegate> makeDelegate(asIScriptFunction*) override
    {
        return test::CallbackDelegate::make("states", [this](Argument* arguments, uint32_t) {
            states.push_back(arguments[0].uIntVal);
            return true;
        });
    }
    bool callByteMethod(asIScriptObject*, asIScriptFunction*, uint8_t&) override { return false; }
    bool getValueKind(int, NetValueKind&) const override { return false; }
    uint64_t getFrame() const override { return frame_; }

    void runTasks()
    {
        ++frame_;
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(tasks_);
        }
        for (const auto& task : now)
            task();
    }

    std::vector<uint32_t> states;

private:
    std::mutex mutex_;
    int posts_ = 0;
    uint64_t frame_ = 0;
    std::vector<std::function<void()>> tasks_;
};

TEST(ASNetworkPeerLoopConcurrency, AnErrorInTheReceiveLoopIsLoggedAndTheLoopGoesOn)
{
    SharedPtr<ThrowingHost> link(new ThrowingHost);
    SharedPtr<ASNetworkPeer> peer(new ASNetworkPeer(SharedPtr<NetScriptHost>(link)));
    LogCapture log;
    ASSERT_TRUE(peer->host(0, 4, nullptr, ""));

    NetPeer client;
    String error;
    ASSERT_TRUE(client.connect("127.0.0.1", peer->getPort(), "", 12, 500, error));
    bool accepted = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepted && std::chrono::steady_clock::now() < end) {
        NetPacket packet;
        while (client.receive(packet))
            accepted |= packet.data[0] == NET_CONNECTION_REQUEST_ACCEPTED;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(accepted);
    // The task for the report of the new connection was the one that failed: the report waits
    // for the next, and the goodbye comes after it.
    client.shutDown(500);
    while (link->states.size() < 2 && std::chrono::steady_clock::now() < end) {
        link->runTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(link->states, (std::vector<uint32_t>{CS_NEWCONNECTION, CS_CLIENTLOST}));
    peer.reset();
    EXPECT_NE(log.text().find("ERROR - NetworkPeer: Error in the receive loop: no room for the task"),
              std::string::npos)
        << log.text();
}

} // namespace
} // namespace qalder
