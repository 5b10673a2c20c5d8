#pragma once

#include "resources/ResourceLoader.h"

namespace qalder {

/// Reads a whole stream into a Blob of kind RK_BLOB (shader sources). Registered with no pool, and
/// its blobs are not cached.
class BlobLoader : public ResourceLoader
{
public:
    explicit BlobLoader(ResourcePool* owner = nullptr) : ResourceLoader(owner) {}

    /// A new Blob named by id holding the stream's bytes exactly; reports nothing.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;
};

} // namespace qalder
