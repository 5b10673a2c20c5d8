#pragma once

#include "core/Array.h"
#include "core/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "resources/GPUObject.h"
#include "resources/Resource.h"

#include <atomic>
#include <cstdint>

namespace qalder {

/// Geometry resource: parallel per-vertex streams (entry i of each belongs to vertex i, which
/// nothing checks) and a triangle index list, uploaded by the renderer into one GPU mesh.
class Mesh : public Resource
{
public:
    /// Kind 3: a mesh that a loader names.
    explicit Mesh(const String& meshName) : Resource(meshName, RK_MESH) {}
    /// Kind 0, no name: a mesh built in code.
    Mesh() : Resource(RK_UNTYPED) {}
    /// Copies kind, name, positions, normals, uvs and indices; the other streams start empty.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override;

    /// Called after editing the streams of a mesh that may have been drawn: its GPU copy is
    /// stale from now on, and the renderer makes it again before the mesh is next drawn.
    void markChanged() { changes_.fetch_add(1, std::memory_order_acq_rel); }
    /// The number of changes marked; the renderer reads it before it copies the streams.
    uint32_t changeCount() const { return changes_.load(std::memory_order_acquire); }
    /// The renderer, once the GPU copy holds the streams as they were at the count given.
    void setUploadedChanges(uint32_t changes) { uploaded_.store(changes, std::memory_order_release); }
    /// True while the GPU copy lives and no change was marked since it was made.
    bool isUploaded() const
    {
        return gpuObject.isAlive() && uploaded_.load(std::memory_order_acquire) == changeCount();
    }

    Array<Vector3> positions;
    Array<Vector3> normals;
    Array<Vector2> uvs;
    Array<uint32_t> indices;
    Array<Color> colours;
    Array<Vector3> binormals;
    Array<Vector3> tangents;
    Array<Vector4> boneWeights;
    /// Four per vertex, matching the four bone weights.
    Array<uint32_t> boneIndices;
    GPULink gpuObject;

private:
    std::atomic<uint32_t> changes_{0};
    /// The change count the GPU copy was made at.
    std::atomic<uint32_t> uploaded_{0};
};

} // namespace qalder
