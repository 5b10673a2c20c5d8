#include "core/SharedPtr.h"
#include "network/ASMessage.h"
#include "network/ASNetworkPeer.h"
#include "network/transport/NetPeer.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"
#include "tests/support/HostingGame.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeMessage.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qalder;

// The script thread's handling of received messages: small numbered messages from one or more
// clients on loopback, waiting for a script host's frames, each handled by a script callback.
// Only the frames are timed; waiting for the messages to come in is not. Then many clients
// sending at once beside an honest one that streams numbered messages on a schedule.

namespace {

const char* const Script = R"(
class Seq : iNetMessage { qInt n; qUByte getType() { return 7; } }
class Honest : iNetMessage { qInt n; qUByte getType() { return 8; } }
class Tree : iNetMessage { Tree@ a; Tree@ b; qUByte getType() { return 6; } }
NetworkPeer@ server;
int got = 0;
int honestGot = 0;
int honestOutOfOrder = 0;
int lost = 0;
void onState(qConnectionState s, PeerID@ p, qInt receipt) { if (s == CS_CLIENTLOST) ++lost; }
void onSeq(iNetMessage@ m, PeerID@ p) { ++got; }
void onTree(iNetMessage@ m, PeerID@ p) { ++got; }
void onHonest(iNetMessage@ m, PeerID@ p) {
    if (cast<Honest>(m).n != honestGot) ++honestOutOfOrder;
    honestGot = cast<Honest>(m).n + 1;
    ++got;
}
bool start() {
    @server = NetworkPeer();
    server.registerMessageClass(Seq(), onSeq);
    server.registerMessageClass(Honest(), onHonest);
    server.registerMessageClass(Tree(), onTree);
    return server.host(0, 40, onState);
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
        got = global("got");
        auto* peer = *static_cast<ASNetworkPeer**>(
            module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("server")));
        // A few at a time: a host lets one address have only a few handshakes at once.
        String error;
        for (int accepted = 0; accepted < clientCount;) {
            const int group = std::min(clientCount - accepted, 4);
            for (int i = 0; i < group; ++i) {
                clients.push_back(std::make_unique<NetPeer>());
                clients.back()->connect("127.0.0.1", peer->getPort(), "", 12, 500, error);
            }
            // Until the group is accepted.
            for (int inGroup = 0; inGroup < group;) {
                for (auto& client : clients) {
                    NetPacket packet;
                    while (client->receive(packet))
                        inGroup += packet.data[0] == NET_CONNECTION_REQUEST_ACCEPTED;
                }
                host->update();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            accepted += group;
        }
    }
    ~Fixture() { call("void stop()"); }

    int* global(const char* name)
    {
        return static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }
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

std::vector<uint8_t> seqMessage(int32_t n, uint8_t type = 7)
{
    const uint32_t value = static_cast<uint32_t>(n);
    return {static_cast<uint8_t>(NET_FIRST_USER_ID + type), static_cast<uint8_t>(value >> 24),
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

namespace {

constexpr int HonestPerSecond = 5000;
constexpr int HonestSeconds = 8;
// Heavy senders queue their trees at once.
constexpr int TreesPerSender = 1000;

// range(0) clients send beside the honest one: small numbered messages at range(2) a second in
// all (range(1) 0), or (1) trees of 4,095 objects, TreesPerSender each queued at once. The
// host's frames run one after another until the honest stream is through. Counted: messages
// handled a second, the longest frame, how far the honest stream fell behind its schedule at
// most, and whether it was lost (its connection ended) or fell short (not through in time).
void BM_StreamBesideManySenders(benchmark::State& state)
{
    const int senders = static_cast<int>(state.range(0));
    const bool heavy = state.range(1) != 0;
    const int64_t crowdPerSecond = state.range(2);
    const std::vector<uint8_t> tree = test::treeMessage(Network::ASMessage::idOfType(6), 12);
    for (auto _ : state) {
        Fixture fixture(senders + 1);
        NetPeer& honest = *fixture.clients.back();
        int* honestGot = fixture.global("honestGot");
        *fixture.got = 0;
        if (heavy)
            for (int i = 0; i < senders; ++i)
                for (int t = 0; t < TreesPerSender; ++t)
                    fixture.clients[i]->send(tree.data(), tree.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                             UnassignedNetGuid, true);
        const int total = HonestPerSecond * HonestSeconds;
        const auto start = std::chrono::steady_clock::now();
        const auto dueAt = [&](int n) { return start + std::chrono::microseconds(1000000LL * n / HonestPerSecond); };
        std::atomic<bool> stop{false};
        std::atomic<bool> honestLost{false};
        // The clients' side: the honest stream on its schedule, the crowd at its rate, every
        // connection serviced.
        std::thread clients([&] {
            int honestSent = 0;
            int64_t crowdSent = 0;
            NetPacket packet;
            while (!stop.load()) {
                const auto now = std::chrono::steady_clock::now();
                for (; honestSent < total && dueAt(honestSent) <= now; ++honestSent) {
                    const std::vector<uint8_t> message = seqMessage(honestSent, 8);
                    honest.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                UnassignedNetGuid, true);
                }
                const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
                for (const int64_t due = heavy ? 0 : elapsed * crowdPerSecond / 1000000; crowdSent < due; ++crowdSent) {
                    const std::vector<uint8_t> message = seqMessage(static_cast<int32_t>(crowdSent));
                    fixture.clients[crowdSent % senders]->send(message.data(), message.size(), NET_MEDIUM_PRIORITY,
                                                               NET_RELIABLE_ORDERED, 0, UnassignedNetGuid, true);
                }
                for (auto& client : fixture.clients)
                    while (client->receive(packet))
                        if (client.get() == &honest &&
                            (packet.data[0] == NET_DISCONNECTION_NOTIFICATION || packet.data[0] == NET_CONNECTION_LOST))
                            honestLost = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        double longestFrame = 0;
        double mostBehind = 0;
        while (*honestGot < total && !honestLost.load() &&
               std::chrono::steady_clock::now() < dueAt(total) + std::chrono::seconds(30)) {
            const auto before = std::chrono::steady_clock::now();
            fixture.host->update();
            const auto after = std::chrono::steady_clock::now();
            longestFrame = std::max(longestFrame, std::chrono::duration<double, std::milli>(after - before).count());
            // The next honest message was due then: how long it has waited.
            if (dueAt(*honestGot) < after)
                mostBehind = std::max(mostBehind,
                                      std::chrono::duration<double, std::milli>(after - dueAt(*honestGot)).count());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        clients.join();
        state.SetIterationTime(seconds);
        state.counters["handled_per_s"] = *fixture.got / seconds;
        state.counters["longest_frame_ms"] = longestFrame;
        state.counters["honest_behind_ms"] = mostBehind;
        state.counters["honest_handled"] = *honestGot;
        state.counters["honest_out_of_order"] = *fixture.global("honestOutOfOrder");
        state.counters["honest_lost"] = honestLost.load() ? 1 : 0;
        state.counters["honest_short"] = *honestGot < total ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_StreamBesideManySenders)
    ->Args({32, 0, 20000})
    ->Args({32, 0, 100000})
    ->Args({32, 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

namespace {

constexpr int IdentityCycles = 20;
// Trees of 4,095 objects (about a kilobyte each): what one client queues before it leaves,
// just under what a connection may have waiting.
constexpr int TreesPerCycle = 15000;

/// The resident memory of the process, in MB.
double residentMB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// A Qalder game hosting four places, whose frames build what arrives (two trees a frame),
// while one client after another, each with an identity of its own, queues TreesPerCycle trees
// and leaves once the host has them all. Counted: the host's resident memory after the first
// cycle, after the last and at most, and how much it grew over the last half of the cycles.
void BM_IdentityCyclesOfQueuedBacklogs(benchmark::State& state)
{
    const std::vector<uint8_t> tree = test::treeMessage(Network::ASMessage::idOfType(1), 12);
    for (auto _ : state) {
        test::TempDir dir("qalder-identity-cycles");
        const auto write = [&](uint16_t port) {
            test::writeGame(dir.path(),
                            "class Tree : iNetMessage { Tree@ a; Tree@ b; qUByte getType() { return 1; } }\n"
                            "NetworkPeer@ peer;\n"
                            "void onState(qConnectionState s, PeerID@ id, qInt receipt) {}\n"
                            "void onTree(iNetMessage@ m, PeerID@ p) {}\n"
                            "void main(Control@ c) {\n"
                            "    @peer = NetworkPeer(); peer.registerMessageClass(Tree(), onTree);\n"
                            "    if (peer.host(" +
                                std::to_string(port) +
                                ", 4, onState)) echo(\"host: hosting\"); else c.quit();\n"
                                "}\n");
        };
        const test::HostingGame game = test::startHostingGame(write, dir.path(), "host: hosting");
        if (!game.process) {
            state.SkipWithError("the host game did not start");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> resident;
        for (int cycle = 0; cycle < IdentityCycles; ++cycle) {
            NetPeer client;
            String error;
            client.connect("127.0.0.1", game.port, "", 12, 500, error);
            for (bool accepted = false; !accepted;) {
                NetPacket packet;
                while (client.receive(packet))
                    accepted |= packet.data[0] == NET_CONNECTION_REQUEST_ACCEPTED;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int i = 0; i < TreesPerCycle; ++i)
                client.send(tree.data(), tree.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, UnassignedNetGuid,
                            true);
            // It leaves once the host has taken all it sent.
            client.shutDown(120000);
            resident.push_back(residentMB(game.process->pid()));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["rss_first_MB"] = resident.front();
        state.counters["rss_last_MB"] = resident.back();
        state.counters["rss_most_MB"] = *std::max_element(resident.begin(), resident.end());
        state.counters["rss_growth_last_half_MB"] = resident.back() - resident[IdentityCycles / 2 - 1];
    }
}

} // namespace

BENCHMARK(BM_IdentityCyclesOfQueuedBacklogs)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

namespace {

constexpr int FlatOutPeers = 32;
constexpr int FlatOutMessagesPerPeer = 400000;
constexpr int FlatOutStreamPerSecond = 5000;
constexpr int FlatOutStreamSeconds = 55;
// The stream joins once the crowd is at full flow.
constexpr auto FlatOutStreamDelay = std::chrono::seconds(2);
// Peers serviced by one thread of the load.
constexpr int FlatOutPeersPerThread = 8;

// What each peer keeps queued beyond its share of what the host has handled: seconds of the
// host's work, so that the peers always have more to send. Without a bound the load would spend
// its time on ENet's walk of each connection's queue at every send, and, slowed down, drop the
// host's acknowledgements and time out on its own.
constexpr int64_t FlatOutQueueAhead = 20000;

/// A game hosting 36 places whose frames handle what comes; once a second it says how many
/// messages it has handled, how far the stream fell behind its schedule at most and how many
/// connections it lost.
std::string flatOutHost(uint16_t port)
{
    return "class Seq : iNetMessage { qInt n; qUByte getType() { return 7; } }\n"
           "class Chat : iNetMessage { qInt n; qUByte getType() { return 8; } }\n"
           "NetworkPeer@ peer;\n"
           "double now = 0; double nextLine = 1000; double streamStart = -1; double behind = 0;\n"
           "int handled = 0; int streamed = 0; int lost = 0;\n"
           "void onState(qConnectionState s, PeerID@ id, qInt receipt) { if (s == CS_CLIENTLOST) ++lost; }\n"
           "void onSeq(iNetMessage@ m, PeerID@ p) { ++handled; }\n"
           "void onChat(iNetMessage@ m, PeerID@ p) {\n"
           "    ++handled; streamed = cast<Chat>(m).n + 1;\n"
           "    double due = cast<Chat>(m).n * 1000.0 / " +
           std::to_string(FlatOutStreamPerSecond) +
           ";\n"
           "    if (streamStart < 0) streamStart = now - due;\n"
           "    if (now - streamStart - due > behind) behind = now - streamStart - due;\n"
           "}\n"
           "void onStep(float dt) {\n"
           "    now += dt;\n"
           "    if (now < nextLine) return;\n"
           "    nextLine += 1000;\n"
           "    echo(\"host: handled \" + handled + \" streamed \" + streamed + \" behind \" + int(behind) + \" lost \" + "
           "lost);\n"
           "}\n"
           "void main(Control@ c) {\n"
           "    @peer = NetworkPeer(); c.stepped += onStep;\n"
           "    peer.registerMessageClass(Seq(), onSeq); peer.registerMessageClass(Chat(), onChat);\n"
           "    if (peer.host(" +
           std::to_string(port) +
           ", 36, onState)) echo(\"host: hosting\");\n"
           "    else c.quit();\n"
           "}\n";
}

bool endsConnection(const NetPacket& packet)
{
    return packet.data[0] == NET_CONNECTION_LOST || packet.data[0] == NET_DISCONNECTION_NOTIFICATION;
}

/// The host's counts in its last line: handled, streamed, behind (ms), lost.
std::vector<int64_t> lastHostLine(const std::string& log)
{
    const size_t at = log.rfind("host: handled ");
    std::vector<int64_t> values;
    if (at == std::string::npos)
        return values;
    std::istringstream line(log.substr(at, log.find('\n', at) - at));
    std::string word;
    for (int64_t value = 0; line >> word;)
        if (std::istringstream(word) >> value)
            values.push_back(value);
    return values;
}

// A game hosting 36 places; FlatOutPeers clients each send FlatOutMessagesPerPeer messages of a
// few bytes, reliable, keeping FlatOutQueueAhead queued beyond their share of what the host has
// handled, so that they send as fast as their connection takes them; two seconds later another
// client streams numbered messages at FlatOutStreamPerSecond for FlatOutStreamSeconds. Counted:
// messages the host handled a second, how many of the peers were disconnected at their end, how
// far the stream fell behind its schedule at most, and whether every message was handled. The
// host's line of each second goes to standard error. Run it on a few cores alone
// (taskset -c 0-3): the host and the load share them.
void BM_FlatOutPeersBesideStream(benchmark::State& state)
{
    for (auto _ : state) {
        test::TempDir dir("qalder-flat-out");
        const test::HostingGame game = test::startHostingGame(
            [&](uint16_t port) { test::writeGame(dir.path(), flatOutHost(port)); }, dir.path(), "host: hosting");
        if (!game.process) {
            state.SkipWithError("the host game did not start");
            return;
        }
        std::vector<std::unique_ptr<NetPeer>> peers;
        String error;
        // A few at a time: a host lets one address have only a few handshakes at once.
        for (int accepted = 0; accepted < FlatOutPeers + 1;) {
            const int group = std::min(FlatOutPeers + 1 - accepted, 4);
            for (int i = 0; i < group; ++i) {
                peers.push_back(std::make_unique<NetPeer>());
                peers.back()->connect("127.0.0.1", game.port, "", 12, 500, error);
            }
            for (int inGroup = 0; inGroup < group;) {
                for (auto& peer : peers) {
                    NetPacket packet;
                    while (peer->receive(packet))
                        inGroup += packet.data[0] == NET_CONNECTION_REQUEST_ACCEPTED;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            accepted += group;
        }
        std::atomic<bool> stop{false};
        std::atomic<int> disconnected{0};
        std::atomic<bool> streamLost{false};
        std::atomic<int64_t> hostHandled{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> load;
        for (int first = 0; first < FlatOutPeers; first += FlatOutPeersPerThread)
            load.emplace_back([&, first] {
                std::vector<int64_t> sent(FlatOutPeersPerThread, 0);
                std::vector<bool> gone(FlatOutPeersPerThread, false);
                NetPacket packet;
                while (!stop.load()) {
                    for (int i = 0; i < FlatOutPeersPerThread; ++i) {
                        NetPeer& peer = *peers[first + i];
                        const int64_t due = std::min<int64_t>(FlatOutMessagesPerPeer,
                                                              hostHandled.load() / FlatOutPeers + FlatOutQueueAhead);
                        for (; sent[i] < due; ++sent[i]) {
                            const std::vector<uint8_t> message = seqMessage(static_cast<int32_t>(sent[i]));
                            peer.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                      UnassignedNetGuid, true);
                        }
                        while (peer.receive(packet))
                            if (endsConnection(packet) && !gone[i]) {
                                gone[i] = true;
                                ++disconnected;
                            }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        load.emplace_back([&] {
            NetPeer& stream = *peers.back();
            std::this_thread::sleep_until(start + FlatOutStreamDelay);
            const auto streamStart = std::chrono::steady_clock::now();
            const int total = FlatOutStreamPerSecond * FlatOutStreamSeconds;
            NetPacket packet;
            for (int sent = 0; !stop.load();) {
                const auto now = std::chrono::steady_clock::now();
                for (; sent < total &&
                       streamStart + std::chrono::microseconds(1000000LL * sent / FlatOutStreamPerSecond) <= now;
                     ++sent) {
                    const std::vector<uint8_t> message = seqMessage(sent, 8);
                    stream.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                UnassignedNetGuid, true);
                }
                while (stream.receive(packet))
                    streamLost = streamLost || endsConnection(packet);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int64_t everything = int64_t{FlatOutPeers} * FlatOutMessagesPerPeer +
                                   int64_t{FlatOutStreamPerSecond} * FlatOutStreamSeconds;
        const auto end = start + FlatOutStreamDelay + std::chrono::seconds(FlatOutStreamSeconds + 30);
        std::vector<int64_t> counts;
        size_t printed = 0;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const std::string log = game.process->log();
            for (size_t at = log.find("host: handled ", printed); at != std::string::npos;
                 at = log.find("host: handled ", printed)) {
                const size_t lineEnd = log.find('\n', at);
                if (lineEnd == std::string::npos)
                    break;
                std::cerr << log.substr(at, lineEnd - at) << " disconnected " << disconnected.load() << '\n';
                printed = lineEnd;
            }
            counts = lastHostLine(log);
            if (!counts.empty())
                hostHandled = counts[0];
            if (counts.size() == 4 && counts[0] >= everything)
                break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        for (std::thread& thread : load)
            thread.join();
        // What the host said of its connections.
        std::istringstream log(game.process->log());
        for (std::string line; std::getline(log, line);)
            if (line.find("Net") != std::string::npos)
                std::cerr << line << '\n';
        counts.resize(4, 0);
        state.SetIterationTime(seconds);
        state.counters["handled_per_s"] = static_cast<double>(counts[0]) / seconds;
        state.counters["handled_all"] = counts[0] >= everything ? 1 : 0;
        state.counters["peers_disconnected"] = disconnected.load();
        state.counters["host_lost"] = static_cast<double>(counts[3]);
        state.counters["stream_behind_ms"] = static_cast<double>(counts[2]);
        state.counters["stream_lost"] = streamLost.load() ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_FlatOutPeersBesideStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
