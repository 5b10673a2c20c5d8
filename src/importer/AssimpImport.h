#pragma once

#include <functional>
#include <string>
#include <string_view>

struct aiScene;

namespace qalder::importer {

/// assimp's import of an FBX, Collada or DXF file's bytes with the settings and post-processing
/// the scene layer wants (structure validation, tangents): deliver gets the scene while assimp
/// still holds it. False with the reason when the scene layer's check (checkSceneFile) or assimp
/// refuses the file.
bool importScene(std::string_view file, const std::function<void(const aiScene&)>& deliver, std::string& reason);

/// The same, the scene written for the game (writeImportedScene) into output.
bool importScene(std::string_view file, std::string& output, std::string& reason);

} // namespace qalder::importer
