#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "resources/PrimitiveMode.h"

#include <cstdint>

namespace qalder {

class Material;
class Mesh;

/// One drawable part of a model: a range of a (possibly shared) mesh's indices, drawn with
/// its own material. Owned by models through SharedPtr.
class Surface : public qRefBase
{
public:
    /// The engine always passes PM_TRIANGLES.
    explicit Surface(PrimitiveMode mode);
    /// Same name, draw range, primitive mode and mesh; a new Material copied from the
    /// source's; useSpriteHack is not copied.
    Surface(const Surface& other);
    Surface& operator=(const Surface&) = delete;
    ~Surface() override;

    /// Stores the mesh and draws all of it: lastVertex is the position count - 1, which wraps
    /// for a mesh without positions; without a mesh the range is all 0.
    void setMesh(const SharedPtr<Mesh>& newMesh);
    /// False while the mesh's GPU object or the material is not ready; a surface without a
    /// mesh or material is ready on that account.
    bool isReady() const;

    /// Makes the renderer drop the rotation of the model-view transform (faces the camera).
    bool useSpriteHack = false;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t lastVertex = 0;
    String name;
    SharedPtr<Mesh> mesh;
    SharedPtr<Material> material;
    PrimitiveMode primitiveMode;
};

} // namespace qalder
