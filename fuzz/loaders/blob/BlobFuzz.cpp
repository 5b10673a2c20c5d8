// Blobs (shader sources) read whole from a file stream.
#include "fuzz/support/FuzzSupport.h"
#include "loaders/blob/BlobLoader.h"
#include "resources/Blob.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    String path = fuzz::writeInput("input.glsl", data, size);
    std::ifstream stream(path.c_str(), std::ios::binary);
    BlobLoader loader;
    SharedPtr<Blob> blob = dynamicPointerCast<Blob>(loader.Load(stream, path));
    // A blob holds the file's bytes exactly.
    if (!blob || blob->size != size || (size != 0 && std::memcmp(blob->data, data, size) != 0))
        std::abort();
    return 0;
}
