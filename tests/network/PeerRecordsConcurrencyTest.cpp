#include "network/ASNetworkPeer.h"

#include "network/transport/NetPeer.h"
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace qalder {
namespace {

// A host that gives each new connection a Player as its user reference; `freed` counts the
// Players let go.
const char* const RecordsScript = R"(
int freed = 0;
class Player : iRefObj { ~Player() { freed++; } }
NetworkPeer@ server;
String seen;
PeerID@ last;
void onServer(qConnectionState s, PeerID@ p, qInt receipt) {
    seen += "S" + int(s) + " ";
    if (s == CS_NEWCONNECTION) {
        if (p.userRef !is null) seen += "old ";
        @p.userRef = Player();
        @last = p;
    }
}
bool start() { @server = NetworkPeer(); return server.host(0, 4, onServer); }
void kick() { server.closeConnection(last); @last = null; }
void forgetLast() { @last = null; }
void stop() { if (server !is null) server.shutDown(); @server = null; @last = null; }
String@ result() { return seen + "freed " + freed; }
)";

class PeerRecordsConcurrency : public test::ScriptFixture
{
protected:
    void SetUp() override { ASSERT_GE(build(RecordsScript), 0); }
    void TearDown() override { run("void stop()"); }

    void run(const char* declaration)
    {
        ASSERT_TRUE(host->executeScriptFunction(module_->GetFunctionByDecl(declaration), nullptr, nullptr, 0))
            << exceptionText();
    }
    uint16_t port()
    {
        auto* peer = *static_cast<ASNetworkPeer**>(
            module_->GetAddressOfGlobalVar(module_->GetGlobalVarIndexByName("server")));
        return peer ? peer->getPort() : 0;
    }
    std::string seen() { return call("String@ result()"); }
    /// Runs the host's frames (and pumps the client) until `seen` ends with the text; false
    /// after ten seconds, a bound that only keeps a broken connection from hanging the test.
    bool waitFor(const std::string& text, NetPeer* client = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            host->update();
            NetPacket packet;
            while (client != nullptr && client->receive(packet)) {
            }
            const std::string now = seen();
            if (now.size() >= text.size() && now.compare(now.size() - text.size(), text.size(), text) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(PeerRecordsConcurrency, ASystemsRecordGoesWithItsConnection)
{
    run("bool start()");
    ASSERT_NE(port(), 0);
    String error;
    // One system (its identity stays while its peer lives) connects and leaves again and again;
    // each connection gets a record of its own, freed with the connection.
    NetPeer client;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(client.connect("127.0.0.1", port(), "", 12, 500, error)) << error.c_str();
        ASSERT_TRUE(waitFor("S4 freed " + std::to_string(i - 1), &client)) << seen();
        run("void forgetLast()");
        client.shutDown(500);
        ASSERT_TRUE(waitFor("S8 freed " + std::to_string(i))) << seen();
    }
    // A connection the host closes itself goes the same way.
    ASSERT_TRUE(client.connect("127.0.0.1", port(), "", 12, 500, error)) << error.c_str();
    ASSERT_TRUE(waitFor("S4 freed 3", &client)) << seen();
    run("void kick()");
    EXPECT_TRUE(waitFor("freed 4", &client)) << seen();
    EXPECT_EQ(seen().find("old"), std::string::npos) << seen();
}

} // namespace
} // namespace qalder
