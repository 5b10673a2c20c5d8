#include "core/EngineConfig.h"
#include "core/Log.h"
#include "core/ScratchHeap.h"
#include "core/ThreadPool.h"
#include "platform/os/Heap.h"

namespace qalder {

// The process-wide objects of the core, built before main in this order and destroyed after
// main in reverse: the heap policy, the engine configuration, the Logger, the ScratchHeap, the
// global ThreadPool. Globals of other files may use them: priority 101, the earliest a program may
// use, builds them before every other global whatever the link order, and so destroys them
// after.
// Every binary links the whole engine library, so these exist in tests too.

namespace {

// Before the pool's threads, so that they take it too.
struct HeapPolicy
{
    HeapPolicy() { setHeapPolicy(); }
};

[[gnu::init_priority(101)]] HeapPolicy heapPolicy;

} // namespace

// Filled by main from "config.ini"; nothing reads it before.
[[gnu::init_priority(101)]] EngineConfig engineConfig;

namespace {

struct LoggerGlobal
{
    LoggerGlobal() { Logger::create(); }
    ~LoggerGlobal() { Logger::destroy(); }
};

[[gnu::init_priority(101)]] LoggerGlobal logger;

} // namespace

[[gnu::init_priority(101)]] ScratchHeap globalScratchHeap;
[[gnu::init_priority(101)]] ThreadPool globalThreadPool(-1);

} // namespace qalder
