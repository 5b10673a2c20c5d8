#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "resources/GPUObject.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qalder {

class Material;
class Mesh;
class ShaderSet;
class Surface;
class Texture;
class ThreadDispatcher;
struct CacheListElt;

/// Base of the renderer's GPU objects: the cache element that holds the one strong reference.
class CachedGPUObject : public GPUObject
{
public:
    /// Any thread (the one destroying the resource): hands the element back and forgets it.
    void releaseCacheElement() override;

    /// Null until the cache adds the object, and again once its resource released it.
    CacheListElt* getCacheElement() const { return cacheElement_.load(std::memory_order_acquire); }

private:
    friend class Cache;
    std::atomic<CacheListElt*> cacheElement_{nullptr};
};

/// One entry of a cache's list, made with the global allocator; owns the strong reference.
struct CacheListElt
{
    /// Any thread: destroys the element at once when it has no dispatcher, else posts its
    /// destruction to the dispatcher's owner; until that runs it stays listed and keeps the
    /// object alive.
    void release();
    /// The context-owning thread: unlinks the element, drops its reference (the object's GL
    /// names go here when it was the last) and frees the element.
    void destroy();

    SharedPtr<GPUObject> object;
    CacheListElt* next = nullptr;
    CacheListElt* prev = nullptr;
    /// The context-owning thread's dispatcher (the GL device's), or null.
    ThreadDispatcher* dispatcher = nullptr;
    /// Expires when the cache is cleared or destroyed: a posted destruction that runs later
    /// finds its element already gone and does nothing.
    std::weak_ptr<void> generation;
};

/// A list of GPU objects holding their only strong references; touched by the thread that
/// owns the GL context alone (add, clear, posted destructions), without a lock.
class Cache : public qBase
{
public:
    Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    /// Clears: the calling thread must own the context for the GL deletions to count.
    ~Cache() override;

    virtual void renderObject(Surface& surface, ThreadDispatcher* dispatcher) = 0;
    virtual void material(Material& material, ThreadDispatcher* dispatcher) = 0;

    /// Lists a new element holding the object at the front; the object learns its element.
    void add(const SharedPtr<CachedGPUObject>& object, ThreadDispatcher* dispatcher);
    /// Destroys every element once; releases still queued for them then do nothing.
    void clear();

    /// The newest element; each element's next is the one added before it.
    CacheListElt* first() const { return head_.next; }

private:
    CacheListElt head_;
    std::shared_ptr<int> generation_;
};

/// Makes the GPU objects of surfaces, materials and shadow maps when they are missing, on the
/// thread that owns the GL context (the render worker, or a window's opening thread). The
/// dispatcher given is the one of that thread (the GL device's), where releases are posted.
class GLCache : public Cache
{
public:
    GLCache() = default;

    /// The surface's material (when it has one), then its mesh. A mesh without positions or
    /// indices is fatal, and nothing is added for it.
    void renderObject(Surface& surface, ThreadDispatcher* dispatcher) override;
    /// The shader program when the set has none (every shader of the set is compiled anew),
    /// then a GL texture for every slot's texture that has none; empty slots are skipped.
    void material(Material& material, ThreadDispatcher* dispatcher) override;

    // The parts of the above, each made when missing: what the render job finishes a pending
    // surface from, captured at collection.

    /// Made again when the mesh changed since its copy was made. Fatal for a mesh without
    /// positions or indices, and nothing is added for it.
    void mesh(Mesh& mesh, ThreadDispatcher* dispatcher);
    /// The program, every shader of the set compiled anew.
    void shaderSet(ShaderSet& set, ThreadDispatcher* dispatcher);
    void texture(Texture& texture, ThreadDispatcher* dispatcher);
    /// A shadow map's GPU object behind its link, from the sizes collection captured.
    void shadowMap(GPULink& link, int32_t width, int32_t height, ThreadDispatcher* dispatcher);
    void cascadedShadowMap(GPULink& link, int32_t width, int32_t height, int32_t cascadeCount,
                           ThreadDispatcher* dispatcher);

private:
    /// Makes the object, links the resource to it and adds it.
    template <class T, class... Args> void make(GPULink& link, ThreadDispatcher* dispatcher, Args&&... args);
};

} // namespace qalder
