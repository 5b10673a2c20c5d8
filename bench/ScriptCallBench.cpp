#include "core/Argument.h"
#include "core/Event.h"
#include "core/SharedPtr.h"
#include "script/ASDelegate.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

using namespace qalder;

// A script function with two arguments called through the host (as events call delegates)
// next to the same call made directly on a script context. The host's share is the state
// check, the argument loop and the result read; the goal is at most 1.3 times the direct call.
//
// The Control's stepped event reaching a script handler (one float, through the event and the
// script delegate) next to the raw context call of that handler; the goal is at most 1.5 times
// the raw call.

namespace {

struct Fixture
{
    Fixture() : host(new ASEngine(&registerScriptApi))
    {
        asIScriptModule* module = host->getScriptEngine()->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", "int add(int a, int b) { return a + b; }\n"
                                          "float total = 0;\n"
                                          "void onStep(float dt) { total += dt; }\n");
        module->Build();
        add = module->GetFunctionByDecl("int add(int, int)");
        onStep = module->GetFunctionByDecl("void onStep(float)");
        // As "control.stepped += onStep" subscribes it: the delegate takes over a reference.
        onStep->AddRef();
        stepped += ASDelegate::create(onStep);
    }

    SharedPtr<ASEngine> host;
    asIScriptFunction* add = nullptr;
    asIScriptFunction* onStep = nullptr;
    Event stepped;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

} // namespace

static void callThroughHost(benchmark::State& state)
{
    Fixture& f = fixture();
    Argument arguments[] = {Argument(1), Argument(2)};
    Argument result(0);
    for (auto _ : state) {
        f.host->executeScriptFunction(f.add, nullptr, arguments, 2, &result);
        benchmark::DoNotOptimize(result.intVal);
    }
}
BENCHMARK(callThroughHost);

static void callOnContextDirectly(benchmark::State& state)
{
    Fixture& f = fixture();
    asIScriptContext* context = f.host->getScriptEngine()->CreateContext();
    for (auto _ : state) {
        context->Prepare(f.add);
        context->SetArgDWord(0, 1);
        context->SetArgDWord(1, 2);
        context->Execute();
        benchmark::DoNotOptimize(context->GetReturnDWord());
    }
    context->Release();
}
BENCHMARK(callOnContextDirectly);

static void steppedEventToScriptHandler(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        f.stepped.fire(Argument(16.0f));
    if (f.stepped.delegateCount() != 1)
        state.SkipWithError("the handler was dropped");
}
BENCHMARK(steppedEventToScriptHandler);

static void steppedHandlerOnContextDirectly(benchmark::State& state)
{
    Fixture& f = fixture();
    asIScriptContext* context = f.host->getScriptEngine()->CreateContext();
    for (auto _ : state) {
        context->Prepare(f.onStep);
        context->SetArgFloat(0, 16.0f);
        context->Execute();
    }
    context->Release();
}
BENCHMARK(steppedHandlerOnContextDirectly);
