#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "resources/Resource.h"

#include <istream>

namespace qalder {

class ResourcePool;

/// Turns one file format into resources. The pool owns its loaders, one object per extension.
class ResourceLoader : public qBase
{
public:
    /// pool may be null for a loader used on its own.
    explicit ResourceLoader(ResourcePool* owner) : pool(owner) {}
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    /// Reads the resource from the stream the pool opened (binary mode) on the file named by
    /// id ('\' already turned into '/'); empty on failure. Registering what it made with the
    /// pool is the loader's business.
    virtual SharedPtr<Resource> Load(std::istream& stream, const String& id) = 0;

    /// The owning pool; not counted.
    ResourcePool* pool;
    /// The reason of the last failure; the pool clears it before each load, so that after a
    /// failed one it is that load's reason, or empty when the loader gave none.
    String error{"No Error"};
};

} // namespace qalder
