/*
 * Runs the same element counts through script containers, the script array and native std
 * containers, so each pair of results can be compared per element. One static Fixture holds a
 * script engine, one module built from the Script source and one reused context. Each benchmark
 * names a script function by its declaration, and the fixture calls it with the count as its only
 * argument. run times whole calls after an untimed makeKeys; runFilled fills module globals first
 * and, when asked, refills them untimed before every timed call. Script globals live as long as
 * the module, so what one fill leaves stays for later benchmarks until another fill clears it.
 */
#include "core/SharedPtr.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace qalder;

// The script containers beside the script array and beside the C++ standard containers doing
// the same work: each element is inserted once and looked up once, so the items per second
// are the cost per element. The argument is the element count.

namespace {

// Script source compiled into the shared module. Every function a benchmark calls takes one uint,
// so the fixture can pass the count the same way; sortVector and the other passes with an unnamed
// parameter ignore it and work on globals filled earlier. Keys come from i * 7919 % n. For n =
// 100000, which is 2^5 times 5^5, the multiplier is odd and does not end in 0 or 5, so the n keys
// are all distinct and arrive in scrambled order. For example, n = 10 and i = 3 give 23757 % 10 =
// 7.
const char* const Script = R"(
uint seed = 1;
int next() { seed = seed * 1103515245 + 12345; return int((seed >> 8) & 0xFFFFFF); }
String[] keys;
void makeKeys(uint n) { keys.resize(0); for (uint i = 0; i < n; i++) keys.add("key" + String(i * 7919 % n)); }
uint mapInts(uint n) {
  Map<int, int> m;
  for (uint i = 0; i < n; i++) m[int(i * 7919 % n)] = int(i);
  int sum = 0;
  for (uint i = 0; i < n; i++) sum += m.find(int(i));
  return uint(sum);
}
uint hashStrings(uint n) {
  Unordered_map<String, int> m;
  for (uint i = 0; i < n; i++) m.insert(keys[i], int(i));
  int sum = 0;
  for (uint i = 0; i < n; i++) sum += m[keys[i]];
  return uint(sum);
}
uint stringCalls(uint n) {
  int sum = 0;
  for (uint i = 0; i < n; i++) sum += keys[i].compare(keys[i], true);
  for (uint i = 0; i < n; i++) sum += keys[i].compare(keys[i], true);
  return uint(sum);
}
uint vectorSort(uint n) {
  Vector<int> v;
  for (uint i = 0; i < n; i++) v.push_back(next());
  v.sort(true);
  int sum = 0;
  for (uint i = 0; i < n; i++) sum += v[i];
  return uint(sum);
}
uint vectorPushBack(uint n) {
  Vector<int> v;
  for (uint i = 0; i < n; i++) v.push_back(int(i));
  return uint(v.size());
}
uint arrayAdd(uint n) {
  int[] a;
  for (uint i = 0; i < n; i++) a.add(int(i));
  return a.length;
}
Vector<int> filledVector;
int[] filledArray;
uint fill(uint n) {
  filledVector.clear();
  filledArray.resize(0);
  for (uint i = 0; i < n; i++) { int x = next(); filledVector.push_back(x); filledArray.add(x); }
  return n;
}
uint sortVector(uint) { filledVector.sort(true); return uint(filledVector.size()); }
uint sortArray(uint) { filledArray.sortAsc(); return filledArray.length; }
uint iterateVector(uint) {
  int sum = 0;
  for (auto it = filledVector.begin(); it++;) sum += it.value;
  return uint(sum);
}
uint indexArray(uint) {
  int sum = 0;
  for (uint i = 0; i < filledArray.length; i++) sum += filledArray[i];
  return uint(sum);
}
class M {
  int key;
  M() {}
  M(int k) { key = k; }
  int opCmp(const M &in o) const { return key - o.key; }
  bool opEquals(const M &in o) const { return key == o.key; }
}
Vector<M> filledObjects;
M[] filledObjectArray;
Set<M> filledSet;
uint fillObjects(uint n) {
  filledObjects.clear();
  filledObjectArray.resize(0);
  filledSet.clear();
  for (uint i = 0; i < n; i++) {
    M m(next() % 1000000);
    filledObjects.push_back(m);
    filledObjectArray.add(m);
    filledSet.insert(M(int(i)));
  }
  return n;
}
uint sortObjectVector(uint) { filledObjects.sort(true); return uint(filledObjects.size()); }
uint sortObjectArray(uint) { filledObjectArray.sortAsc(); return filledObjectArray.length; }
uint setInsert(uint n) {
  Set<M> s;
  for (uint i = 0; i < n; i++) s.insert(M(int(i * 7919 % n)));
  return uint(s.size());
}
uint setContains(uint n) {
  uint found = 0;
  for (uint i = 0; i < n; i++) if (filledSet.contains(M(int(i * 7919 % n)))) found++;
  return found;
}
uint hashInts(uint n) {
  Unordered_map<int, int> m;
  for (uint i = 0; i < n; i++) m[int(i * 7919 % n)] = int(i);
  int sum = 0;
  for (uint i = 0; i < n; i++) sum += m.find(int(i));
  return uint(sum);
}
// The same script objects sorted and inserted as values and as handles: a handle's container
// and array are known to the collector, which must not walk them at every comparison. Each
// fill empties the other kind's containers.
Vector<M> sortedValues;
Vector<M@> sortedHandles;
M[] sortedValueArray;
M@[] sortedHandleArray;
uint emptySorted(uint) {
  sortedValues.clear();
  sortedHandles.clear();
  sortedValueArray.resize(0);
  sortedHandleArray.resize(0);
  return 0;
}
uint fillValues(uint n) {
  emptySorted(0);
  for (uint i = 0; i < n; i++) {
    M m(next() % 1000000);
    sortedValues.push_back(m);
    sortedValueArray.add(m);
  }
  return n;
}
uint fillHandles(uint n) {
  emptySorted(0);
  for (uint i = 0; i < n; i++) {
    int key = next() % 1000000;
    sortedHandles.push_back(M(key));
    sortedHandleArray.add(M(key));
  }
  return n;
}
uint sortValues(uint) { sortedValues.sort(true); return uint(sortedValues.size()); }
uint sortHandles(uint) { sortedHandles.sort(true); return uint(sortedHandles.size()); }
uint sortValueArray(uint) { sortedValueArray.sortAsc(); return sortedValueArray.length; }
uint sortHandleArray(uint) { sortedHandleArray.sortAsc(); return sortedHandleArray.length; }
uint setInsertHandles(uint n) {
  Set<M@> s;
  for (uint i = 0; i < n; i++) s.insert(M(int(i * 7919 % n)));
  return uint(s.size());
}
// The same with element methods that each make a short-lived object the collector tracks:
// what they leave is collected during the call, without walking the container each time.
class Tmp { Tmp@ next; }
class T {
  int key;
  T() {}
  T(int k) { key = k; }
  int opCmp(const T &in o) const { Tmp t; return key - o.key; }
  T& opAssign(const T &in o) { Tmp t; key = o.key; return this; }
}
Vector<T> sortedTempValues;
Vector<T@> sortedTempHandles;
T[] sortedTempValueArray;
T@[] sortedTempHandleArray;
uint emptyTemp() {
  emptySorted(0);
  sortedTempValues.clear();
  sortedTempHandles.clear();
  sortedTempValueArray.resize(0);
  sortedTempHandleArray.resize(0);
  return 0;
}
uint fillTempValues(uint n) {
  emptyTemp();
  for (uint i = 0; i < n; i++) {
    T t(next() % 1000000);
    sortedTempValues.push_back(t);
    sortedTempValueArray.add(t);
  }
  return n;
}
uint fillTempHandles(uint n) {
  emptyTemp();
  for (uint i = 0; i < n; i++) {
    int key = next() % 1000000;
    sortedTempHandles.push_back(T(key));
    sortedTempHandleArray.add(T(key));
  }
  return n;
}
uint sortTempValues(uint) { sortedTempValues.sort(true); return uint(sortedTempValues.size()); }
uint sortTempHandles(uint) { sortedTempHandles.sort(true); return uint(sortedTempHandles.size()); }
uint sortTempValueArray(uint) { sortedTempValueArray.sortAsc(); return sortedTempValueArray.length; }
uint sortTempHandleArray(uint) { sortedTempHandleArray.sortAsc(); return sortedTempHandleArray.length; }
uint setInsertTemp(uint n) {
  Set<T> s;
  for (uint i = 0; i < n; i++) s.insert(T(int(i * 7919 % n)));
  return uint(s.size());
}
uint setInsertTempHandles(uint n) {
  Set<T@> s;
  for (uint i = 0; i < n; i++) s.insert(T(int(i * 7919 % n)));
  return uint(s.size());
}
// n assignments over the 1,000 entries of a map, by the class's own copy and by an opAssign.
uint mapAssign(uint n) {
  Map<int, M> m;
  M e(3);
  for (uint i = 0; i < n; i++) m[int(i % 1000)] = e;
  return uint(m.size());
}
uint mapAssignTemp(uint n) {
  Map<int, T> m;
  T e(3);
  for (uint i = 0; i < n; i++) m[int(i % 1000)] = e;
  return uint(m.size());
}
uint arraySort(uint n) {
  int[] a;
  for (uint i = 0; i < n; i++) a.add(next());
  a.sortAsc();
  int sum = 0;
  for (uint i = 0; i < n; i++) sum += a[i];
  return uint(sum);
}
)";

// Shared engine, module and context. The fixture is built on first use through fixture(), so its
// setup never runs inside a timed loop, and it lives until static destruction.
struct Fixture
{
    // Creates the engine with the script API registered, then builds Script into a module named
    // "bench"; asGM_ALWAYS_CREATE replaces any module of that name. The context is made from the
    // same engine that owns the module's functions.
    Fixture() : host(new ASEngine(&registerScriptApi))
    {
        module = host->getScriptEngine()->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", Script);
        module->Build();
        context = host->getScriptEngine()->CreateContext();
    }
    // Only the context is released here. host is a SharedPtr member, so it lets go of the engine
    // after this body has run, when the members themselves are destroyed.
    ~Fixture() { context->Release(); }

    // Runs one script function to completion with count as argument 0 and reports whether it
    // finished. The return value stays readable in the context until the next Prepare, which is
    // why callers read GetReturnDWord straight after.
    bool call(const char* declaration, uint32_t count)
    {
        // The declaration is looked up on every call, so inside run and runFilled that lookup is
        // part of each iteration's timed cost.
        context->Prepare(module->GetFunctionByDecl(declaration));
        context->SetArgDWord(0, count);
        return context->Execute() == asEXECUTION_FINISHED;
    }

    // Times whole script calls: each iteration builds, fills and queries its own container inside
    // the script, so the setup belongs to the measured work. Items processed is iterations times
    // n, which gives a per-element rate.
    void run(benchmark::State& state, const char* declaration)
    {
        const auto count = static_cast<uint32_t>(state.range(0));
        // Fills the script global keys with n strings before timing. Only hashStrings and
        // stringCalls read it, and they index keys[0] to keys[n-1], so keys must be rebuilt at the
        // current count before either runs.
        if (!call("void makeKeys(uint)", count)) {
            state.SkipWithError("script failed");
            return;
        }
        // Any failed call marks the benchmark skipped and leaves at once, so SetItemsProcessed
        // below is not reached.
        for (auto _ : state) {
            if (!call(declaration, count)) {
                state.SkipWithError("script failed");
                return;
            }
            benchmark::DoNotOptimize(context->GetReturnDWord());
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }

    /// Times the call alone; the containers are filled afresh (untimed) before each one, so a
    /// sort never meets its own sorted result.
    void runFilled(benchmark::State& state, const char* declaration, bool refill,
                   const char* filling = "uint fill(uint)")
    {
        // The first fill runs before the loop even when refill is false. In that case it is the
        // only fill, and each timed call reads the globals it left, as iterateVector, indexArray
        // and setContains do.
        const auto count = static_cast<uint32_t>(state.range(0));
        if (!call(filling, count)) {
            state.SkipWithError("script failed");
            return;
        }
        for (auto _ : state) {
            // With refill set, each iteration pays for a fresh fill outside the timer, so a sort
            // always starts from unsorted values. The fill keeps drawing from the script's seed,
            // so each iteration sorts a different sequence.
            if (refill) {
                state.PauseTiming();
                bool filled = call(filling, count);
                state.ResumeTiming();
                if (!filled) {
                    state.SkipWithError("script failed");
                    return;
                }
            }
            if (!call(declaration, count)) {
                state.SkipWithError("script failed");
                return;
            }
            benchmark::DoNotOptimize(context->GetReturnDWord());
        }
        state.SetItemsProcessed(state.iterations() * state.range(0));
    }

    // Owns the engine; module and context point into that engine and are used only through this
    // fixture.
    SharedPtr<ASEngine> host;
    asIScriptModule* module = nullptr;
    asIScriptContext* context = nullptr;
};

// Function-local static, so the fixture is built when the first benchmark runs and is shared by
// all of them; its script globals carry over from one benchmark to the next.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Native copy of the script's next() with its own state. It starts from the same seed but advances
// only in stdVectorSort, never in step with the script's seed.
uint32_t seed = 1;
int next()
{
    // Unsigned arithmetic wraps modulo 2^32, like the script's uint seed. The shift and mask keep
    // 24 bits, so each value lies in 0 to 16777215 and stays non-negative after the cast.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) & 0xFFFFFF);
}

} // namespace

static void scriptMapInts(benchmark::State& state)
{
    fixture().run(state, "uint mapInts(uint)");
}
BENCHMARK(scriptMapInts)->Arg(100000)->Unit(benchmark::kMillisecond);

static void stdMapInts(benchmark::State& state)
{
    // Native baseline for mapInts: the same scrambled insert order and the same n lookups of 0 to
    // n-1. For n = 100000 the inserted keys are exactly 0 to n-1, so every find lands on an entry.
    const auto n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::map<int, int> m;
        for (uint32_t i = 0; i < n; i++)
            m[static_cast<int>(i * 7919u % n)] = static_cast<int>(i);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; i++)
            sum += static_cast<uint32_t>(m.find(static_cast<int>(i))->second);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(stdMapInts)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptHashStrings(benchmark::State& state)
{
    fixture().run(state, "uint hashStrings(uint)");
}
BENCHMARK(scriptHashStrings)->Arg(100000)->Unit(benchmark::kMillisecond);

static void stdHashStrings(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    // The keys are made outside the timing loop, just as makeKeys runs before timing on the script
    // side, so only the inserts and lookups are measured. They are built the same way as the
    // script keys, "key" followed by i * 7919 % n.
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < n; i++)
        keys.push_back("key" + std::to_string(i * 7919u % n));
    for (auto _ : state) {
        std::unordered_map<std::string, int> m;
        for (uint32_t i = 0; i < n; i++)
            m.emplace(keys[i], static_cast<int>(i));
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; i++)
            sum += static_cast<uint32_t>(m[keys[i]]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(stdHashStrings)->Arg(100000)->Unit(benchmark::kMillisecond);

// The script side alone: the same loops and String arguments with a native call that does
// no container work.
static void scriptStringCalls(benchmark::State& state)
{
    fixture().run(state, "uint stringCalls(uint)");
}
BENCHMARK(scriptStringCalls)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptVectorSort(benchmark::State& state)
{
    fixture().run(state, "uint vectorSort(uint)");
}
BENCHMARK(scriptVectorSort)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptArraySort(benchmark::State& state)
{
    fixture().run(state, "uint arraySort(uint)");
}
BENCHMARK(scriptArraySort)->Arg(100000)->Unit(benchmark::kMillisecond);

static void stdVectorSort(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    // Fill, sort and sum are all timed, matching vectorSort and arraySort in the script, which
    // also draw their numbers inside the call.
    for (auto _ : state) {
        std::vector<int> v;
        for (uint32_t i = 0; i < n; i++)
            v.push_back(next());
        std::sort(v.begin(), v.end());
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; i++)
            sum += static_cast<uint32_t>(v[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(stdVectorSort)->Arg(100000)->Unit(benchmark::kMillisecond);

// The pairs the containers are held to: each Vector<int> figure beside the same work on the
// script array (push_back and sort at most as slow, the iterator pass at most 1.5 times the
// indexed loop).
static void scriptVectorPushBack(benchmark::State& state)
{
    fixture().run(state, "uint vectorPushBack(uint)");
}
BENCHMARK(scriptVectorPushBack)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptArrayAdd(benchmark::State& state)
{
    fixture().run(state, "uint arrayAdd(uint)");
}
BENCHMARK(scriptArrayAdd)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptVectorSortOnly(benchmark::State& state)
{
    // Times the sort alone, after an untimed fill. fill pushes each drawn value into both
    // filledVector and filledArray, so this and scriptArraySortOnly sort data of the same kind and
    // size.
    fixture().runFilled(state, "uint sortVector(uint)", true);
}
BENCHMARK(scriptVectorSortOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptArraySortOnly(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortArray(uint)", true);
}
BENCHMARK(scriptArraySortOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptVectorIteratorPass(benchmark::State& state)
{
    // No refill: the vector is filled once before the loop and only read afterwards, so every
    // iteration walks the same n values.
    fixture().runFilled(state, "uint iterateVector(uint)", false);
}
BENCHMARK(scriptVectorIteratorPass)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptArrayIndexedPass(benchmark::State& state)
{
    fixture().runFilled(state, "uint indexArray(uint)", false);
}
BENCHMARK(scriptArrayIndexedPass)->Arg(100000)->Unit(benchmark::kMillisecond);

// Script objects ordered by their opCmp: each comparison is a script call, so these measure
// what the containers and the script array add around it.
static void scriptObjectVectorSort(benchmark::State& state)
{
    // fillObjects also rebuilds filledSet with M(0) to M(n-1), which scriptObjectSetContains reads
    // later.
    fixture().runFilled(state, "uint sortObjectVector(uint)", true, "uint fillObjects(uint)");
}
BENCHMARK(scriptObjectVectorSort)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptObjectArraySort(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortObjectArray(uint)", true, "uint fillObjects(uint)");
}
BENCHMARK(scriptObjectArraySort)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptObjectSetInsert(benchmark::State& state)
{
    fixture().run(state, "uint setInsert(uint)");
}
BENCHMARK(scriptObjectSetInsert)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptObjectSetContains(benchmark::State& state)
{
    // filledSet is filled once and then only queried. For n = 100000 every probe i * 7919 % n lies
    // in 0 to n-1, so every probed key was inserted by the fill.
    fixture().runFilled(state, "uint setContains(uint)", false, "uint fillObjects(uint)");
}
BENCHMARK(scriptObjectSetContains)->Arg(100000)->Unit(benchmark::kMillisecond);

// Primitive keys and values: no script code runs, so this is the cost of a container call.
static void scriptHashInts(benchmark::State& state)
{
    fixture().run(state, "uint hashInts(uint)");
}
BENCHMARK(scriptHashInts)->Arg(100000)->Unit(benchmark::kMillisecond);

// Values beside handles, at two sizes: the handles' time stays within twice the values' and
// grows as n log n.
static void scriptValueVectorSort(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortValues(uint)", true, "uint fillValues(uint)");
}
BENCHMARK(scriptValueVectorSort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptHandleVectorSort(benchmark::State& state)
{
    // fillHandles builds M(key) separately for the vector and for the array, so the two hold
    // different objects with equal keys; each call first empties the value containers through
    // emptySorted.
    fixture().runFilled(state, "uint sortHandles(uint)", true, "uint fillHandles(uint)");
}
BENCHMARK(scriptHandleVectorSort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptValueArraySort(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortValueArray(uint)", true, "uint fillValues(uint)");
}
BENCHMARK(scriptValueArraySort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptHandleArraySort(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortHandleArray(uint)", true, "uint fillHandles(uint)");
}
BENCHMARK(scriptHandleArraySort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptValueSetInsert(benchmark::State& state)
{
    // emptySorted is only untimed setup here and runs once, since refill is false. setInsert
    // builds its own local set in each timed call, so the fill does not feed the set; it only
    // drops the elements left in the sorted globals by the sorts above.
    fixture().runFilled(state, "uint setInsert(uint)", false, "uint emptySorted(uint)");
}
BENCHMARK(scriptValueSetInsert)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptHandleSetInsert(benchmark::State& state)
{
    fixture().runFilled(state, "uint setInsertHandles(uint)", false, "uint emptySorted(uint)");
}
BENCHMARK(scriptHandleSetInsert)->Arg(20000)->Unit(benchmark::kMillisecond);

// Element methods that make a temporary each, beside the plain ones above.
static void scriptTempValueVectorSort(benchmark::State& state)
{
    // fillTempValues calls emptyTemp, which also empties the plain sorted containers, so only the
    // T containers hold elements while these sorts run.
    fixture().runFilled(state, "uint sortTempValues(uint)", true, "uint fillTempValues(uint)");
}
BENCHMARK(scriptTempValueVectorSort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptTempHandleVectorSort(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortTempHandles(uint)", true, "uint fillTempHandles(uint)");
}
BENCHMARK(scriptTempHandleVectorSort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptTempValueArraySort(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortTempValueArray(uint)", true, "uint fillTempValues(uint)");
}
BENCHMARK(scriptTempValueArraySort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptTempHandleArraySort(benchmark::State& state)
{
    fixture().runFilled(state, "uint sortTempHandleArray(uint)", true, "uint fillTempHandles(uint)");
}
BENCHMARK(scriptTempHandleArraySort)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptTempValueSetInsert(benchmark::State& state)
{
    fixture().runFilled(state, "uint setInsertTemp(uint)", false, "uint emptySorted(uint)");
}
BENCHMARK(scriptTempValueSetInsert)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptTempHandleSetInsert(benchmark::State& state)
{
    fixture().runFilled(state, "uint setInsertTempHandles(uint)", false, "uint emptySorted(uint)");
}
BENCHMARK(scriptTempHandleSetInsert)->Arg(20000)->Unit(benchmark::kMillisecond);

static void scriptMapAssign(benchmark::State& state)
{
    // Each of the n assignments lands on one of 1,000 keys; for example, i = 1003 writes key 3
    // again. After the first 1,000 the map size stays at 1,000 and the rest of the work overwrites
    // existing entries, so items per second counts assignments, not entries.
    fixture().run(state, "uint mapAssign(uint)");
}
BENCHMARK(scriptMapAssign)->Arg(100000)->Unit(benchmark::kMillisecond);

static void scriptTempMapAssign(benchmark::State& state)
{
    // Same loop as scriptMapAssign, but T's opAssign creates a Tmp on every call, so the
    // difference between the two is the cost of those temporaries.
    fixture().run(state, "uint mapAssignTemp(uint)");
}
BENCHMARK(scriptTempMapAssign)->Arg(100000)->Unit(benchmark::kMillisecond);
