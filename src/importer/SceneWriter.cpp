/*
 * Turns an assimp scene into the flat byte form the game reads back: a header of magic, version,
 * scene flags and axis metadata, then materials, meshes, animations, camera and light names, and
 * the node tree in pre-order. writeScene makes one walk through a Writer. A Writer without a sink
 * only counts bytes. One with a sink gathers small values in a 256 KiB buffer and hands long
 * arrays to the SceneSink directly. Running the same walk twice, once counting, is how the size
 * can go ahead of the bytes. Padding depends only on the byte count so far, so both walks agree on
 * every offset.
 */
#include "importer/SceneWriter.h"

#include "loaders/fbx/scene/ImportedSceneFormat.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qalder::importer {
namespace {

namespace format = fbx::imported;

// Small values gather in a buffer; long arrays go to the sink straight from assimp's memory.
// Without a sink it only counts, so that the size can go ahead of the bytes.
class Writer
{
public:
    // Only a writing Writer allocates the buffer; a counting one (null sink) never touches it,
    // because raw returns before any copy.
    explicit Writer(SceneSink* sink)
        : sink_(sink), buffer_(sink != nullptr ? std::make_unique_for_overwrite<char[]>(BUFFER) : nullptr)
    {
    }

    template <typename T> void value(T v) { raw(&v, sizeof v); }
    void raw(const void* data, size_t size)
    {
        // written_ grows before any early return, so the counting walk, a failed walk and a
        // writing walk all report the same total and pad the same way in align.
        written_ += size;
        if (size == 0 || sink_ == nullptr || failed_)
            return;
        // A piece that fits what is left joins the buffer. Otherwise the buffer goes out first to
        // keep the order. A piece under half the buffer then starts it afresh, and a larger one is
        // written straight from the caller's memory. With 200,000 bytes held, a 100,000-byte piece
        // flushes and is copied, while a 200,000-byte piece goes to the sink directly.
        if (size <= BUFFER - used_) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
            return;
        }
        flush();
        if (size < BUFFER / 2) {
            std::memcpy(buffer_.get(), data, size);
            used_ = size;
        } else if (!failed_ && !sink_->write(data, size)) {
            failed_ = true;
        }
    }
    /// Names longer than the format holds are cut, as assimp's own strings would be.
    void name(const aiString& s) { name(s.C_Str(), s.length); }
    void name(const char* text, size_t length)
    {
        // A length prefix, then the bytes with no NUL; a name longer than MAX_NAME keeps only its
        // first MAX_NAME bytes.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, format::MAX_NAME));
        value(n);
        raw(text, n);
    }
    template <typename T> void array(const T* values, unsigned count, size_t floats)
    {
        // Arrays are copied as they lie in assimp's memory, so they are floats only while ai_real
        // is float. The size is count elements of floats floats each: 100 vertices at 3 floats
        // give 1200 bytes.
        static_assert(sizeof(ai_real) == sizeof(float));
        raw(values, count * floats * sizeof(float));
    }
    void matrix(const aiMatrix4x4& m) { raw(&m, sizeof m); }
    /// Zero bytes up to a multiple of four from the start, where the game reads the arrays in place.
    void align()
    {
        constexpr char zeros[3] = {};
        // Negating written_ modulo 2^64 and keeping its low two bits gives the distance to the
        // next multiple of four: 13 bytes written gives 3 zero bytes, and 16 gives none.
        raw(zeros, size_t(-written_) & 3);
    }

    /// False when the sink refused a piece.
    bool finish()
    {
        flush();
        return !failed_;
    }
    uint64_t written() const { return written_; }

private:
    void flush()
    {
        // used_ resets even when the sink refuses, and later raw calls return early on failed_, so
        // nothing more reaches the sink.
        if (used_ > 0 && !failed_ && !sink_->write(buffer_.get(), used_))
            failed_ = true;
        used_ = 0;
    }

    static constexpr size_t BUFFER = 256 << 10;
    SceneSink* sink_;
    std::unique_ptr<char[]> buffer_;
    uint64_t written_ = 0;
    bool failed_ = false;
    size_t used_ = 0;
};

void writeMaterial(Writer& w, const aiMaterial& material)
{
    // Each flag bit says whether the value after it came from the material. The value is written
    // either way, so every material starts with the same fixed head: flags, name, three colour
    // floats and the factor (1 when absent).
    uint8_t flags = 0;
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
        flags |= format::MATERIAL_NAME;
    aiColor3D diffuse;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
        flags |= format::MATERIAL_DIFFUSE;
    float factor = 1;
    if (material.Get("$raw.DiffuseFactor", 0, 0, factor) == AI_SUCCESS)
        flags |= format::MATERIAL_FACTOR;
    w.value(flags);
    w.name(name);
    w.raw(&diffuse, sizeof diffuse);
    w.value(factor);
    // Slots are sized by the diffuse texture count, but a texture whose path cannot be read is
    // dropped and the ones after it move down. transforms and hasTransform are therefore filled at
    // paths' index, not at t. With three textures and the second unreadable, the entries are
    // texture 0's and texture 2's.
    std::vector<aiUVTransform> transforms(material.GetTextureCount(aiTextureType_DIFFUSE));
    std::vector<bool> hasTransform(transforms.size());
    std::vector<aiString> paths;
    for (unsigned t = 0; t < transforms.size(); ++t) {
        aiString path;
        if (material.GetTexture(aiTextureType_DIFFUSE, t, &path) != AI_SUCCESS)
            continue;
        paths.push_back(path);
        hasTransform[paths.size() - 1] = material.Get(AI_MATKEY_UVTRANSFORM(aiTextureType_DIFFUSE, t),
                                                      transforms[paths.size() - 1]) == AI_SUCCESS;
    }
    w.value(static_cast<uint32_t>(paths.size()));
    for (size_t t = 0; t < paths.size(); ++t) {
        w.name(paths[t]);
        // Every path gets its transform flag and five floats, written even when the flag is 0.
        w.value(static_cast<uint8_t>(hasTransform[t]));
        const aiUVTransform& uv = transforms[t];
        w.value(float(uv.mTranslation.x));
        w.value(float(uv.mTranslation.y));
        w.value(float(uv.mScaling.x));
        w.value(float(uv.mScaling.y));
        w.value(float(uv.mRotation));
    }
}

void writeMesh(Writer& w, const aiMesh& mesh)
{
    w.value(uint32_t(mesh.mMaterialIndex));
    const unsigned n = mesh.mNumVertices;
    w.value(uint32_t(n));
    uint8_t flags = 0;
    if (mesh.HasNormals())
        flags |= format::MESH_NORMALS;
    if (mesh.HasTangentsAndBitangents())
        flags |= format::MESH_TANGENTS;
    if (mesh.HasTextureCoords(0))
        flags |= format::MESH_UVS;
    if (mesh.HasVertexColors(0))
        flags |= format::MESH_COLORS;
    w.value(flags);
    // The name and flag bytes before this can leave any offset, so the vertex arrays are padded to
    // start on a multiple of four. The arrays follow in a fixed order: positions, normals,
    // tangents then bitangents, channel-0 UVs at three floats each, and set-0 colours at four.
    w.align();
    if (n > 0)
        w.array(mesh.mVertices, n, 3);
    if (flags & format::MESH_NORMALS)
        w.array(mesh.mNormals, n, 3);
    if (flags & format::MESH_TANGENTS) {
        w.array(mesh.mTangents, n, 3);
        w.array(mesh.mBitangents, n, 3);
    }
    if (flags & format::MESH_UVS)
        w.array(mesh.mTextureCoords[0], n, 3);
    if (flags & format::MESH_COLORS)
        w.array(mesh.mColors[0], n, 4);
    w.value(uint32_t(mesh.mNumFaces));
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Faces may differ in index count, so each one carries its own count ahead of its indices.
        w.value(uint32_t(face.mNumIndices));
        w.raw(face.mIndices, face.mNumIndices * sizeof(unsigned));
    }
    w.value(uint32_t(mesh.mNumBones));
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        w.name(bone.mName);
        w.matrix(bone.mOffsetMatrix);
        w.value(uint32_t(bone.mNumWeights));
        // Padded again because the bone name before it can have any length. Each weight is 8
        // bytes, as the static_assert holds.
        w.align();
        static_assert(sizeof(aiVertexWeight) == 8);
        w.raw(bone.mWeights, bone.mNumWeights * sizeof(aiVertexWeight));
    }
}

// Each key is its time widened to double, followed by FLOATS floats copied raw: 3 for vectors and
// 4 for quaternions. Ten rotation keys take 4 + 10 × 24 bytes.
template <typename Key, size_t FLOATS> void writeKeys(Writer& w, const Key* keys, unsigned count)
{
    w.value(uint32_t(count));
    for (unsigned k = 0; k < count; ++k) {
        w.value(double(keys[k].mTime));
        w.raw(&keys[k].mValue, FLOATS * sizeof(float));
    }
}

void writeAnimation(Writer& w, const aiAnimation& animation)
{
    w.name(animation.mName);
    w.value(double(animation.mDuration));
    w.value(double(animation.mTicksPerSecond));
    w.value(uint32_t(animation.mNumChannels));
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
        const aiNodeAnim& channel = *animation.mChannels[c];
        w.name(channel.mNodeName);
        // Each channel holds its position, rotation and scaling keys, in that order.
        writeKeys<aiVectorKey, 3>(w, channel.mPositionKeys, channel.mNumPositionKeys);
        static_assert(sizeof(aiQuaternion) == 4 * sizeof(float));
        writeKeys<aiQuatKey, 4>(w, channel.mRotationKeys, channel.mNumRotationKeys);
        writeKeys<aiVectorKey, 3>(w, channel.mScalingKeys, channel.mNumScalingKeys);
    }
}

void writeNodes(Writer& w, const aiNode& root)
{
    // Depth first without recursion: assimp's tree may be deep.
    std::vector<const aiNode*> pending{&root};
    while (!pending.empty()) {
        const aiNode& node = *pending.back();
        pending.pop_back();
        w.name(node.mName);
        w.matrix(node.mTransformation);
        w.value(uint32_t(node.mNumMeshes));
        w.raw(node.mMeshes, node.mNumMeshes * sizeof(unsigned));
        uint8_t flags = 0;
        bool isNull = false;
        // attribute is written as -1 when the metadata lacks it, and the flags tell the reader
        // which of the values are real.
        int32_t attribute = -1;
        if (node.mMetaData && node.mMetaData->Get("IsNull", isNull))
            flags |= format::NODE_HAS_IS_NULL | (isNull ? format::NODE_IS_NULL : 0);
        if (node.mMetaData && node.mMetaData->Get("DefaultAttributeIndex", attribute))
            flags |= format::NODE_HAS_ATTRIBUTE_INDEX;
        w.value(flags);
        w.value(attribute);
        w.value(uint32_t(node.mNumChildren));
        // Children are pushed last first, so the first child is popped next. This gives the same
        // pre-order as recursion: a node, then its whole first subtree, then its second. The
        // reader rebuilds the tree from each node's child count.
        for (unsigned c = node.mNumChildren; c-- > 0;)
            pending.push_back(node.mChildren[c]);
    }
}

void writeScene(Writer& w, const aiScene& scene)
{
    w.raw(format::MAGIC, sizeof format::MAGIC);
    w.value(format::VERSION);
    w.value(uint32_t(scene.mFlags));
    for (const char* key : format::AXIS_KEYS) {
        int32_t value = 0;
        // Each axis key is a presence byte followed by its int32 value, which is 0 when the key is
        // absent.
        const bool present = scene.mMetaData && scene.mMetaData->Get(key, value);
        w.value(uint8_t(present));
        w.value(value);
    }
    w.value(uint32_t(scene.mNumMaterials));
    for (unsigned i = 0; i < scene.mNumMaterials; ++i)
        writeMaterial(w, *scene.mMaterials[i]);
    w.value(uint32_t(scene.mNumMeshes));
    for (unsigned i = 0; i < scene.mNumMeshes; ++i)
        writeMesh(w, *scene.mMeshes[i]);
    w.value(uint32_t(scene.mNumAnimations));
    for (unsigned i = 0; i < scene.mNumAnimations; ++i)
        writeAnimation(w, *scene.mAnimations[i]);
    w.value(uint32_t(scene.mNumCameras));
    for (unsigned i = 0; i < scene.mNumCameras; ++i)
        w.name(scene.mCameras[i]->mName);
    w.value(uint32_t(scene.mNumLights));
    for (unsigned i = 0; i < scene.mNumLights; ++i)
        w.name(scene.mLights[i]->mName);
    writeNodes(w, *scene.mRootNode);
}

class StringSink : public SceneSink
{
public:
    std::string out;
    bool write(const void* data, size_t size) override
    {
        out.append(static_cast<const char*>(data), size);
        return true;
    }
};

} // namespace

uint64_t importedSceneSize(const aiScene& scene)
{
    // The same walk with no sink copies nothing and only advances written_, so the result equals
    // what writeImportedScene hands a sink for the same scene.
    Writer w(nullptr);
    writeScene(w, scene);
    return w.written();
}

bool writeImportedScene(const aiScene& scene, SceneSink& sink)
{
    Writer w(&sink);
    writeScene(w, scene);
    return w.finish();
}

std::string writeImportedScene(const aiScene& scene)
{
    StringSink sink;
    // The size is reserved from a counting walk so the appends never reallocate, at the cost of
    // walking the scene twice. StringSink never refuses, so the result goes unchecked.
    sink.out.reserve(importedSceneSize(scene));
    writeImportedScene(scene, sink);
    return std::move(sink.out);
}

} // namespace qalder::importer
