// What the FBX, Collada and DXF targets share: the bytes go through the loader as a game loads
// them, the scene layer's import and the readers above it up to the Model (the reader is picked
// by content, so each family's target reaches the others' readers too). The import that a game
// runs in its importer process runs here in this one, behind the game's pre-check as there: its
// output then goes through the game's reading of it. Then the imported scene is
// walked through everything the model readers query, so a scene that imports but holds
// out-of-range data shows up even where a reader would not trip over it. The targets differ in
// their seeds and dictionaries.
#pragma once

#include "fuzz/support/FuzzSupport.h"
#include "importer/AnswerFile.h"
#include "importer/AssimpImport.h"
#include "importer/SceneWriter.h"
#include "loaders/fbx/FBXLoader.h"
#include "loaders/fbx/FBXModel.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/FileRead.h"
#include "loaders/fbx/scene/ImportRunner.h"
#include "resources/Model.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace qalder::fuzz {

inline void walkSceneNode(const fbx::Node& node, int stacks)
{
    for (int s = 0; s < stacks; ++s) {
        node.getScene()->setCurrentAnimationStack(s);
        (void)node.evaluateGlobalTransform(0.5);
    }
    (void)node.evaluateLocalTransform();
    for (int i = 0; i < node.getMaterialCount(); ++i)
        (void)node.getMaterial(i);
    if (const fbx::Mesh* mesh = node.getMesh()) {
        for (int p = 0; p < mesh->getPolygonCount(); ++p)
            for (int c = 0; c < mesh->getPolygonSize(p); ++c)
                if (mesh->getPolygonVertex(p, c) < 0 ||
                    static_cast<size_t>(mesh->getPolygonVertex(p, c)) >= mesh->controlPoints.size())
                    __builtin_trap();
        if (mesh->skin)
            for (const fbx::Cluster& cluster : mesh->skin->clusters)
                for (int index : cluster.indices)
                    if (index < 0 || static_cast<size_t>(index) >= mesh->controlPoints.size())
                        __builtin_trap();
    }
    for (int i = 0; i < node.getChildCount(); ++i)
        walkSceneNode(*node.getChild(i), stacks);
}

/// The importer's import, in this process: the file read from its descriptor, checked before
/// assimp reads it and the scene handed back in a sealed memory file, as the importer does.
class ImportHere : public fbx::ImportRunner
{
public:
    bool run(int descriptor, uint64_t size, const fbx::ImportLimits&, fbx::ImporterAnswer& answer,
             std::string& reason) override
    {
        std::unique_ptr<char[]> bytes;
        size_t read = 0;
        if (!fbx::readFileFrom(descriptor, size, bytes, read)) {
            reason = "Unable to read the file";
            return false;
        }
        bool mapped = false;
        const bool imported = importer::importScene(
            std::string_view(bytes.get(), read),
            [&](const aiScene& scene) {
                importer::AnswerFile file;
                mapped = importer::writeImportedScene(scene, file) && file.seal() &&
                         answer.map(file.descriptor(), importer::importedSceneSize(scene), reason);
            },
            reason);
        return imported && mapped;
    }
};

inline void walkScene(fbx::Scene& scene)
{
    if (const fbx::Node* root = scene.getRootNode())
        walkSceneNode(*root, scene.getAnimationStackCount());
    for (int s = 0; s < scene.getAnimationStackCount(); ++s)
        (void)scene.getAnimationStack(s)->getFrameCount();
}

/// Loads the bytes as the file `name` into a Model, then imports them again and walks the scene.
inline int fuzzScene(const uint8_t* data, size_t size, const char* name)
{
    static ImportHere here;
    fbx::setImportRunner(&here);
    const String path = writeInput(name, data, size);
    {
        // Without a pool the loader registers nothing and fetches no texture; the loader reads
        // the file by its name, not the stream.
        FBXLoader loader(nullptr);
        std::istringstream unused;
        (void)loader.Load(unused, path);
    }
    fbx::Importer importer;
    fbx::Scene scene;
    if (!importer.initialize(path.c_str()) || !importer.import(scene))
        return 0;
    walkScene(scene);
    return 0;
}

} // namespace qalder::fuzz
