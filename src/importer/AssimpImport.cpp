#include "importer/AssimpImport.h"

#include "importer/SceneWriter.h"
#include "loaders/fbx/scene/SceneFileCheck.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <iterator>

namespace qalder::importer {
namespace {

// Only the FBX, Collada and DXF readers may take the bytes. The others read no format of ours, and
// a file of ours mangled into one of theirs crashed two of them (Quick3D, OpenGEX) in minutes.
// Whether the reader's description lists the extension, as assimp matches one to a reader.
bool listsExtension(const Assimp::BaseImporter& reader, std::string_view extension)
{
    const aiImporterDesc* info = reader.GetInfo();
    if (info == nullptr || info->mFileExtensions == nullptr)
        return false;
    for (std::string_view list(info->mFileExtensions); !list.empty();) {
        const size_t space = list.find(' ');
        if (list.substr(0, space) == extension)
            return true;
        list.remove_prefix(space == std::string_view::npos ? list.size() : space + 1);
    }
    return false;
}

void keepSceneReadersOnly(Assimp::Importer& importer)
{
    // The first reader of each extension, as importer.GetImporter(extension) would pick it: that
    // built a set of every reader's extensions on the way, three times a load.
    const std::string_view extensions[] = {"fbx", "dae", "dxf"};
    const Assimp::BaseImporter* keep[] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < importer.GetImporterCount(); ++i)
        for (size_t e = 0; e < std::size(extensions); ++e)
            if (keep[e] == nullptr && importer.GetImporter(i) != nullptr &&
                listsExtension(*importer.GetImporter(i), extensions[e]))
                keep[e] = importer.GetImporter(i);
    for (size_t i = importer.GetImporterCount(); i-- > 0;) {
        Assimp::BaseImporter* reader = importer.GetImporter(i);
        if (std::find(std::begin(keep), std::end(keep), reader) != std::end(keep))
            continue;
        // Unregistering hands the reader back to us.
        if (importer.UnregisterLoader(reader) == AI_SUCCESS)
            delete reader;
    }
}

} // namespace

bool importScene(std::string_view file, const std::function<void(const aiScene&)>& deliver, std::string& reason)
{
    // What assimp 5.2 is known to crash on, misread or ask gigabytes for is refused before it
    // reads the file; the check's memory is this process's, not the game's.
    if (std::string refused = fbx::checkSceneFile(file); !refused.empty()) {
        reason = std::move(refused);
        return false;
    }
    Assimp::Importer importer;
    keepSceneReadersOnly(importer);
    // Pivot helpers kept, so that a node's geometric transform stays apart from the one its
    // children inherit (folded, assimp passes it on to them); bones kept even without weights.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_REMOVE_EMPTY_BONES, false);
    // The reader is chosen by the bytes, never by the file name. Binary FBX, which no other
    // reader takes, goes to its reader at once rather than after a probe of every reader.
    const char* hint = fbx::isBinaryFbx(file) ? "fbx" : "";
    const aiScene* ai = importer.ReadFileFromMemory(file.data(), file.size(), aiProcess_ValidateDataStructure, hint);
    // assimp flags every scene without meshes incomplete: one of locators, cameras or lights
    // alone still is a model.
    if (!ai || !ai->mRootNode) {
        const std::string error = importer.GetErrorString() ? importer.GetErrorString() : "";
        // assimp names the made-up file name it reads the memory under: say what it means.
        reason = error.empty()                             ? "Unrecognised file"
                 : error.starts_with("No suitable reader") ? "Not an FBX, Collada or DXF file"
                                                           : error;
        return false;
    }
    // Tangents and binormals where the file has none: meshes that have them keep their own.
    ai = importer.ApplyPostProcessing(aiProcess_CalcTangentSpace);
    if (!ai) {
        reason = "Unable to compute tangents";
        return false;
    }
    deliver(*ai);
    return true;
}

bool importScene(std::string_view file, std::string& output, std::string& reason)
{
    return importScene(
        file, [&output](const aiScene& scene) { output = writeImportedScene(scene); }, reason);
}

} // namespace qalder::importer
