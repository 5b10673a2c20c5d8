#pragma once

#include "render/gl/GLCache.h"

namespace qalder {

class Mesh;

/// A mesh uploaded once into one vertex array object: a tightly packed buffer per stream
/// (attributes 0 positions, 1 normals, 2 uvs, 3 colours, 4 bone weights, 5 bone indices) and
/// the element buffer. A name is 0 for a stream the mesh did not have. Context thread only.
class GLMesh : public CachedGPUObject
{
public:
    /// Fatal "Array index out of range!" without positions and "Mesh has no indices. With the
    /// current (or last) setup, that shouldn't happen!" without indices; nothing is made then.
    explicit GLMesh(const Mesh& mesh);
    GLMesh(const GLMesh&) = delete;
    GLMesh& operator=(const GLMesh&) = delete;
    ~GLMesh() override;

    void bind() const;
    /// Binds the vertex array with its per-instance model matrices read from the buffer (once
    /// per buffer: the vertex array keeps them).
    void bindWithInstances(unsigned buffer);

    unsigned vertexArray = 0;
    unsigned positionBuffer = 0;
    unsigned indexBuffer = 0;
    unsigned normalBuffer = 0;
    unsigned uvBuffer = 0;
    unsigned colourBuffer = 0;
    unsigned boneWeightBuffer = 0;
    unsigned boneIndexBuffer = 0;
    /// The instance buffer the vertex array reads its model matrices from; 0 for none yet.
    unsigned instanceBuffer = 0;
};

} // namespace qalder
