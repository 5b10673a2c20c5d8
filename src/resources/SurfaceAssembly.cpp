/*
 * Helpers that the scene readers call while building a model: makeSurface packages a mesh range
 * with a material, and materialOfGroup resolves a face group's material and registers it with the
 * pool. sortSurfaces runs once after all of a model's meshes are added.
 */
#include "resources/SurfaceAssembly.h"

#include "core/Log.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"

#include <algorithm>

namespace qalder {

SharedPtr<Surface> makeSurface(const SharedPtr<Mesh>& mesh, const SharedPtr<Material>& material,
                               const SurfaceRange& range, const String& name)
{
    // The fields are set directly rather than through setMesh, so the caller's range is kept
    // instead of the whole mesh.
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->mesh = mesh;
    surface->material = material;
    surface->firstIndex = range.firstIndex;
    surface->indexCount = range.indexCount;
    surface->firstVertex = range.firstVertex;
    surface->lastVertex = range.lastVertex;
    surface->name = name;
    return surface;
}

const SharedPtr<Material>* materialOfGroup(const MaterialsByName& materials, const String& group, ResourcePool* pool)
{
    const uint32_t found = materials.find(group);
    // find reports a missing key by returning count().
    if (found == materials.count()) {
        Logger::warning("Found a material group without a material?! Lol wut?!");
        return nullptr;
    }
    const SharedPtr<Material>& material = materials.valueAt(found);
    // A material that several meshes use stays registered under the first.
    if (pool != nullptr)
        pool->registerResource(material.get());
    // The pointer points into the map, so it stays usable only while materials is not changed.
    return &material;
}

void sortSurfaces(Model& model)
{
    // A stable sort keeps surfaces with equal names in the order addMaterialRuns added them.
    std::stable_sort(model.surfaces.begin(), model.surfaces.end(), SurfacePtrNameSortFunctor());
    model.surfaces.setSorted(true);
}

} // namespace qalder
