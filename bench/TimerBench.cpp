#include "app/Control.h"
#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "core/Timer.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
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

// As a game runs them: a script makes the looping timers, each subscribed to a script handler,
// and one frame fires every one of them once. Goal: at most 1 s at 20,000 timers, and linear
// (10,000 and 100,000 side by side).
static void scriptTimersThroughOneFrame(benchmark::State& state)
{
    SharedPtr<ASEngine> host(new ASEngine(&registerScriptApi));
    asIScriptModule* module = host->getScriptEngine()->GetModule("bench", asGM_ALWAYS_CREATE);
    module->AddScriptSection("bench", "int fired = 0;\n"
                                      "Timer@[] timers;\n"
                                      "void tick() { fired++; }\n"
                                      "void setup(Control@ control, int count) {\n"
                                      "  for (int i = 0; i < count; i++) {\n"
                                      "    Timer@ t = control.createTimer(16.0, true);\n"
                                      "    t.elapsed += tick;\n"
                                      "    t.start();\n"
                                      "    timers.add(t);\n"
                                      "  }\n"
                                      "}\n");
    if (module->Build() < 0) {
        state.SkipWithError("the script did not build");
        return;
    }
    SharedPtr<Control> control(new Control());
    Argument arguments[] = {Argument(static_cast<qRefBase*>(control.get())), Argument(int32_t(state.range(0)))};
    if (!host->executeScriptFunction(module->GetFunctionByDecl("void setup(Control@, int)"), nullptr, arguments, 2)) {
        state.SkipWithError("setup failed");
        return;
    }
    auto* fired = static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("fired")));
    for (auto _ : state)
        control->updateTimers(16.0f);
    if (*fired != state.iterations() * state.range(0))
        state.SkipWithError("not every timer fired once per frame");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    module->Discard();
}
BENCHMARK(scriptTimersThroughOneFrame)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Repetitions(3)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
