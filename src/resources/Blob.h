#pragma once

#include "resources/Resource.h"

#include <cstdint>
#include <istream>

namespace qalder {

/// Raw bytes of a file (no terminating zero), owned and freed with the blob. The kind is the
/// creator's: RK_BLOB for files read whole, RK_SOUND for sounds.
class Blob : public Resource
{
public:
    /// Reads the stream from its start to its end. A stream whose size cannot be found, or
    /// that holds more than 4 GiB - 1 bytes, gives an empty blob; one that ends early keeps
    /// the bytes read, and size says how many.
    Blob(const String& blobName, std::istream& stream, ResourceKind blobKind);
    /// Takes ownership of data (memAlloc storage) of size bytes.
    Blob(const String& blobName, void* bytes, uint32_t byteCount, ResourceKind blobKind)
        : Resource(blobName, blobKind), data(bytes), size(byteCount)
    {
    }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    ~Blob() override;

    void* data = nullptr;
    uint32_t size = 0;
};

} // namespace qalder
