#include "app/Control.h"
#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "core/Timer.h"
#include "scene/Entity.h"
#include "scene/Link.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/Scene.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace qalder;

// Work at the scale of a script game, at 10,000 and 100,000 side by side so that the growth
// shows: the aim is at most a second at 100,000 and ten times the 10,000 figure.
//
// addObjects / removeObjects: objects without a model (no volume) added to, or removed from, a
// scene of a flat partition (0) or of an octree (1). linkChildren: children linked to one
// parent as LM_CHILD, each add notifying the parent. tailFirstChain: a chain linked from its
// tail up, every add moving the chain below it; headFirstChain: the same chain linked from its
// head down, every add moving only the new link. Both read the tail's position last, so work
// left for later is counted; the aim is tail-first within twice head-first at 100,000.
// scriptTimersThroughOneFrame: looping timers made by a script, each subscribed to a script
// handler, all due once in one frame.

namespace {

constexpr int64_t smallCount = 10000;
constexpr int64_t largeCount = 100000;

std::vector<SharedPtr<Object>> makeObjects(int64_t count)
{
    std::vector<SharedPtr<Object>> objects;
    objects.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        objects.emplace_back(new Object());
    return objects;
}

SharedPtr<Scene> makeScene(bool octree)
{
    return SharedPtr<Scene>(new Scene(octree ? new OctreePartition() : new Partition()));
}

void addObjects(benchmark::State& state)
{
    const std::vector<SharedPtr<Object>> objects = makeObjects(state.range(0));
    for (auto _ : state) {
        SharedPtr<Scene> scene = makeScene(state.range(1) != 0);
        for (const SharedPtr<Object>& object : objects)
            scene->add(object.get());
        state.PauseTiming();
        scene->clear();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void removeObjects(benchmark::State& state)
{
    const std::vector<SharedPtr<Object>> objects = makeObjects(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SharedPtr<Scene> scene = makeScene(state.range(1) != 0);
        for (const SharedPtr<Object>& object : objects)
            scene->add(object.get());
        state.ResumeTiming();
        // Every other one first, so removals are not all from the end.
        for (size_t i = 0; i < objects.size(); i += 2)
            scene->remove(objects[i].get());
        for (size_t i = 1; i < objects.size(); i += 2)
            scene->remove(objects[i].get());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void linkChildren(benchmark::State& state)
{
    const std::vector<SharedPtr<Object>> children = makeObjects(state.range(0));
    for (auto _ : state) {
        SharedPtr<Object> parent(new Object());
        parent->setPosition(1, 2, 3);
        Link* link = parent->get_link();
        for (const SharedPtr<Object>& child : children)
            link->add(child.get(), LM_CHILD, LT_ALL);
        state.PauseTiming();
        parent.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Builds chains of state.range(0) entities, one unit apart, by linking each to the next: from
// the tail up when tailFirst, else from the head down.
void buildChains(benchmark::State& state, bool tailFirst)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SharedPtr<Entity>> chain;
        for (int64_t i = 0; i < state.range(0); ++i) {
            chain.emplace_back(new Entity());
            chain.back()->setPosition(1, 0, 0);
        }
        state.ResumeTiming();
        if (tailFirst) {
            for (size_t i = chain.size() - 1; i-- > 0;)
                chain[i]->get_link()->add(chain[i + 1].get(), LM_CHILD);
        } else {
            for (size_t i = 0; i + 1 < chain.size(); ++i)
                chain[i]->get_link()->add(chain[i + 1].get(), LM_CHILD);
        }
        benchmark::DoNotOptimize(chain.back()->get_position());
        state.PauseTiming();
        chain.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void tailFirstChain(benchmark::State& state)
{
    buildChains(state, true);
}

void headFirstChain(benchmark::State& state)
{
    buildChains(state, false);
}

void scriptTimersThroughOneFrame(benchmark::State& state)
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

/// Each run builds the whole count anew: few of them, medians of three.
void settings(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(addObjects)->ArgsProduct({{smallCount, largeCount}, {0, 1}})->Apply(settings);
BENCHMARK(removeObjects)->ArgsProduct({{smallCount, largeCount}, {0, 1}})->Apply(settings);
BENCHMARK(linkChildren)->Arg(smallCount)->Arg(largeCount)->Apply(settings);
BENCHMARK(tailFirstChain)->Arg(1000)->Arg(4000)->Arg(largeCount)->Apply(settings);
BENCHMARK(headFirstChain)->Arg(1000)->Arg(4000)->Arg(largeCount)->Apply(settings);
BENCHMARK(scriptTimersThroughOneFrame)->Arg(smallCount)->Arg(20000)->Arg(largeCount)->Apply(settings);

} // namespace
