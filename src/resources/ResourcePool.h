#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/Observable.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "platform/os/FileSystem.h"
#include "resources/Resource.h"
#include "resources/ResourceLoader.h"

#include <vector>

namespace qalder {

class Animation;
class BitmapFont;
class Material;
class Mesh;
class Model;
class ResourcePool;
class Sound;
class Texture;

/// Fills a new pool's loader registry. The loaders layer provides it and the entry point
/// installs it at start-up; a pool made before that has no loaders.
using ResourceLoaderInstaller = void (*)(ResourcePool& pool);
void setResourceLoaderInstaller(ResourceLoaderInstaller installer);
ResourceLoaderInstaller getResourceLoaderInstaller();

/// Weak cache of loaded resources by normalised id, and the loaders by extension. Materials
/// and models are cached as blueprints, kept until exit: the request that loads one gets the
/// loaded object, later requests fresh instances. Used on one thread at a time (the game job).
class ResourcePool : public qRefBase, public qObserver
{
public:
    /// Empty cache; the installed loaders.
    ResourcePool();
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;
    /// Stops watching the cached objects; blueprints and resources held elsewhere live on.
    ~ResourcePool() override;

    /// The resource of id ('\' read as '/'): cached, a fresh instance from a blueprint, or
    /// loaded by the loader of its extension. Empty (after an error line) when there is no
    /// extension, no loader, or no regular file of that name; empty when the loader fails.
    SharedPtr<Resource> get(const String& id);
    /// The loader of id's extension (text after the last '.'), or null after an error line.
    ResourceLoader* findLoader(const String& id);

    /// As get, then empty (after an error line) when the resource is of another kind.
    SharedPtr<Animation> getAnimation(const String& id);
    SharedPtr<BitmapFont> getBitmapFont(const String& id);
    SharedPtr<Material> getMaterial(const String& id);
    SharedPtr<Mesh> getMesh(const String& id);
    SharedPtr<Model> getModel(const String& id);
    SharedPtr<Sound> getSound(const String& id);
    SharedPtr<Texture> getTexture(const String& id);

    /// Why the latest get that came back empty failed, naming the file: its loader's error, or
    /// the pool's own error line; empty when the loader gave no reason.
    const String& getLastError() const { return lastError_; }

    /// Whether the cache has an entry under exactly this id ('\' is not converted here).
    bool hasResource(const String& id) const;
    /// Caches the resource weakly under its name (a material or model behind a new blueprint)
    /// and watches it; false, changing nothing, when the name is taken. The resource must be
    /// held by a SharedPtr already (the cache holds only a weak reference).
    bool registerResource(Resource* resource);
    /// Takes ownership of the loader for the extension (without the dot), replacing and
    /// deleting one registered before.
    void addLoader(const String& extension, ResourceLoader* loader);

    /// Drops the cache entry of a dying cached object.
    void onResourceDestroyed(const void* source);

private:
    /// Drops a blueprint that can no longer make instances.
    void dropBlueprint(const String& key, Resource* blueprint);
    template <class T> SharedPtr<T> getOfKind(const String& id, ResourceKind kind, const char* text);

    Map<String, WeakPtr<Resource>, FoldCaseStringMapSortFunctor> resources;
    Map<String, ResourceLoader*, FoldCaseStringMapSortFunctor> loaders;
    struct Loading
    {
        String id;
        FileIdentity file;
    };
    /// The files whose loaders are running, outermost first.
    std::vector<Loading> loading;
    String lastError_;
};

} // namespace qalder
