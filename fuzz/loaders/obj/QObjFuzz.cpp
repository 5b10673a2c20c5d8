// qObj files through their loader: the chunk walk over ChunkReader and BinaryReader.
#include "fuzz/support/FuzzSupport.h"
#include "loaders/obj/QObjLoader.h"
#include "resources/ResourcePool.h"

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SharedPtr<qObjLoader> loader(new qObjLoader(&fuzz::fuzzPool()));
    loader->load(fuzz::writeInput("input.qobj", data, size));
    return 0;
}
