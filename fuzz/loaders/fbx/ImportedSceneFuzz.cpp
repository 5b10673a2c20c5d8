// What the importer process hands back, as the game reads it: the importer has just read a
// hostile file and may hand back anything. The bytes are read back into a scene, the scene layer
// builds its own scene of it and the model readers read that into a Model.
#include "fuzz/loaders/fbx/SceneFuzz.h"
#include "loaders/fbx/scene/ImportedScene.h"
#include "loaders/fbx/scene/ModelShare.h"
#include "loaders/fbx/scene/SceneBuilder.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qalder;
    // The address space an import of this size is given, within which the game reads the answer;
    // the scene is built within as much, less than the game's share (ModelMemoryMiB), so that the
    // fuzzer's memory limit is not reached by an honest build.
    fbx::ModelShare share(fbx::importAddressSpace(size, fbx::ImportLimits().addressSpaceBytes));
    std::string error;
    const fbx::ImportedScene imported = fbx::readImportedScene(std::string_view(reinterpret_cast<const char*>(data),
                                                                                size),
                                                               error, share.left());
    if (!imported)
        return 0;
    fbx::Scene scene;
    if (!fbx::buildScene(*imported, scene, error, share))
        return 0;
    fuzz::walkScene(scene);
    if (fbx::Node* root = scene.getRootNode()) {
        FBXModel reader(nullptr);
        (void)reader.read(root, SharedPtr<Model>(new Model("imported")), share);
    }
    return 0;
}
