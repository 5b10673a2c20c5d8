#include "app/Control.h"
#include "core/SharedPtr.h"
#include "core/Timer.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace qalder;

// The Control's timer list under many timers: making and dropping them (as a script that
// spawns one per bullet does), and a frame in which every timer is due once. Goals: O(N log N)
// for N timers made and dropped, and milliseconds for a frame of 10,000 due timers.

static void createAndReleaseTimers(benchmark::State& state)
{
    SharedPtr<Control> control(new Control());
    std::vector<SharedPtr<Timer>> timers;
    timers.reserve(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (int64_t i = 0; i < state.range(0); ++i)
            timers.emplace_back(control->createTimer(16.0f, true));
        timers.clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(createAndReleaseTimers)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

static void frameOfDueTimers(benchmark::State& state)
{
    SharedPtr<Control> control(new Control());
    std::vector<SharedPtr<Timer>> timers;
    for (int64_t i = 0; i < state.range(0); ++i) {
        timers.emplace_back(control->createTimer(1.0f, true));
        timers.back()->start();
    }
    for (auto _ : state)
        control->updateTimers(1.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(frameOfDueTimers)->Arg(10000)->Unit(benchmark::kMillisecond);

static void tinyPeriodTimer(benchmark::State& state)
{
    Timer timer(5e-7f, true);
    timer.start();
    for (auto _ : state)
        timer.update(16.0f);
}
BENCHMARK(tinyPeriodTimer)->Unit(benchmark::kMillisecond);
