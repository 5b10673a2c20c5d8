// Binary bitmap fonts through their loader, with the pool for the page textures they name.
#include "core/Error.h"
#include "fuzz/support/FuzzSupport.h"
#include "loaders/font/FNTLoader.h"
#include "resources/ResourcePool.h"

#include <sstream>
#include <string>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool fixture = (fuzz::writeFixture("p.tga",
                                              std::string_view("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\x40\x40\x40",
                                                               21)),
                           true);
    (void)fixture;
    try {
        static FNTLoader loader(&fuzz::fuzzPool());
        std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
        loader.Load(stream, fuzz::writeInput("input.fnt", data, size));
    } catch (const QalderException&) {
        // The engine's fatal error, by design for text and XML fonts: the game ends.
    }
    return 0;
}
