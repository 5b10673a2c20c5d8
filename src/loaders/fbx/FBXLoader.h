#pragma once

#include "resources/ResourceLoader.h"

namespace qalder {

/// Reads FBX, Collada and DXF scenes into one Model through the scene layer, which picks the
/// format by the file's content. Keeps nothing between loads but the last error text.
class FBXLoader : public ResourceLoader
{
public:
    explicit FBXLoader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The stream is not read: the scene layer reads the file named by id. The Model, or
    /// empty after a warning: also for a model past its share of memory, or one the system
    /// runs out of memory for.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;

private:
    SharedPtr<Resource> load(const String& id);
};

} // namespace qalder
