#include "loaders/fbx/FBXLoader.h"

#include "core/EngineConfig.h"
#include "core/Log.h"
#include "loaders/fbx/FBXModel.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "resources/Model.h"
#include "resources/ResourceFile.h"
#include "resources/ResourcePool.h"

#include <algorithm>
#include <new>

namespace qalder {

SharedPtr<Resource> FBXLoader::Load(std::istream& /*stream*/, const String& id)
{
    // A model within its share may still find the system short of memory: it is refused then
    // too, rather than the allocation's failure reaching the script.
    try {
        return load(id);
    } catch (const std::bad_alloc&) {
        error = String("Failed to read model: ", id, ": Out of memory");
        Logger::warning(error);
        return SharedPtr<Resource>();
    }
}

SharedPtr<Resource> FBXLoader::load(const String& id)
{
    SharedPtr<Model> model(new Model(id));
    // The scene and everything in it go away with this load, on success and on failure.
    fbx::Scene scene;
    fbx::Importer importer;
    fbx::ImportLimits limits;
    limits.addressSpaceBytes = engineConfig.ImporterAddressSpaceMiB << 20;
    limits.timeMilliseconds = std::max(1u, static_cast<uint32_t>(engineConfig.ImporterTimeLimitSeconds * 1000));
    limits.modelBytes = engineConfig.ImporterModelMemoryMiB << 20;
    importer.setLimits(limits);
    // The file the pool found, whose name may differ from the id in letter case.
    std::string path = resourceFilePath(id.view());
    if (path.empty())
        path = id.c_str();
    // The layer recognises the format only while importing: both steps stand for opening it.
    if (!importer.initialize(path) || !importer.import(scene)) {
        // A scene past the model's share was imported, but the game cannot use it.
        error = String(importer.getShare().exceeded() ? "Failed to read model: " : "Failed to initialize fbxImporter: ",
                       id, ": ", importer.getStatus().c_str());
        Logger::warning(error);
        return SharedPtr<Resource>();
    }
    if (fbx::Node* root = scene.getRootNode()) {
        FBXModel reader(pool);
        if (!reader.read(root, model, importer.getShare())) {
            error = String("Failed to read model: ", id, ": ", reader.getError());
            Logger::warning(error);
            return SharedPtr<Resource>();
        }
    }
    if (pool != nullptr && !pool->registerResource(model.get()))
        return pool->getModel(id);
    return model;
}

} // namespace qalder
