// 3DS models through the pool: the chunk readers over ChunkReader and BinaryReader, beside a
// texture a material may name (the dictionary holds the chunk ids).
#include "fuzz/support/FuzzSupport.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An uncompressed 24-bit 1 x 1 TGA.
    static String texture = fuzz::writeFixture("img.tga",
                                               std::string_view("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\x40\x40\x40",
                                                                21));
    (void)texture;
    fuzz::fuzzPool().getModel(fuzz::writeInput("input.3ds", data, size));
    return 0;
}
