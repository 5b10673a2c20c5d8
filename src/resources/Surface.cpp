/*
 * Surface construction, copying, mesh assignment and readiness. A copied surface shares the mesh
 * but gets its own Material, so editing the copy's material leaves the source's alone.
 */
#include "resources/Surface.h"

#include "resources/Material.h"
#include "resources/Mesh.h"

namespace qalder {

Surface::Surface(PrimitiveMode mode) : primitiveMode(mode) {}

Surface::Surface(const Surface& other)
    : qRefBase(),
      firstIndex(other.firstIndex),
      indexCount(other.indexCount),
      firstVertex(other.firstVertex),
      lastVertex(other.lastVertex),
      name(other.name),
      mesh(other.mesh),
      primitiveMode(other.primitiveMode)
{
    // Without a source material the copy's material stays empty.
    if (Material* source = other.material.get())
        material = SharedPtr<Material>(new Material(*source));
}

Surface::~Surface()
{
    material.reset();
    mesh.reset();
}

void Surface::setMesh(const SharedPtr<Mesh>& newMesh)
{
    mesh = newMesh;
    firstIndex = 0;
    firstVertex = 0;
    Mesh* m = mesh.get();
    // For example, a mesh with 36 indices and 24 positions gives indexCount 36 and lastVertex 23.
    indexCount = m ? m->indices.count() : 0;
    lastVertex = m ? m->positions.count() - 1 : 0;
}

bool Surface::isReady() const
{
    if (Mesh* m = mesh.get(); m && !m->isUploaded())
        return false;
    if (Material* mat = material.get(); mat && !mat->isReady())
        return false;
    return true;
}

} // namespace qalder
