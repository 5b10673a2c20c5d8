// 3DS models through their loader: the chunk readers over ChunkReader and BinaryReader (the
// dictionary holds the chunk ids). The loader itself, not the pool: the pool keeps a model's
// blueprint under its id for good, and would answer every later input with the first one that
// loaded. Without a pool the loader registers nothing and fetches no texture.
#include "fuzz/support/FuzzSupport.h"
#include "loaders/3ds/A3DSLoader.h"

#include <sstream>
#include <string>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static A3DSLoader loader(nullptr);
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    loader.Load(stream, "input.3ds");
    return 0;
}
