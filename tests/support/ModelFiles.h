#pragma once

#include "loaders/ResourceLoaders.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "tests/support/TempDir.h"

#include <string>

namespace qalder::test {

/// A resource pool with the engine's file loaders, and a folder of the test's own for the model
/// files it writes and loads through the pool.
class ModelFiles
{
protected:
    ModelFiles() { registerResourceLoaders(pool); }

    /// Writes the file and loads it through the pool; its path is lastId.
    SharedPtr<Model> load(const std::string& name, const std::string& bytes)
    {
        lastId = dir.write(name, bytes).string();
        return pool.getModel(String(lastId.c_str()));
    }

    TempDir dir;
    SharedPtr<ResourcePool> heldPool{new ResourcePool()};
    ResourcePool& pool = *heldPool;
    std::string lastId;
};

} // namespace qalder::test
