#include "app/ThreadDispatcher.h"
#include "app/WindowManager.h"
#include "core/EngineConfig.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/ScratchHeap.h"
#include "core/ThreadPool.h"

#include <angelscript.h>

namespace qalder {

// The process-wide objects, built here before main in this order (one translation unit, so
// the order is the order of definition) and destroyed after main in reverse:
//   the engine configuration, the main-thread dispatcher, the Logger, the ScratchHeap,
//   the global ThreadPool, constants and default resources, the WindowManager.
// Every binary links the whole engine library, so these exist in tests too.

// Filled by main from "config.ini"; nothing reads it before.
EngineConfig engineConfig;

// Owned by the initial thread, which later runs main; posts as SDL user events.
ThreadDispatcher mainThreadDispatcher(true);

namespace {

struct LoggerGlobal
{
    LoggerGlobal() { Logger::create(); }
    ~LoggerGlobal() { Logger::destroy(); }
};

LoggerGlobal logger;

} // namespace

ScratchHeap globalScratchHeap;
ThreadPool globalThreadPool(-1);

namespace {

// The script library allocates through the engine allocator from before any script engine
// exists.
struct ScriptMemoryGlobal
{
    ScriptMemoryGlobal() { asSetGlobalMemoryFunctions(memAlloc, memFree); }
};

ScriptMemoryGlobal scriptMemory;

} // namespace

// Last: nothing routes events after main has returned.
WindowManager windowManager;

} // namespace qalder
