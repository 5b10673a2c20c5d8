#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "resources/ResourcePool.h"
#include "scene/Object.h"

namespace qalder {

/// Reads a scene object from a file of one type; the ObjectFactory keeps them by extension.
class ObjectLoader : public qRefBase
{
public:
    /// Holds the pool (null allowed) for the resources the object refers to.
    explicit ObjectLoader(ResourcePool* resourcePool) : pool(resourcePool) {}
    ObjectLoader(const ObjectLoader&) = delete;
    ObjectLoader& operator=(const ObjectLoader&) = delete;
    ~ObjectLoader() override = default;

    /// The object of the file at path, or empty after the loader's own error line.
    virtual SharedPtr<Object> load(const String& path) = 0;

    SharedPtr<ResourcePool> pool;
};

} // namespace qalder
