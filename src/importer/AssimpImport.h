#pragma once

#include <string>
#include <string_view>

namespace qalder::importer {

/// assimp's import of an FBX, Collada or DXF file's bytes with the settings and post-processing
/// the scene layer wants (structure validation, tangents), written for the game
/// (writeImportedScene). False with the reason when assimp refuses the file.
bool importScene(std::string_view file, std::string& output, std::string& reason);

} // namespace qalder::importer
