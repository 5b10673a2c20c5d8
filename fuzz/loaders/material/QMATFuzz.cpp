// qMAT materials through their loader, with the pool for the texture and shader files they
// may name (the dictionary holds those names and the line keys).
#include "core/Error.h"
#include "fuzz/support/FuzzSupport.h"
#include "loaders/material/QMATLoader.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"

#include <sstream>
#include <string>

using namespace qalder;

namespace {

void writeFixtures()
{
    // An uncompressed 24-bit 1 x 1 TGA.
    fuzz::writeFixture("img.tga", std::string_view("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\x40\x40\x40", 21));
    fuzz::writeFixture("a.vert", "void main() {}");
    fuzz::writeFixture("a.frag", "void main() {}");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool fixtures = (writeFixtures(), true);
    (void)fixtures;
    try {
        // The loader itself, not the pool: the pool keeps a material's blueprint under its id
        // for good, and would answer every later input with the first one that loaded.
        static QMATLoader loader(&fuzz::fuzzPool());
        std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
        loader.Load(stream, fuzz::writeInput("input.qmat", data, size));
    } catch (const QalderException&) {
        // The engine's fatal error, by design for the binary form ("QMB"): the game ends.
    }
    return 0;
}
