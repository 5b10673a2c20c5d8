#pragma once

#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "resources/Material.h"
#include "resources/ResourcePool.h"
#include "scene/Object.h"
#include "scene/ObjectLoader.h"

#include <cstdint>

namespace qalder {

class ObjectFactory;

/// Gives a new factory its object loaders (with the factory's pool, null allowed). The loaders
/// layer provides it and the entry point installs it at start-up; a factory made before that
/// has no loaders.
using ObjectLoaderInstaller = void (*)(ObjectFactory& factory, ResourcePool* pool);
void setObjectLoaderInstaller(ObjectLoaderInstaller installer);
ObjectLoaderInstaller getObjectLoaderInstaller();

/// Makes ready-to-place objects: from files (by an object loader of the extension, else as a
/// pool model), primitives and image posters. Used on the scripts' thread.
class ObjectFactory : public qRefBase
{
public:
    /// No pool: files load only through the object loaders, and there are no posters.
    ObjectFactory();
    /// Holds the pool (null allowed).
    explicit ObjectFactory(ResourcePool* resourcePool);
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;
    ~ObjectFactory() override;

    /// Registers the loader of an extension (any letter case), replacing an earlier one.
    void addLoader(const String& extension, const SharedPtr<ObjectLoader>& loader);

    /// The object of the file: the loader of its extension's result unchanged, else a new
    /// object with the pool's model of the file. Empty after an error line on failure.
    SharedPtr<Object> Load(const String& file);
    /// As Load, with every surface of the model given the pool's material; empty without a
    /// pool, without a model, or when the material cannot be had.
    SharedPtr<Object> Load(const String& file, const String& material);

    static SharedPtr<Object> createCapsule(float radius, float length, uint32_t complexity);
    static SharedPtr<Object> createCone(float radius, float length, uint32_t complexity);
    static SharedPtr<Object> createCube();
    static SharedPtr<Object> createCylinder(float radius, float length, uint32_t complexity);
    /// A unit sphere subdivided complexity times (0 gives an octahedron).
    static SharedPtr<Object> createSphere(uint32_t complexity);
    /// A plane the image's pixel size in units, showing exactly the image even when its
    /// texture is enlarged to power-of-two sides. Empty without a pool (a warning) or image.
    SharedPtr<Object> createPoster(const String& image, qMaterialType type, qDrawMode drawMode);

private:
    Map<String, SharedPtr<ObjectLoader>, FoldCaseStringMapSortFunctor> loaders_;
    SharedPtr<ResourcePool> pool_;
};

} // namespace qalder
