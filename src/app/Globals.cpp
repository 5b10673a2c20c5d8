#include "app/ThreadDispatcher.h"
#include "app/WindowManager.h"
#include "core/Memory.h"

#include <angelscript.h>

namespace qalder {

// The process-wide objects of the app layer, built before main in this order (after the
// core's, src/core/Globals.cpp) and destroyed after main in reverse: the main-thread
// dispatcher, the script library's allocator, the WindowManager. Every binary links the whole
// engine library, so these exist in tests too.

// Owned by the initial thread, which later runs main; posts as SDL user events.
ThreadDispatcher mainThreadDispatcher(true);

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
