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

void Mesh::append(const Mesh& other)
{
    uint32_t offset = positions.count();
    positions.append(other.positions);
    normals.append(other.normals);
    uvs.append(other.uvs);
    colours.append(other.colours);
    // Read the count first: other may be this mesh.
    uint32_t count = other.indices.count();
    for (uint32_t i = 0; i < count; ++i)
        indices.add(other.indices[i] + offset);
    markChanged();
}

} // namespace qalder
