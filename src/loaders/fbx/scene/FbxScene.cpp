#include "loaders/fbx/scene/FbxScene.h"

#include "loaders/fbx/scene/ImportRunner.h"
#include "loaders/fbx/scene/ImportedScene.h"
#include "loaders/fbx/scene/SceneBuilder.h"

#include <assimp/scene.h>

#include <algorithm>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

template <typename List> uint64_t listBytes(const List& list)
{
    return list.capacity() == 0 ? 0 : list.capacity() * sizeof(typename List::value_type) + HEAP_BLOCK_BYTES;
}

template <typename T> uint64_t elementBytes(const LayerElement<T>& element)
{
    return listBytes(element.direct) + listBytes(element.index);
}

} // namespace

uint64_t Mesh::heldBytes() const
{
    // The mesh, in one block with the count of its holders.
    uint64_t bytes = sizeof(Mesh) + 16 + HEAP_BLOCK_BYTES + listBytes(controlPoints) + listBytes(polygonStart) +
                     listBytes(polygonVertices) + elementBytes(normals) + elementBytes(tangents) +
                     elementBytes(binormals) + elementBytes(uvs) + elementBytes(colors) + elementBytes(materials);
    if (skin) {
        bytes += sizeof(Skin) + HEAP_BLOCK_BYTES + listBytes(skin->clusters) + listBytes(skin->pointStart) +
                 listBytes(skin->influences);
        for (const Cluster& cluster : skin->clusters)
            bytes += listBytes(cluster.indices) + listBytes(cluster.weights);
    }
    return bytes;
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

Importer::~Importer()
{
    letGo();
}

void Importer::letGo()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
    size_ = 0;
}

bool Importer::initialize(const std::string& path)
{
    letGo();
    share_ = ModelShare();
    // Opening never waits for a writer, should the name be a pipe.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        status_ = "File not found";
        return false;
    }
    struct stat file
    {};
    if (fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode)) {
        close(descriptor);
        status_ = "Unable to read the file";
        return false;
    }
    if (file.st_size <= 0 || file.st_size > MAX_FILE_BYTES) {
        close(descriptor);
        status_ = file.st_size <= 0 ? "Empty file" : "File too large";
        return false;
    }
    descriptor_ = descriptor;
    size_ = static_cast<uint64_t>(file.st_size);
    status_.clear();
    return true;
}

bool Importer::import(Scene& scene)
{
    if (size_ == 0) {
        status_ = "Importer not initialized";
        return false;
    }
    // assimp runs in the importer process: whatever a file does to it, what comes back is
    // either a scene or a reason. The importer reads the file itself and checks it first for what
    // assimp 5.2 is known to crash on, misread or ask gigabytes for, and refuses such a file with
    // the reason.
    // What the importer is given for this file; what the game may build of the model is the
    // author's, whatever the file's size: an instanced scene comes in a small file.
    const uint64_t space = importAddressSpace(size_, limits_.addressSpaceBytes);
    share_ = ModelShare(limits_.modelBytes);
    // The answer holds the scene's arrays until the scene is built.
    ImporterAnswer answer;
    std::string reason;
    const bool imported = importRunner().run(descriptor_, size_, limits_, answer, reason);
    // The file is done with: the model is built without it.
    letGo();
    if (!imported) {
        // A memory file past the share is refused before it is mapped, with the share's reason.
        if (reason == share_.reason())
            share_.refuse();
        status_ = reason;
        return false;
    }
    // The answer, and the records read from it (a node or mesh of assimp's takes a kilobyte or
    // more however small), are held until the scene is built: they count against the model's
    // share as long, each before it is made.
    const uint64_t before = share_.left();
    if (!share_.take(answer.bytes().size())) {
        status_ = share_.reason();
        return false;
    }
    uint64_t held = 0;
    {
        // Within what the importer was given for this file: its answer is read as untrusted.
        const ImportedScene ai = readImportedScene(answer.bytes(), status_, space, &share_);
        if (!ai)
            return false;
        held = before - share_.left();
        if (!buildScene(*ai, scene, status_, share_))
            return false;
    }
    answer.reset();
    share_.giveBack(held);
    status_.clear();
    return true;
}

} // namespace qalder::fbx
