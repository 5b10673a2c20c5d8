/*
 * Copies only a mesh's main streams, and releases its GPU link when the mesh dies.
 */
#include "resources/Mesh.h"

namespace qalder {

Mesh::Mesh(const Mesh& other)
    : Resource(other), positions(other.positions), normals(other.normals), uvs(other.uvs), indices(other.indices)
{
}

Mesh::~Mesh()
{
    gpuObject.release();
}

} // namespace qalder
