#include "loaders/fbx/scene/ImportedScene.h"

#include "loaders/fbx/scene/ImportedSceneFormat.h"
#include "loaders/fbx/scene/SceneNodes.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qalder::fbx {
namespace {

namespace format = imported;

// The fewest bytes each record takes, by which every count is checked before it is believed.
constexpr size_t MATERIAL_BYTES = 1 + 4 + 12 + 4 + 4;
constexpr size_t TEXTURE_BYTES = 4 + 1 + 20;
constexpr size_t MESH_BYTES = 4 + 4 + 1 + 4 + 4;
constexpr size_t BONE_BYTES = 4 + 64 + 4;
constexpr size_t ANIMATION_BYTES = 4 + 8 + 8 + 4;
constexpr size_t CHANNEL_BYTES = 4 + 3 * 4;
constexpr size_t NODE_BYTES = 4 + 64 + 4 + 1 + 4 + 4;

struct Malformed
{
    const char* what;
};

/// The scene made so far would take the game more than the model's share.
struct PastShare
{};

class Reader
{
public:
    Reader(std::string_view bytes, uint64_t memory, ModelShare* share)
        : begin_(bytes.data()), at_(bytes.data()), end_(bytes.data() + bytes.size()), memoryLeft_(memory), share_(share)
    {
    }

    size_t left() const { return static_cast<size_t>(end_ - at_); }

    void raw(void* out, size_t size, const char* what)
    {
        if (size > left())
            throw Malformed{what};
        std::memcpy(out, at_, size);
        at_ += size;
    }
    template <typename T> T value(const char* what)
    {
        T v;
        raw(&v, sizeof v, what);
        return v;
    }
    /// A count of records of at least `each` bytes, no more than the bytes left hold, whose
    /// records take `memory` bytes each once made: in a block each, or all in one.
    uint32_t count(size_t each, const char* what, size_t memory, bool blockEach = false)
    {
        const uint32_t n = value<uint32_t>(what);
        if (n > left() / each)
            throw Malformed{what};
        charge(uint64_t(n) * memory, blockEach ? n : 1);
        return n;
    }
    /// Memory about to be made for the scene, in `blocks` blocks of the heap. The scene made so
    /// far held in the importer's address space too: a few bytes may describe a record of a
    /// kilobyte (a name of assimp's), but never more than that space held. In the game it counts
    /// against the model's share, the heap's own bytes for each block with it: a small record
    /// costs little less than its header.
    void charge(uint64_t memory, uint64_t blocks = 1)
    {
        if (memory > memoryLeft_)
            throw Malformed{"a scene larger than the importer's address space"};
        memoryLeft_ -= memory;
        if (share_ != nullptr && !share_->take(addBytes(memory, timesBytes(blocks, HEAP_BLOCK_BYTES))))
            throw PastShare{};
    }
    void name(aiString& out, const char* what)
    {
        const uint32_t n = value<uint32_t>(what);
        if (n > format::MAX_NAME || n > left())
            throw Malformed{what};
        std::memcpy(out.data, at_, n);
        out.data[n] = '\0';
        out.length = n;
        at_ += n;
    }
    /// An array of count values of `floats` floats each, made only once the bytes are there.
    template <typename T> T* array(unsigned count, size_t floats, const char* what)
    {
        static_assert(sizeof(ai_real) == sizeof(float));
        return values<T>(count, floats * sizeof(float), what);
    }
    /// count values of `each` bytes: where the bytes lie aligned for T, the values are those
    /// bytes (ImportedSceneDelete leaves them to their owner), else a copy.
    template <typename T> T* values(unsigned count, size_t each, const char* what)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        const size_t size = size_t(count) * each;
        if (size > left())
            throw Malformed{what};
        T* out;
        if (count > 0 && each == sizeof(T) && reinterpret_cast<uintptr_t>(at_) % alignof(T) == 0) {
            // The answer's bytes, counted against the share with the answer.
            ModelShare* const share = std::exchange(share_, nullptr);
            charge(uint64_t(count) * sizeof(T));
            share_ = share;
            out = reinterpret_cast<T*>(const_cast<char*>(at_));
        } else {
            charge(uint64_t(count) * sizeof(T));
            out = new T[count];
            std::memcpy(static_cast<void*>(out), at_, size);
        }
        at_ += size;
        return out;
    }
    /// The zero bytes that bring the next array to a multiple of four bytes from the start.
    void align(const char* what)
    {
        const size_t pad = size_t(-(at_ - begin_)) & 3;
        if (pad > left())
            throw Malformed{what};
        at_ += pad;
    }
    void matrix(aiMatrix4x4& m, const char* what) { raw(&m, sizeof m, what); }

private:
    const char* begin_;
    const char* at_;
    const char* end_;
    uint64_t memoryLeft_;
    ModelShare* share_;
};

void readMaterial(Reader& r, aiMaterial& material)
{
    r.charge(3 * sizeof(aiMaterialProperty) + 64, 7);
    const auto flags = r.value<uint8_t>("material");
    aiString name;
    r.name(name, "material name");
    aiColor3D diffuse;
    r.raw(&diffuse, sizeof diffuse, "material");
    const auto factor = r.value<float>("material");
    if (flags & format::MATERIAL_NAME)
        material.AddProperty(&name, AI_MATKEY_NAME);
    if (flags & format::MATERIAL_DIFFUSE)
        material.AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    if (flags & format::MATERIAL_FACTOR)
        material.AddProperty(&factor, 1, "$raw.DiffuseFactor", 0, 0);
    const uint32_t textures = r.count(TEXTURE_BYTES, "texture count", 2 * sizeof(aiMaterialProperty) + 64, true);
    for (unsigned t = 0; t < textures; ++t) {
        aiString path;
        r.name(path, "texture path");
        const auto hasTransform = r.value<uint8_t>("texture");
        aiUVTransform uv;
        uv.mTranslation.x = r.value<float>("texture");
        uv.mTranslation.y = r.value<float>("texture");
        uv.mScaling.x = r.value<float>("texture");
        uv.mScaling.y = r.value<float>("texture");
        uv.mRotation = r.value<float>("texture");
        material.AddProperty(&path, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, t));
        if (hasTransform)
            material.AddProperty(&uv, 1, AI_MATKEY_UVTRANSFORM(aiTextureType_DIFFUSE, t));
    }
}

void readMesh(Reader& r, aiMesh& mesh)
{
    mesh.mMaterialIndex = r.value<uint32_t>("mesh");
    const auto n = r.value<uint32_t>("mesh");
    const auto flags = r.value<uint8_t>("mesh");
    // What the vertices take, checked at once: the arrays below are made only for bytes present.
    const size_t perVertex = 3 + (flags & format::MESH_NORMALS ? 3 : 0) + (flags & format::MESH_TANGENTS ? 6 : 0) +
                             (flags & format::MESH_UVS ? 3 : 0) + (flags & format::MESH_COLORS ? 4 : 0);
    r.align("mesh");
    if (n > r.left() / (perVertex * sizeof(float)))
        throw Malformed{"mesh vertex count"};
    mesh.mNumVertices = n;
    mesh.mVertices = r.array<aiVector3D>(n, 3, "mesh");
    if (flags & format::MESH_NORMALS)
        mesh.mNormals = r.array<aiVector3D>(n, 3, "mesh");
    if (flags & format::MESH_TANGENTS) {
        mesh.mTangents = r.array<aiVector3D>(n, 3, "mesh");
        mesh.mBitangents = r.array<aiVector3D>(n, 3, "mesh");
    }
    if (flags & format::MESH_UVS) {
        mesh.mTextureCoords[0] = r.array<aiVector3D>(n, 3, "mesh");
        mesh.mNumUVComponents[0] = 2;
    }
    if (flags & format::MESH_COLORS)
        mesh.mColors[0] = r.array<aiColor4D>(n, 4, "mesh");
    const uint32_t faces = r.count(sizeof(uint32_t), "face count", sizeof(aiFace));
    mesh.mFaces = new aiFace[faces];
    // Counted as they are made, so that the mesh frees exactly the faces that exist.
    for (unsigned f = 0; f < faces; ++f, mesh.mNumFaces = f) {
        aiFace& face = mesh.mFaces[f];
        const uint32_t corners = r.value<uint32_t>("face corner count");
        face.mIndices = r.values<unsigned>(corners, sizeof(unsigned), "face corner count");
        face.mNumIndices = corners;
    }
    mesh.mNumFaces = faces;
    const uint32_t bones = r.count(BONE_BYTES, "bone count", sizeof(aiBone) + sizeof(aiBone*), true);
    // assimp frees these lists only when their count is not zero: none is made for none.
    if (bones > 0)
        mesh.mBones = new aiBone*[bones]();
    for (unsigned b = 0; b < bones; ++b) {
        aiBone* bone = mesh.mBones[b] = new aiBone();
        mesh.mNumBones = b + 1;
        r.name(bone->mName, "bone name");
        r.matrix(bone->mOffsetMatrix, "bone");
        const uint32_t weights = r.value<uint32_t>("bone weight count");
        r.align("bone weights");
        bone->mWeights = r.values<aiVertexWeight>(weights, sizeof(aiVertexWeight), "bone weight count");
        bone->mNumWeights = weights;
        // Weights are sorted: one that is no number would leave the order undefined.
        for (unsigned w = 0; w < weights; ++w)
            if (!std::isfinite(bone->mWeights[w].mWeight))
                throw Malformed{"bone weight"};
    }
}

template <typename Key, size_t FLOATS> Key* readKeys(Reader& r, unsigned& count)
{
    count = r.count(sizeof(double) + FLOATS * sizeof(float), "key count", sizeof(Key));
    Key* keys = new Key[count];
    for (unsigned k = 0; k < count; ++k) {
        keys[k].mTime = r.value<double>("key");
        r.raw(&keys[k].mValue, FLOATS * sizeof(float), "key");
    }
    return keys;
}

void readAnimation(Reader& r, aiAnimation& animation)
{
    r.name(animation.mName, "animation name");
    animation.mDuration = r.value<double>("animation");
    animation.mTicksPerSecond = r.value<double>("animation");
    const uint32_t channels = r.count(CHANNEL_BYTES, "channel count", sizeof(aiNodeAnim) + sizeof(aiNodeAnim*), true);
    if (channels > 0)
        animation.mChannels = new aiNodeAnim*[channels]();
    for (unsigned c = 0; c < channels; ++c) {
        aiNodeAnim* channel = animation.mChannels[c] = new aiNodeAnim();
        animation.mNumChannels = c + 1;
        r.name(channel->mNodeName, "channel name");
        channel->mPositionKeys = readKeys<aiVectorKey, 3>(r, channel->mNumPositionKeys);
        channel->mRotationKeys = readKeys<aiQuatKey, 4>(r, channel->mNumRotationKeys);
        channel->mScalingKeys = readKeys<aiVectorKey, 3>(r, channel->mNumScalingKeys);
    }
}

// Records of a list made one after the other, the list's count kept to those made.
template <typename T, typename Read>
void readList(Reader& r, T**& list, unsigned& count, size_t each, const char* what, Read read)
{
    const uint32_t n = r.count(each, what, sizeof(T) + sizeof(T*), true);
    if (n > 0)
        list = new T*[n]();
    for (unsigned i = 0; i < n; ++i) {
        list[i] = new T();
        count = i + 1;
        read(*list[i]);
    }
}

// One node, its children's array made for the count the bytes declare (mNumChildren counts those
// attached so far). `promised` counts the nodes declared and not yet read: each takes a node's
// bytes later, so all of them must fit in what is left, or a chain of nodes each declaring many
// children would ask for more than the bytes hold.
aiNode* readNode(Reader& r, size_t& promised, uint32_t& children)
{
    r.charge(sizeof(aiNode));
    auto node = std::make_unique<aiNode>();
    r.name(node->mName, "node name");
    r.matrix(node->mTransformation, "node");
    const uint32_t meshes = r.count(sizeof(unsigned), "node mesh count", sizeof(unsigned));
    if (meshes > 0) {
        node->mMeshes = new unsigned[meshes];
        node->mNumMeshes = meshes;
        r.raw(node->mMeshes, meshes * sizeof(unsigned), "node meshes");
    }
    const auto flags = r.value<uint8_t>("node");
    const auto attribute = r.value<int32_t>("node");
    children = r.value<uint32_t>("node child count");
    promised += children;
    if (promised > r.left() / NODE_BYTES)
        throw Malformed{"node child count"};
    const unsigned entries = (flags & format::NODE_HAS_IS_NULL ? 1 : 0) +
                             (flags & format::NODE_HAS_ATTRIBUTE_INDEX ? 1 : 0);
    if (entries > 0) {
        // The metadata, its lists of keys and values, and each value.
        r.charge(sizeof(aiMetadata) + entries * (sizeof(aiString) + sizeof(aiMetadataEntry) + 16), 3 + entries);
        node->mMetaData = aiMetadata::Alloc(entries);
        unsigned at = 0;
        if (flags & format::NODE_HAS_IS_NULL)
            node->mMetaData->Set(at++, "IsNull", (flags & format::NODE_IS_NULL) != 0);
        if (flags & format::NODE_HAS_ATTRIBUTE_INDEX)
            node->mMetaData->Set(at++, "DefaultAttributeIndex", attribute);
    }
    r.charge(uint64_t(children) * sizeof(aiNode*));
    node->mChildren = new aiNode*[children]();
    return node.release();
}

// A node's place by its parent's (null for the root).
NodePlace placeOf(const NodePlace* parent, const aiNode& node, uint32_t children)
{
    return fbx::placeOf(parent, std::string_view(node.mName.C_Str(), node.mName.length), children, node.mNumMeshes);
}

// The tree depth first without recursion, each node attached to its parent (the root to the
// scene) as soon as it is read, so that the scene frees whatever was made. No deeper than a file
// that passed the check makes it, its helpers counted by the rule the builder counts them by.
void readNodes(Reader& r, aiScene& scene)
{
    size_t promised = 0;
    uint32_t declared = 0;
    scene.mRootNode = readNode(r, promised, declared);
    struct Pending
    {
        aiNode* node;
        uint32_t declared;
        NodePlace place;
    };
    std::vector<Pending> stack{{scene.mRootNode, declared, placeOf(nullptr, *scene.mRootNode, declared)}};
    while (!stack.empty()) {
        aiNode* parent = stack.back().node;
        if (parent->mNumChildren == stack.back().declared) {
            stack.pop_back();
            continue;
        }
        --promised;
        aiNode* child = readNode(r, promised, declared);
        child->mParent = parent;
        parent->mChildren[parent->mNumChildren++] = child;
        const NodePlace place = placeOf(&stack.back().place, *child, declared);
        if (place.depth > MAX_NODE_DEPTH)
            throw Malformed{"node tree too deep"};
        stack.push_back({child, declared, place});
    }
}

} // namespace

void ImportedSceneDelete::operator()(aiScene* scene) const
{
    if (scene == nullptr)
        return;
    // Arrays that are the bytes read belong to their owner.
    const auto release = [this](auto*& values) {
        const auto at = reinterpret_cast<uintptr_t>(values);
        if (at >= reinterpret_cast<uintptr_t>(bytesBegin) && at < reinterpret_cast<uintptr_t>(bytesEnd))
            values = nullptr;
    };
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        aiMesh* mesh = scene->mMeshes[m];
        if (mesh == nullptr)
            continue;
        release(mesh->mVertices);
        release(mesh->mNormals);
        release(mesh->mTangents);
        release(mesh->mBitangents);
        release(mesh->mTextureCoords[0]);
        release(mesh->mColors[0]);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            release(mesh->mFaces[f].mIndices);
        for (unsigned b = 0; b < mesh->mNumBones; ++b)
            if (mesh->mBones[b] != nullptr)
                release(mesh->mBones[b]->mWeights);
    }
    // aiNode's destructor frees its children recursively: a deep tree is taken apart here first.
    std::vector<aiNode*> nodes;
    if (scene->mRootNode)
        nodes.push_back(scene->mRootNode);
    for (size_t i = 0; i < nodes.size(); ++i) {
        aiNode* node = nodes[i];
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            if (node->mChildren[c])
                nodes.push_back(node->mChildren[c]);
        delete[] node->mChildren;
        node->mChildren = nullptr;
        node->mNumChildren = 0;
    }
    for (aiNode* node : nodes)
        delete node;
    scene->mRootNode = nullptr;
    delete scene;
}

ImportedScene readImportedScene(std::string_view bytes, std::string& error, uint64_t addressSpaceBytes,
                                ModelShare* share)
{
    if (share != nullptr && !share->take(sizeof(aiScene) + HEAP_BLOCK_BYTES)) {
        error = share->reason();
        return nullptr;
    }
    ImportedScene scene(new aiScene(), ImportedSceneDelete{bytes.data(), bytes.data() + bytes.size()});
    Reader r(bytes, addressSpaceBytes, share);
    try {
        char magic[sizeof format::MAGIC];
        r.raw(magic, sizeof magic, "header");
        if (std::memcmp(magic, format::MAGIC, sizeof magic) != 0 || r.value<uint32_t>("header") != format::VERSION)
            throw Malformed{"header"};
        scene->mFlags = r.value<uint32_t>("header");
        int32_t axes[std::size(format::AXIS_KEYS)];
        bool present[std::size(format::AXIS_KEYS)];
        unsigned entries = 0;
        for (size_t i = 0; i < std::size(format::AXIS_KEYS); ++i) {
            present[i] = r.value<uint8_t>("header") != 0;
            axes[i] = r.value<int32_t>("header");
            entries += present[i] ? 1 : 0;
        }
        if (entries > 0) {
            scene->mMetaData = aiMetadata::Alloc(entries);
            unsigned at = 0;
            for (size_t i = 0; i < std::size(format::AXIS_KEYS); ++i)
                if (present[i])
                    scene->mMetaData->Set(at++, format::AXIS_KEYS[i], axes[i]);
        }
        readList(r, scene->mMaterials, scene->mNumMaterials, MATERIAL_BYTES, "material count",
                 [&](aiMaterial& m) { readMaterial(r, m); });
        readList(r, scene->mMeshes, scene->mNumMeshes, MESH_BYTES, "mesh count", [&](aiMesh& m) { readMesh(r, m); });
        readList(r, scene->mAnimations, scene->mNumAnimations, ANIMATION_BYTES, "animation count",
                 [&](aiAnimation& a) { readAnimation(r, a); });
        readList(r, scene->mCameras, scene->mNumCameras, sizeof(uint32_t), "camera count",
                 [&](aiCamera& c) { r.name(c.mName, "camera name"); });
        readList(r, scene->mLights, scene->mNumLights, sizeof(uint32_t), "light count",
                 [&](aiLight& l) { r.name(l.mName, "light name"); });
        if (r.left() < NODE_BYTES)
            throw Malformed{"node tree"};
        readNodes(r, *scene);
        if (r.left() != 0)
            throw Malformed{"bytes past the node tree"};
    } catch (const Malformed& malformed) {
        error = std::string("the importer's output is malformed (") + malformed.what + ")";
        return nullptr;
    } catch (const PastShare&) {
        error = share->reason();
        return nullptr;
    }
    return scene;
}

} // namespace qalder::fbx
