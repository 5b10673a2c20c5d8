#include "render/gl/GLCache.h"

#include "app/ThreadDispatcher.h"
#include "render/gl/GLErrors.h"
#include "render/gl/GLMesh.h"
#include "render/gl/GLShader.h"
#include "render/gl/GLShaderSet.h"
#include "render/gl/GLShadowMap.h"
#include "render/gl/GLTexture.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/ShaderSet.h"
#include "resources/Surface.h"
#include "resources/Texture.h"

#include <GL/glew.h>

#include <mutex>
#include <utility>

namespace qalder {

// Orders a resource's release (any thread) against a clear that frees the same element on the
// context-owning thread: whoever takes the object's element pointer first decides its fate.
static std::mutex elementClaim;

void CachedGPUObject::releaseCacheElement()
{
    std::lock_guard<std::mutex> lock(elementClaim);
    if (CacheListElt* element = cacheElement_.exchange(nullptr, std::memory_order_acq_rel))
        element->release();
}

void CacheListElt::release()
{
    if (dispatcher == nullptr) {
        destroy();
        return;
    }
    std::weak_ptr<void> listed = generation;
    CacheListElt* element = this;
    dispatcher->post([element, listed]() {
        // Still listed unless the cache was cleared (or destroyed) since: clearing freed it.
        if (!listed.expired())
            element->destroy();
    });
}

void CacheListElt::destroy()
{
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    object.reset();
    delete this;
}

Cache::Cache() : generation_(std::make_shared<int>(0)) {}

Cache::~Cache()
{
    clear();
}

void Cache::add(const SharedPtr<CachedGPUObject>& object, ThreadDispatcher* dispatcher)
{
    auto* element = new CacheListElt;
    element->object = object;
    element->dispatcher = dispatcher;
    element->generation = generation_;
    element->prev = &head_;
    element->next = head_.next;
    if (head_.next)
        head_.next->prev = element;
    head_.next = element;
    std::lock_guard<std::mutex> lock(elementClaim);
    object->cacheElement_.store(element, std::memory_order_release);
}

void Cache::clear()
{
    // Releases already posted must find their elements gone.
    generation_ = std::make_shared<int>(0);
    while (CacheListElt* element = head_.next) {
        {
            std::lock_guard<std::mutex> lock(elementClaim);
            // Every listed object is a CachedGPUObject: add takes nothing else.
            if (auto* object = static_cast<CachedGPUObject*>(element->object.get()))
                object->cacheElement_.store(nullptr, std::memory_order_release);
        }
        element->destroy();
    }
}

template <class T, class... Args> void GLCache::make(GPULink& link, ThreadDispatcher* dispatcher, Args&&... args)
{
    // A fatal error in the constructor leaves through here: nothing was linked or added.
    SharedPtr<CachedGPUObject> object(new T(std::forward<Args>(args)...));
    if (!object)
        reportError(1, "GLCache: Out of memory for a GPU object");
    link.set(object);
    add(object, dispatcher);
}

void GLCache::renderObject(Surface& surface, ThreadDispatcher* dispatcher)
{
    if (SharedPtr<Material> surfaceMaterial = surface.material)
        material(*surfaceMaterial, dispatcher);
    if (SharedPtr<Mesh> surfaceMesh = surface.mesh)
        mesh(*surfaceMesh, dispatcher);
}

void GLCache::material(Material& surfaceMaterial, ThreadDispatcher* dispatcher)
{
    if (SharedPtr<ShaderSet> set = surfaceMaterial.shaderSet)
        shaderSet(*set, dispatcher);
    // An empty slot is skipped, as Material::isReady skips it: stopping there would leave the
    // later slots without GL textures and the material never ready.
    for (const TextureInfo& slot : surfaceMaterial.textures) {
        if (SharedPtr<Texture> slotTexture = slot.texture)
            texture(*slotTexture, dispatcher);
    }
}

void GLCache::mesh(Mesh& source, ThreadDispatcher* dispatcher)
{
    if (source.isUploaded())
        return;
    // Read before the streams: an edit during the copy leaves it stale, never marked current.
    const uint32_t changes = source.changeCount();
    // A stale copy goes the way of a dead mesh's: its destruction is posted, so records of
    // the frame being drawn may still use it.
    source.gpuObject.release();
    make<GLMesh>(source.gpuObject, dispatcher, source);
    source.setUploadedChanges(changes);
}

void GLCache::shaderSet(ShaderSet& set, ThreadDispatcher* dispatcher)
{
    if (set.gpuObject.isAlive())
        return;
    for (const SharedPtr<Shader>& shader : set.shaders) {
        if (!shader)
            continue;
        const unsigned stage = glShaderStage(shader->stage);
        if (stage != 0)
            make<GLShader>(shader->gpuObject, dispatcher, *shader, stage);
    }
    make<GLShaderSet>(set.gpuObject, dispatcher, set);
}

void GLCache::texture(Texture& source, ThreadDispatcher* dispatcher)
{
    if (!source.gpuObject.isAlive())
        make<GLTexture>(source.gpuObject, dispatcher, source);
}

void GLCache::shadowMap(GPULink& link, int32_t width, int32_t height, ThreadDispatcher* dispatcher)
{
    if (!link.isAlive())
        make<GLShadowMap>(link, dispatcher, width, height);
}

void GLCache::cascadedShadowMap(GPULink& link, int32_t width, int32_t height, int32_t cascadeCount,
                                ThreadDispatcher* dispatcher)
{
    if (link.isAlive())
        return;
    checkGLErrors();
    make<GLCascadedShadowMap>(link, dispatcher, width, height, cascadeCount);
    checkGLErrors();
}

} // namespace qalder
