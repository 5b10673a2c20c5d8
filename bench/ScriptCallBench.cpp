#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

using namespace qalder;

// A script function with two arguments called through the host (as events call delegates)
// next to the same call made directly on a script context. The host's share is the state
// check, the argument loop and the result read; the goal is at most 1.3 times the direct call.

namespace {

struct Fixture
{
    Fixture() : host(new ASEngine(&registerScriptApi))
    {
        asIScriptModule* module = host->getScriptEngine()->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", "int add(int a, int b) { return a + b; }");
        module->Build();
        add = module->GetFunctionByDecl("int add(int, int)");
    }

    SharedPtr<ASEngine> host;
    asIScriptFunction* add = nullptr;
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
