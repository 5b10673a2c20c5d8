#pragma once

#include "core/Map.h"
#include "loaders/fbx/FBXReader.h"
#include "resources/Material.h"

namespace qalder {

class Color;

/// The materials of one node, keyed by their resource names.
using FBXMaterialMap = Map<String, SharedPtr<Material>>;

/// Turns the surface materials of one node into engine Materials; the mesh reader registers
/// those its surfaces use.
class FBXMaterial : public FBXReader
{
public:
    explicit FBXMaterial(ResourcePool* pool) : FBXReader(pool) {}
    virtual ~FBXMaterial() = default;

    /// A null material succeeds and makes nothing. Materials are skinned when the model already
    /// has joint records.
    virtual bool read(const fbx::Material* source, const SharedPtr<Model>& model);

    FBXMaterialMap materials;

private:
    /// True when the first diffuse file texture loaded and was attached.
    bool readTexture(const fbx::Material& source, const SharedPtr<Material>& material);
    /// Diffuse colour times factor; black when either is missing.
    bool readColor(const fbx::Material& source, Color& color);
};

} // namespace qalder
