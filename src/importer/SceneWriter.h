#pragma once

#include <string>

struct aiScene;

namespace qalder::importer {

/// The scene in the form the game reads back (loaders/fbx/scene/ImportedSceneFormat.h).
std::string writeImportedScene(const aiScene& scene);

} // namespace qalder::importer
