#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct aiScene;

namespace qalder::importer {

/// Where the scene's bytes go, piece by piece in order.
class SceneSink
{
public:
    virtual ~SceneSink() = default;
    /// False stops the writing (the channel closed).
    virtual bool write(const void* data, size_t size) = 0;
};

/// The size of what writeImportedScene writes for the scene.
uint64_t importedSceneSize(const aiScene& scene);

/// The scene in the form the game reads back (loaders/fbx/scene/ImportedSceneFormat.h), handed to
/// the sink as it is written. False when the sink refused a piece.
bool writeImportedScene(const aiScene& scene, SceneSink& sink);
/// The same in one string.
std::string writeImportedScene(const aiScene& scene);

} // namespace qalder::importer
