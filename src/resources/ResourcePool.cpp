#include "resources/ResourcePool.h"

#include "core/Array.h"
#include "core/Log.h"
#include "core/StartupHook.h"
#include "resources/Animation.h"
#include "resources/BitmapFont.h"
#include "resources/Material.h"
#include "resources/MaterialBlueprint.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ModelBlueprint.h"
#include "resources/ResourceFile.h"
#include "resources/Sound.h"
#include "resources/Texture.h"

#include <fstream>
#include <mutex>

namespace qalder {

namespace {

StartupHook<ResourceLoaderInstaller> installedLoaders;

/// The strong references of every pool to its blueprints: blueprints outlive their pool and
/// go at exit. Pools on different threads share it.
struct BlueprintKeeper
{
    std::mutex mutex;
    Array<SharedPtr<Resource>> blueprints;

    void keep(const SharedPtr<Resource>& blueprint)
    {
        std::lock_guard<std::mutex> lock(mutex);
        blueprints.add(blueprint);
    }
    /// Returns the kept reference, so that it dies outside the lock.
    SharedPtr<Resource> release(const Resource* blueprint)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (uint32_t i = 0; i < blueprints.count(); ++i) {
            if (blueprints[i].get() == blueprint) {
                SharedPtr<Resource> kept = blueprints[i];
                blueprints.removeAt(i);
                return kept;
            }
        }
        return SharedPtr<Resource>();
    }
};

BlueprintKeeper& blueprintKeeper()
{
    static BlueprintKeeper keeper;
    return keeper;
}

} // namespace

void setResourceLoaderInstaller(ResourceLoaderInstaller installer)
{
    installedLoaders.install(installer);
}

ResourceLoaderInstaller getResourceLoaderInstaller()
{
    return installedLoaders.get();
}

ResourcePool::ResourcePool()
{
    // Built on first use, so it is destroyed after every pool made later.
    blueprintKeeper();
    if (ResourceLoaderInstaller installer = getResourceLoaderInstaller())
        installer(*this);
}

ResourcePool::~ResourcePool()
{
    for (uint32_t i = 0; i < resources.count(); ++i) {
        if (SharedPtr<Resource> cached = resources.valueAt(i).lock())
            cached->removeObserver(this, NT_DESTRUCTION);
    }
    for (uint32_t i = 0; i < loaders.count(); ++i)
        delete loaders.valueAt(i);
    loaders.clear();
    resources.clear();
}

void ResourcePool::addLoader(const String& extension, ResourceLoader* loader)
{
    uint32_t index = loaders.find(extension);
    if (index != loaders.count()) {
        delete loaders.valueAt(index);
        loaders.valueAt(index) = loader;
        return;
    }
    loaders.insert(extension, loader);
}

SharedPtr<Resource> ResourcePool::get(const String& id)
{
    String lookupId = toForwardSlashes(id);

    // A hit: the resource itself, or a fresh instance from its blueprint.
    uint32_t index = resources.find(lookupId);
    if (index != resources.count()) {
        String key = resources.keyAt(index);
        SharedPtr<Resource> cached = resources.valueAt(index).lock();
        if (cached && cached->kind != RK_MATERIAL && cached->kind != RK_MODEL)
            return cached;
        if (cached) {
            SharedPtr<Resource> instance;
            if (auto* material = dynamic_cast<MaterialBlueprint*>(cached.get()))
                instance = material->createInstance();
            else if (auto* model = dynamic_cast<ModelBlueprint*>(cached.get()))
                instance = model->createInstance();
            else
                return cached;
            if (instance)
                return instance;
            // A shared part died: load the file again.
            dropBlueprint(key, cached.get());
        }
    }

    // A miss: the loader of the extension reads the file.
    ResourceLoader* loader = findLoader(id);
    if (loader == nullptr)
        return SharedPtr<Resource>();
    std::ifstream stream;
    FileIdentity file;
    if (!openResourceFile(lookupId.view(), stream, &file)) {
        lastError_ = String("ResourcePool: couldn't open file:", lookupId);
        Logger::error(lastError_);
        return SharedPtr<Resource>();
    }
    // A file that asks, through its loader, for itself or for a file asking for it would
    // recurse until the stack runs out; so would one naming itself by ever longer paths
    // ("dir//a", "dir///a", ...), which only the file's identity tells.
    for (const Loading& outer : loading) {
        if (outer.id.compare(lookupId, false) == 0 || outer.file == file) {
            lastError_ = String("ResourcePool: ", lookupId, " refers to itself while it loads");
            Logger::error(lastError_);
            return SharedPtr<Resource>();
        }
    }
    loading.push_back(Loading{lookupId, file});
    struct Unwind
    {
        std::vector<Loading>& chain;
        ~Unwind() { chain.pop_back(); }
    } unwind{loading};
    // Cleared first: a loader that gives no reason must not pass on one of an earlier load.
    loader->error = String();
    SharedPtr<Resource> loaded = loader->Load(stream, lookupId);
    if (!loaded)
        lastError_ = loader->error;
    return loaded;
}

void ResourcePool::dropBlueprint(const String& key, Resource* blueprint)
{
    blueprint->removeObserver(this, NT_DESTRUCTION);
    resources.remove(key);
    blueprintKeeper().release(blueprint);
}

ResourceLoader* ResourcePool::findLoader(const String& id)
{
    String extension = getFileExtension(id);
    if (extension.isEmpty()) {
        lastError_ = String("ResourcePool: Unable to determine resource type by ID. No extension found. Resource: ",
                            id);
        Logger::error(String(lastError_, "\n"));
        return nullptr;
    }
    uint32_t index = loaders.find(extension);
    if (index == loaders.count()) {
        lastError_ = String("ResourcePool: No Resource loader found for file extension: ", extension,
                            String(" Resource: ", id));
        Logger::error(String(lastError_, "\n"));
        return nullptr;
    }
    return loaders.valueAt(index);
}

template <class T> SharedPtr<T> ResourcePool::getOfKind(const String& id, ResourceKind kind, const char* text)
{
    SharedPtr<Resource> resource = get(id);
    if (!resource)
        return SharedPtr<T>();
    SharedPtr<T> typed = dynamicPointerCast<T>(resource);
    if (resource->kind != kind || !typed) {
        lastError_ = String("ResourcePool:", id, text);
        Logger::error(lastError_);
        return SharedPtr<T>();
    }
    return typed;
}

SharedPtr<Animation> ResourcePool::getAnimation(const String& id)
{
    return getOfKind<Animation>(id, RK_MODEL_ANIMATION, ": Requested resource is not an animation");
}

SharedPtr<BitmapFont> ResourcePool::getBitmapFont(const String& id)
{
    return getOfKind<BitmapFont>(id, RK_BITMAP_FONT, ": Requested resource is not a bitmap font");
}

SharedPtr<Material> ResourcePool::getMaterial(const String& id)
{
    return getOfKind<Material>(id, RK_MATERIAL, ": Requested resource is not a Material");
}

SharedPtr<Mesh> ResourcePool::getMesh(const String& id)
{
    return getOfKind<Mesh>(id, RK_MESH, ": Requested resource is not a mesh");
}

SharedPtr<Model> ResourcePool::getModel(const String& id)
{
    return getOfKind<Model>(id, RK_MODEL, ": Requested resource is not a Model");
}

SharedPtr<Sound> ResourcePool::getSound(const String& id)
{
    return getOfKind<Sound>(id, RK_SOUND, ": Requested resource is not a sound");
}

SharedPtr<Texture> ResourcePool::getTexture(const String& id)
{
    return getOfKind<Texture>(id, RK_TEXTURE, ": Requested resource is not a texture");
}

bool ResourcePool::hasResource(const String& id) const
{
    return resources.contains(id);
}

bool ResourcePool::registerResource(Resource* resource)
{
    if (resources.contains(resource->name))
        return false;
    Resource* cached = resource;
    SharedPtr<Resource> blueprint;
    if (auto* material = resource->kind == RK_MATERIAL ? dynamic_cast<Material*>(resource) : nullptr)
        blueprint = SharedPtr<Resource>(new MaterialBlueprint(*material));
    else if (auto* model = resource->kind == RK_MODEL ? dynamic_cast<Model*>(resource) : nullptr)
        blueprint = SharedPtr<Resource>(new ModelBlueprint(*model));
    if (blueprint) {
        blueprintKeeper().keep(blueprint);
        cached = blueprint.get();
    }
    // Kept in order: a model registers a name per mesh, material and texture, each looked up
    // first, and a lookup in an unsorted map compares every name.
    resources.insertInOrder(cached->name,
                            WeakPtr<Resource>(SharedPtr<Resource>::fromBlock(ReferenceBlock::of(cached))));
    cached->addObserver(this, NT_DESTRUCTION, nullptr, &ResourcePool::onResourceDestroyed);
    return true;
}

void ResourcePool::onResourceDestroyed(const void* source)
{
    if (source == nullptr)
        return;
    const auto* resource = static_cast<const Resource*>(static_cast<const Observable*>(source));
    uint32_t index = resources.find(resource->name);
    // Another live resource may hold the name by now: only a dead entry goes.
    if (index != resources.count() && resources.valueAt(index).expired())
        resources.removeAt(index);
}

} // namespace qalder
