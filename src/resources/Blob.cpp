#include "resources/Blob.h"

#include "core/Memory.h"

#include <limits>

namespace qalder {

Blob::Blob(const String& blobName, std::istream& stream, ResourceKind blobKind) : Resource(blobName, blobKind)
{
    // A failed size query answers -1, which as a byte count would be 4 GiB: keep it empty.
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.fail() ? -1 : std::streamoff(stream.tellg());
    stream.clear();
    stream.seekg(0, std::ios::beg);
    if (end <= 0 || end > std::streamoff(std::numeric_limits<uint32_t>::max()) || stream.fail())
        return;
    data = memAlloc(size_t(end));
    if (data == nullptr)
        return;
    stream.read(static_cast<char*>(data), end);
    // A stream that ends early leaves the rest of the buffer unwritten: count only what came.
    size = uint32_t(stream.gcount());
    if (size == 0) {
        memFree(data);
        data = nullptr;
    }
}

Blob::~Blob()
{
    memFree(data);
}

} // namespace qalder
