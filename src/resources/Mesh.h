#pragma once

#include "core/Array.h"
#include "core/Color.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "resources/GPUObject.h"
#include "resources/Resource.h"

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

    /// Appends the other mesh's positions, normals, uvs and colours, and its indices offset by
    /// this mesh's position count before the call. An existing GPU mesh is not rebuilt.
    void append(const Mesh& other);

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
};

} // namespace qalder
