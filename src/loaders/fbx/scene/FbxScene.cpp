#include "loaders/fbx/scene/FbxScene.h"

#include "loaders/fbx/scene/SceneBuilder.h"
#include "loaders/fbx/scene/SceneFileCheck.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <fstream>
#include <string_view>

namespace qalder::fbx {
namespace {

// Files larger than this are refused before assimp sees them.
constexpr std::streamoff MAX_FILE_BYTES = std::streamoff(1) << 30;

} // namespace

int Mesh::getPolygonVertex(int polygon, int corner) const
{
    const int size = getPolygonSize(polygon);
    if (size < 0 || corner < 0 || corner >= size)
        return -1;
    return polygonVertices[static_cast<size_t>(polygonStart[static_cast<size_t>(polygon)] + corner)];
}

bool Mesh::isTriangleMesh() const
{
    for (int p = 0; p < getPolygonCount(); ++p)
        if (getPolygonSize(p) != 3)
            return false;
    return true;
}

namespace {

// The element of a triangulated mesh: entry k of the new corners (or triangles) is entry
// source[k] of the old ones. An old entry past its array stays unreadable in the copy.
template <typename T>
LayerElement<T> remapped(const LayerElement<T>& element, const std::vector<int>& source, MappingMode mapping)
{
    if (element.mapping != mapping)
        return element;
    LayerElement<T> r;
    r.mapping = element.mapping;
    r.reference = element.reference;
    if (element.reference == ReferenceMode::IndexToDirect) {
        r.direct = element.direct;
        r.index.reserve(source.size());
        for (int k : source)
            r.index.push_back(static_cast<size_t>(k) < element.index.size() ? element.index[static_cast<size_t>(k)]
                                                                            : -1);
        return r;
    }
    r.direct.reserve(source.size());
    for (int k : source) {
        if (static_cast<size_t>(k) >= element.direct.size())
            return r;
        r.direct.push_back(element.direct[static_cast<size_t>(k)]);
    }
    return r;
}

} // namespace

std::unique_ptr<Mesh> Mesh::triangulated() const
{
    auto r = std::make_unique<Mesh>();
    r->controlPoints = controlPoints;
    std::vector<int> corners, polygons;
    // Room for every triangle at once: the copy is as large as the mesh it is made of.
    size_t triangles = 0;
    for (int p = 0; p < getPolygonCount(); ++p)
        triangles += static_cast<size_t>(std::max(getPolygonSize(p) - 2, 0));
    r->polygonVertices.reserve(triangles * 3);
    r->polygonStart.reserve(triangles + 1);
    corners.reserve(triangles * 3);
    polygons.reserve(triangles);
    for (int p = 0; p < getPolygonCount(); ++p) {
        const int first = polygonStart[static_cast<size_t>(p)];
        for (int c = 1; c + 1 < getPolygonSize(p); ++c) {
            for (int k : {first, first + c, first + c + 1}) {
                r->polygonVertices.push_back(polygonVertices[static_cast<size_t>(k)]);
                corners.push_back(k);
            }
            r->polygonStart.push_back(static_cast<int>(r->polygonVertices.size()));
            polygons.push_back(p);
        }
    }
    r->normals = remapped(normals, corners, MappingMode::ByPolygonVertex);
    r->tangents = remapped(tangents, corners, MappingMode::ByPolygonVertex);
    r->binormals = remapped(binormals, corners, MappingMode::ByPolygonVertex);
    r->uvs = remapped(uvs, corners, MappingMode::ByPolygonVertex);
    r->colors = remapped(colors, corners, MappingMode::ByPolygonVertex);
    r->materials = remapped(materials, polygons, MappingMode::ByPolygon);
    r->hasNormals = hasNormals;
    r->hasTangents = hasTangents;
    r->hasUVs = hasUVs;
    r->hasColors = hasColors;
    r->hasMaterials = hasMaterials;
    if (skin)
        r->skin = std::make_unique<Skin>(*skin);
    r->node = node;
    r->uniqueId = uniqueId;
    return r;
}

Node* Node::getChild(int i) const
{
    return i >= 0 && i < getChildCount() ? children_[static_cast<size_t>(i)].get() : nullptr;
}

Material* Node::getMaterial(int i) const
{
    return i >= 0 && i < getMaterialCount() ? materials_[static_cast<size_t>(i)] : nullptr;
}

void Scene::clear()
{
    root_.reset();
    materials_.clear();
    stacks_.clear();
    currentStack_ = 0;
    rootOwn_ = Matrix();
}

const AnimationStack* Scene::getAnimationStack(int i) const
{
    return i >= 0 && i < getAnimationStackCount() ? &stacks_[static_cast<size_t>(i)] : nullptr;
}

bool Importer::initialize(const std::string& path)
{
    bytes_.reset();
    size_ = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        status_ = "File not found";
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > MAX_FILE_BYTES) {
        status_ = size <= 0 ? "Empty file" : "File too large";
        return false;
    }
    bytes_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(bytes_.get(), size)) {
        status_ = "Unable to read the file";
        bytes_.reset();
        return false;
    }
    size_ = static_cast<size_t>(size);
    status_.clear();
    return true;
}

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

bool Importer::import(Scene& scene)
{
    if (size_ == 0) {
        status_ = "Importer not initialized";
        return false;
    }
    // assimp 5.2 crashes on some malformed files: those are stopped here, before it reads them.
    const std::string_view bytes(bytes_.get(), size_);
    const std::string refused = checkSceneFile(bytes);
    if (!refused.empty()) {
        status_ = refused;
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
    const char* hint = isBinaryFbx(bytes) ? "fbx" : "";
    const aiScene* ai = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_ValidateDataStructure, hint);
    // assimp flags every scene without meshes incomplete: one of locators, cameras or lights
    // alone still is a model.
    if (!ai || !ai->mRootNode) {
        const std::string error = importer.GetErrorString() ? importer.GetErrorString() : "";
        // assimp names the made-up file name it reads the memory under: say what it means.
        status_ = error.empty()                             ? "Unrecognised file"
                  : error.starts_with("No suitable reader") ? "Not an FBX, Collada or DXF file"
                                                            : error;
        return false;
    }
    // Tangents and binormals where the file has none: meshes that have them keep their own.
    ai = importer.ApplyPostProcessing(aiProcess_CalcTangentSpace);
    if (!ai) {
        status_ = "Unable to compute tangents";
        return false;
    }
    if (!buildScene(*ai, scene, status_))
        return false;
    status_.clear();
    return true;
}

} // namespace qalder::fbx
