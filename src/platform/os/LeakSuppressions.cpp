// Leaks of system libraries that the AddressSanitizer build must not count as ours. Every
// engine binary links this, so a sanitizer run of Qalder or of a test fails only for the
// engine's own leaks.

#if defined(QALDER_ASAN)

// SDL initialises D-Bus whenever a display is named and, by design, never shuts it down.
// The script library keeps bookkeeping for every thread that touched it, which only that
// thread can free; a game job that waited may have run scripts on several pool workers,
// and they end without it. assimp 5.2's FBX parser loses a few small objects when it gives
// up on a truncated file, and the inflate state of a compressed array it gives up on: zlib
// is built without frame pointers, so the fast unwinder's stack for that one ends inside
// libz and never reaches assimp (nothing of the engine calls zlib itself). Mesa's software
// rasteriser now and then loses a compiled shader variant (its block and the JIT's frame
// records) when a game ends; the GL objects the engine makes go with its context, so
// nothing of ours can hide there.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:asCThreadManager::GetLocalData\n"
           "leak:libassimp.so\n"
           "leak:libz.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM-15.so\n";
}

// Mesa's software rasteriser keeps blocks that only its own globals reach, and closing the X
// display unloads it: the blocks would then count as leaks of an unknown module that no
// suppression can name. Sanitizer builds keep every library mapped until the process ends.
extern "C" int dlclose(void* /*handle*/)
{
    return 0;
}

#endif
