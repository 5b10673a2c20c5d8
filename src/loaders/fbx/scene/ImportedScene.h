#pragma once

#include "loaders/fbx/scene/ImportRunner.h"
#include "loaders/fbx/scene/ModelShare.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct aiScene;

namespace qalder::fbx {

/// Frees an aiScene that readImportedScene made, its node tree without recursion, but not the
/// arrays that lie in the bytes it was read from.
struct ImportedSceneDelete
{
    const char* bytesBegin = nullptr;
    const char* bytesEnd = nullptr;
    void operator()(aiScene* scene) const;
};
using ImportedScene = std::unique_ptr<aiScene, ImportedSceneDelete>;

/// Rebuilds the scene the importer process handed back (ImportedSceneFormat.h). The bytes come
/// from a process that has just read a hostile file: every count and length is checked against
/// the bytes present, and what it makes against the address space the importer had (the scene
/// was held there), before anything is made of it. Null with error set when they are malformed.
/// The scene's vertex arrays, face indices and bone weights may be the bytes themselves: they
/// must outlive the scene, unchanged but by it. With a share, what it makes of the bytes (its
/// records and copies, not the bytes it reads in place) is counted against it before it is made:
/// null past it, with error the share's reason and share->exceeded().
ImportedScene readImportedScene(std::string_view bytes, std::string& error,
                                uint64_t addressSpaceBytes = ImportLimits().addressSpaceBytes,
                                ModelShare* share = nullptr);

} // namespace qalder::fbx
