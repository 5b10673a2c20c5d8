#include "core/SharedPtr.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

using namespace qalder;

// Script arrays as games use them: appending one element at a time, reading by index up to the
// length, removing script objects one at a time, sorting numbers and script objects with opCmp,
// and filling an array of a math value type. Each script runs
// whole per iteration; the argument is the element count.

namespace {

const char* const Script = R"(
class Keyed { int key; Keyed() {} Keyed(int k) { key = k; } int opCmp(const Keyed &in o) const { return key - o.key; } }
uint seed = 1;
int next() { seed = seed * 1103515245 + 12345; return int((seed >> 8) & 0xFFFFFF); }
uint add(uint n) { int[] a; for (uint i = 0; i < n; i++) a.add(int(i)); return a.length; }
uint addVectors(uint n) { Vector4[] a; for (uint i = 0; i < n; i++) a.add(Vector4(1, 2, 3, 4)); return a.length; }
uint sumInts(uint n) {
  int[] a(n); for (uint i = 0; i < a.length; i++) a[i] = int(i);
  uint s = 0; for (uint i = 0; i < a.length; i++) s += a[i]; return s;
}
uint removeObjects(uint n) { Keyed[] a(n); while (a.length > 0) a.removeAt(a.length - 1); return n; }
uint sortInts(uint n) { int[] a(n); for (uint i = 0; i < n; i++) a[i] = next(); a.sortAsc(); return a.length; }
uint sortObjects(uint n) { Keyed[] a(n); for (uint i = 0; i < n; i++) a[i].key = next() % 1000; a.sortAsc(); return a.length; }
Grower@[] growers;
class Grower { ~Grower() { growers.add(null); } }
uint dropGrowers(uint n) {
  growers.resize(0);
  for (uint i = 0; i < n; i++) growers.add(Grower());
  growers.resize(0);
  return growers.length;
}
uint fillVectors(uint n) { Vector4[] a(n, Vector4(1, 2, 3, 4)); return a.length; }
)";

struct Fixture
{
    Fixture() : host(new ASEngine(&registerScriptApi))
    {
        module = host->getScriptEngine()->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", Script);
        module->Build();
        context = host->getScriptEngine()->CreateContext();
    }
    ~Fixture() { context->Release(); }

    void run(benchmark::State& state, const char* declaration)
    {
        asIScriptFunction* function = module->GetFunctionByDecl(declaration);
        for (auto _ : state) {
            context->Prepare(function);
            context->SetArgDWord(0, static_cast<asDWORD>(state.range(0)));
            if (context->Execute() != asEXECUTION_FINISHED) {
                state.SkipWithError("script failed");
                return;
            }
            benchmark::DoNotOptimize(context->GetReturnDWord());
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }

    SharedPtr<ASEngine> host;
    asIScriptModule* module = nullptr;
    asIScriptContext* context = nullptr;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

} // namespace

static void addInts(benchmark::State& state)
{
    fixture().run(state, "uint add(uint)");
}
BENCHMARK(addInts)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

static void addVectors(benchmark::State& state)
{
    fixture().run(state, "uint addVectors(uint)");
}
BENCHMARK(addVectors)->Arg(20000)->Unit(benchmark::kMillisecond);

static void indexInts(benchmark::State& state)
{
    fixture().run(state, "uint sumInts(uint)");
}
BENCHMARK(indexInts)->Arg(100000)->Unit(benchmark::kMillisecond);

static void removeObjects(benchmark::State& state)
{
    fixture().run(state, "uint removeObjects(uint)");
}
BENCHMARK(removeObjects)->Arg(20000)->Unit(benchmark::kMillisecond);

static void sortInts(benchmark::State& state)
{
    fixture().run(state, "uint sortInts(uint)");
}
BENCHMARK(sortInts)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void sortObjects(benchmark::State& state)
{
    fixture().run(state, "uint sortObjects(uint)");
}
BENCHMARK(sortObjects)->Arg(10000)->Unit(benchmark::kMillisecond);

static void fillVectors(benchmark::State& state)
{
    fixture().run(state, "uint fillVectors(uint)");
}
BENCHMARK(fillVectors)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Removing script objects whose destructors grow the array they left: the destructors run once
// the call is done, each a script call that the collector must not follow with a walk of the
// array.
static void dropGrowingObjects(benchmark::State& state)
{
    fixture().run(state, "uint dropGrowers(uint)");
}
BENCHMARK(dropGrowingObjects)->Arg(50000)->Arg(100000)->Arg(900000)->Unit(benchmark::kMillisecond);
