#include "core/SharedPtr.h"
#include "network/ASNetworkPeer.h"
#include "network/transport/NetPeer.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace qalder;

// The script thread's handling of received messages: small numbered messages from one or more
// clients on loopback, waiting for a script host's frames, each handled by a script callback.
// Only the frames are timed; waiting for the messages to come in is not.

namespace {

const char* const Script = R"(
class Seq : iNetMessage { qInt n; qUByte getType() { return 7; } }
NetworkPeer@ server;
int got = 0;
void onState(qConnectionState s, PeerID@ p, qInt receipt) {}
void onSeq(iNetMessage@ m, PeerID@ p) { ++got; }
bool start() {
    @server = NetworkPeer();
    server.registerMessageClass(Seq(), onSeq);
    return server.host(0, 8, onState);
}
void stop() { server.shutDown(); @server = null; }
)";

constexpr int MessagesPerClient = 2000;

struct Fixture
{
    explicit Fixture(int clientCount) : host(new ASEngine(&registerScriptApi))
    {
        module = host->getScriptEngine()->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", Script);
        module->Build();
        call("bool start()");
        got = static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("got")));
        auto* peer = *static_cast<ASNetworkPeer**>(
            module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("server")));
        String error;
        for (int i = 0; i < clientCount; ++i) {
            clients.push_back(std::make_unique<NetPeer>());
            clients.back()->connect("127.0.0.1", peer->getPort(), "", 12, 500, error);
        }
        // Until every client is accepted.
        for (int accepted = 0; accepted < clientCount;) {
            for (auto& client : clients) {
                NetPacket packet;
                while (client->receive(packet))
                    accepted += packet.data[0] == NET_CONNECTION_REQUEST_ACCEPTED;
            }
            host->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~Fixture() { call("void stop()"); }

    void call(const char* declaration)
    {
        host->executeScriptFunction(module->GetFunctionByDecl(declaration), nullptr, nullptr, 0);
    }
    void pump()
    {
        NetPacket packet;
        for (auto& client : clients)
            while (client->receive(packet)) {
            }
    }

    SharedPtr<ASEngine> host;
    asIScriptModule* module = nullptr;
    int* got = nullptr;
    std::vector<std::unique_ptr<NetPeer>> clients;
};

std::vector<uint8_t> seqMessage(int32_t n)
{
    const uint32_t value = static_cast<uint32_t>(n);
    return {static_cast<uint8_t>(NET_FIRST_USER_ID + 7), static_cast<uint8_t>(value >> 24),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

void BM_HandleWaitingMessages(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    Fixture fixture(clientCount);
    const int total = clientCount * MessagesPerClient;
    for (auto _ : state) {
        state.PauseTiming();
        *fixture.got = 0;
        for (int i = 0; i < MessagesPerClient; ++i) {
            const std::vector<uint8_t> message = seqMessage(i);
            for (auto& client : fixture.clients)
                client->send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                             UnassignedNetGuid, true);
        }
        while (*fixture.got < total) {
            fixture.pump();
            // The receive thread takes in what came every ten milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            state.ResumeTiming();
            fixture.host->update();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

} // namespace

BENCHMARK(BM_HandleWaitingMessages)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
