#include "network/transport/NetPeer.h"

#include "tests/support/DatagramFlood.h"
#include "tests/support/HalfOpenRequests.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace qalder;

// A hosting peer's receive pump: idle, as the receive thread runs it every 10 ms whatever
// happens (goal: a small part of a core with every place the host keeps), and under forged
// connect requests from many addresses, each of which the host weighs and most of which take a
// place from another (goal: tens of thousands a second on one core).

static void idleHostPump(benchmark::State& state)
{
    NetPeer host;
    String error;
    if (!host.startHost(0, static_cast<uint32_t>(state.range(0)), "", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    NetPacket packet;
    for (auto _ : state)
        benchmark::DoNotOptimize(host.receive(packet));
}
BENCHMARK(idleHostPump)->Arg(4)->Arg(64)->Unit(benchmark::kMicrosecond);

static void forgedConnectRequests(benchmark::State& state)
{
    NetPeer host;
    String error;
    if (!host.startHost(0, 4, "", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto addresses = static_cast<uint32_t>(state.range(0));
    test::ForgedConnects sender(host.getPort());
    uint32_t next = 0;
    NetPacket packet;
    // A batch the host reads in one pump.
    constexpr int Batch = 128;
    const auto sendBatch = [&] {
        for (int i = 0; i < Batch; ++i, next = (next + 1) % addresses)
            sender.send(test::loopbackSource(next));
    };
    // Every place taken first, so that each request then weighs which one gives way.
    for (int i = 0; i < 8192 / Batch; ++i) {
        sendBatch();
        host.receive(packet);
        sender.drain();
    }
    for (auto _ : state) {
        sendBatch();
        benchmark::DoNotOptimize(host.receive(packet));
        state.PauseTiming();
        sender.drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(forgedConnectRequests)->Arg(400)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Round trips of a probe stream beside forged connect requests (goal: within twice those beside
// the same flood from an ordinary port). A host echoes what one client sends, 100 reliable probes
// a second for five seconds; beside it, connect requests from range(0) loopback addresses at
// range(1) a second, from UDP port 0 when range(2) is 1 (the system refuses to answer them; sent
// through a raw socket, which needs CAP_NET_RAW) or from the flood's own port. Both peers are
// pumped on one thread every millisecond, as a game's receive threads pump them. Counted: the
// probes echoed, and their mean and longest round trip in milliseconds.
static void echoBesideConnectFlood(benchmark::State& state)
{
    const auto addresses = static_cast<uint32_t>(state.range(0));
    const auto perSecond = static_cast<uint32_t>(state.range(1));
    const auto source = state.range(2) == 1 ? test::DatagramFlood::SourcePort::Zero
                                            : test::DatagramFlood::SourcePort::Own;
    if (source == test::DatagramFlood::SourcePort::Zero) {
        const int raw = test::portZeroSocket();
        if (raw < 0) {
            state.SkipWithError("no raw socket to send from port 0");
            return;
        }
        ::close(raw);
    }
    constexpr uint32_t Probes = 500;
    constexpr uint32_t ProbesPerSecond = 100;
    for (auto _ : state) {
        NetPeer host;
        NetPeer client;
        String error;
        if (!host.startHost(0, 4, "", error) || !client.connect("127.0.0.1", host.getPort(), "", 12, 500, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        NetPacket packet;
        const auto pumpHost = [&] {
            while (host.receive(packet))
                if (packet.data[0] >= NET_FIRST_USER_ID)
                    host.send(packet.data.data(), packet.data.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                              packet.guid, false);
        };
        bool connected = false;
        while (!connected) {
            pumpHost();
            while (client.receive(packet))
                connected = connected || packet.data[0] == NET_CONNECTION_REQUEST_ACCEPTED;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<uint32_t> from;
        for (uint32_t i = 0; i < addresses; ++i)
            from.push_back(test::loopbackSource(i));
        test::DatagramFlood flood(
            host.getPort(), from, [](uint64_t n) { return test::connectRequest(static_cast<uint32_t>(n + 1)); },
            perSecond, source);
        std::vector<std::chrono::steady_clock::time_point> sentAt;
        std::vector<double> roundTrips;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(Probes * 1000 / ProbesPerSecond + 5000);
        while (roundTrips.size() < Probes && std::chrono::steady_clock::now() < end) {
            for (uint64_t due = std::min<uint64_t>(Probes, test::sendsDue(start, ProbesPerSecond));
                 sentAt.size() < due;) {
                const auto number = static_cast<uint32_t>(sentAt.size());
                const uint8_t probe[] = {NET_FIRST_USER_ID, static_cast<uint8_t>(number >> 8),
                                         static_cast<uint8_t>(number)};
                sentAt.push_back(std::chrono::steady_clock::now());
                client.send(probe, sizeof(probe), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, host.getGuid(), false);
            }
            pumpHost();
            while (client.receive(packet))
                if (packet.data[0] == NET_FIRST_USER_ID && packet.data.size() == 3) {
                    const uint32_t number = static_cast<uint32_t>(packet.data[1] << 8 | packet.data[2]);
                    if (number < sentAt.size())
                        roundTrips.push_back(
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sentAt[number])
                                .count());
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.counters["echoed"] = static_cast<double>(roundTrips.size());
        state.counters["meanMs"] = roundTrips.empty() ? 0.0
                                                      : std::accumulate(roundTrips.begin(), roundTrips.end(), 0.0) /
                                                            static_cast<double>(roundTrips.size());
        state.counters["maxMs"] = roundTrips.empty() ? 0.0 : *std::max_element(roundTrips.begin(), roundTrips.end());
        state.counters["flooded"] = static_cast<double>(flood.sent());
        client.shutDown(100);
        host.shutDown(100);
    }
}
BENCHMARK(echoBesideConnectFlood)
    ->ArgNames({"addresses", "perSecond", "port0"})
    ->Args({64, 200, 0})
    ->Args({64, 200, 1})
    ->Args({64, 2000, 0})
    ->Args({64, 2000, 1})
    ->Args({1, 1000, 0})
    ->Args({1, 1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
