// Leaks of system libraries that the AddressSanitizer build must not count as ours. Every
// engine binary links this, so a sanitizer run of Qalder or of a test fails only for the
// engine's own leaks.

#if defined(QALDER_ASAN)

#include <dlfcn.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

// SDL initialises D-Bus whenever a display is named and, by design, never shuts it down.
// The script library keeps bookkeeping for every thread that touched it, which only that
// thread can free; a game job that waited may have run scripts on several pool workers,
// and they end without it. assimp 5.2's FBX parser loses a few small objects when it gives
// up on a truncated file, and the inflate state of a compressed array it gives up on (see
// below for how those blocks are told from the engine's own). Mesa's software rasteriser now
// and then loses a compiled shader variant (its block and the JIT's frame records) when a game
// ends; the GL objects the engine makes go with its context, so nothing of ours can hide there.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:asCThreadManager::GetLocalData\n"
           "leak:libassimp.so\n"
           "leak:allocateForAssimpInflate\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM-15.so\n";
}

// zlib is built without frame pointers: the fast unwinder's stack of a block zlib allocates
// ends inside libz, short of whoever opened the stream, so a suppression cannot tell assimp's
// streams from the engine's. The streams that assimp opens with zlib's own allocator get this
// one instead, which names them in the stack of every block they take; the engine's keep
// zlib's, and their leaks are reported.
namespace {

void* allocateForAssimpInflate(void* /*opaque*/, unsigned items, unsigned size)
{
    void* block = std::malloc(static_cast<size_t>(items) * size);
    // Kept out of a tail call, which would drop this frame from the stack.
    __asm__ volatile("" : : "r"(block) : "memory");
    return block;
}

void freeForAssimpInflate(void* /*opaque*/, void* block)
{
    std::free(block);
}

// Gives a stream that assimp's code (the caller at) opens the allocator above.
void markAssimpStream(z_stream* stream, void* caller)
{
    Dl_info info;
    if (stream == nullptr || stream->zalloc != nullptr || dladdr(caller, &info) == 0 || info.dli_fname == nullptr ||
        std::strstr(info.dli_fname, "libassimp") == nullptr)
        return;
    stream->zalloc = allocateForAssimpInflate;
    stream->zfree = freeForAssimpInflate;
}

template <typename Function> Function zlibFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int inflateInit_(z_stream* stream, const char* version, int streamSize)
{
    static const auto zlib = zlibFunction<int (*)(z_stream*, const char*, int)>("inflateInit_");
    markAssimpStream(stream, __builtin_return_address(0));
    return zlib(stream, version, streamSize);
}

extern "C" int inflateInit2_(z_stream* stream, int windowBits, const char* version, int streamSize)
{
    static const auto zlib = zlibFunction<int (*)(z_stream*, int, const char*, int)>("inflateInit2_");
    markAssimpStream(stream, __builtin_return_address(0));
    return zlib(stream, windowBits, version, streamSize);
}

// Mesa's software rasteriser keeps blocks that only its own globals reach, and closing the X
// display unloads it: the blocks would then count as leaks of an unknown module that no
// suppression can name. Sanitizer builds keep every library mapped until the process ends.
extern "C" int dlclose(void* /*handle*/)
{
    return 0;
}

#endif
