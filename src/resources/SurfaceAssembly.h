#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace qalder {

class Material;
class ResourcePool;

/// The part of a mesh one surface draws: a run of indices and the vertices they reach.
struct SurfaceRange
{
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t lastVertex = 0;

    /// All of mesh's indices and vertices; lastVertex wraps for a mesh without positions.
    static SurfaceRange whole(const Mesh& mesh) { return {0, mesh.indices.count(), 0, mesh.positions.count() - 1}; }
};

/// A triangle surface drawing range of mesh with material.
SharedPtr<Surface> makeSurface(const SharedPtr<Mesh>& mesh, const SharedPtr<Material>& material,
                               const SurfaceRange& range, const String& name = String());

/// Materials by name, as the scene readers collect them.
using MaterialsByName = Map<String, SharedPtr<Material>>;

/// The material a face group names; null, with a warning, when there is none. A found material
/// is registered with pool when one is given.
const SharedPtr<Material>* materialOfGroup(const MaterialsByName& materials, const String& group, ResourcePool* pool);

/// The numbers 0 to count - 1 as a range (clang's library support cannot take std::views::iota
/// from GCC's headers, and the fuzz build uses clang).
struct FirstNumbers
{
    struct Iterator
    {
        uint32_t value;
        uint32_t operator*() const { return value; }
        Iterator& operator++()
        {
            ++value;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return value != other.value; }
    };
    uint32_t count;
    Iterator begin() const { return {0}; }
    Iterator end() const { return {count}; }
};

/// Appends the corners of faces (cornersOf(face) lists them) to the mesh's indices. The range
/// covers the new indices and the smallest to the largest vertex they use.
template <class Faces, class CornersOf>
SurfaceRange appendIndexRun(Mesh& mesh, const Faces& faces, CornersOf&& cornersOf)
{
    SurfaceRange range;
    range.firstIndex = mesh.indices.count();
    // Room for the whole run at once and the bounds kept in locals: adding index by index
    // re-read the array and the range after every write.
    uint32_t total = 0;
    for (auto face : faces)
        total += uint32_t(std::size(cornersOf(face)));
    uint32_t firstVertex = UINT32_MAX, lastVertex = 0;
    if (total > 0) {
        uint32_t* written = mesh.indices.addUninitialized(total);
        for (auto face : faces) {
            for (uint32_t index : cornersOf(face)) {
                *written++ = index;
                firstVertex = std::min(firstVertex, index);
                lastVertex = std::max(lastVertex, index);
            }
        }
    }
    range.firstVertex = firstVertex;
    range.lastVertex = lastVertex;
    range.indexCount = total;
    return range;
}

/// Indexes faceCount triangles into mesh and gives model their surfaces, all named name: one
/// per face group (the faces listed under a material's name), or without groups one over every
/// face with a new opaque material. A group whose material is missing is skipped; materials
/// used are registered with pool when one is given. The surfaces are left in the order they were
/// added: sortSurfaces orders them once the model's last mesh is in.
template <class FaceIndex, class CornersOf>
void addMaterialRuns(Model& model, const SharedPtr<Mesh>& mesh, const String& name, uint32_t faceCount,
                     const Map<String, Array<FaceIndex>>& groups, const MaterialsByName& materials,
                     CornersOf&& cornersOf, ResourcePool* pool = nullptr)
{
    if (faceCount == 0)
        return;
    if (groups.isEmpty()) {
        mesh->indices.setCapacity(faceCount * 3);
        appendIndexRun(*mesh, FirstNumbers{faceCount}, cornersOf);
        model.surfaces.add(
            makeSurface(mesh, SharedPtr<Material>(new Material(MT_OPAQUE)), SurfaceRange::whole(*mesh), name));
        return;
    }
    // Room for every face at once: the runs would otherwise grow the indices a little at a time.
    mesh->indices.setCapacity(mesh->indices.count() + faceCount * 3);
    for (uint32_t g = 0; g < groups.count(); ++g) {
        const SharedPtr<Material>* material = materialOfGroup(materials, groups.keyAt(g), pool);
        if (material == nullptr)
            continue;
        const SurfaceRange run = appendIndexRun(*mesh, groups.valueAt(g), cornersOf);
        model.surfaces.add(makeSurface(mesh, *material, run, name));
    }
}

/// Sorts the model's surfaces by name, equal names in the order they were added, and marks them
/// sorted: once per model, as a sort after each of thousands of meshes cost more than the rest of
/// the load.
void sortSurfaces(Model& model);

} // namespace qalder
