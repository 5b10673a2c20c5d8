#include "network/transport/NetPeer.h"

#include "tests/support/HalfOpenRequests.h"

#include <benchmark/benchmark.h>

#include <cstdint>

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
