#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"

namespace qalder {

/// The GPU-side counterpart of a mesh, texture, shader or shader set. The renderer derives its
/// GL objects from it, creates them lazily on the thread that owns the GL context and owns
/// them through its cache elements; a resource keeps only a weak link (GPULink).
class GPUObject : public qRefBase
{
public:
    /// Called on the game thread by the resource that dies while this object lives: releases
    /// the owning cache element, which frees the GL object at once or posts the free to the
    /// context-owning thread, and forgets the element.
    virtual void releaseCacheElement() = 0;
    /// False for an object whose making failed (a shader program that did not link): it stays
    /// linked, so it is not made again every frame, and its users draw with a fallback.
    virtual bool isUsable() const { return true; }
};

/// A resource's weak link to its GPU object; empty until the renderer first creates it.
class GPULink
{
public:
    GPULink() = default;
    GPULink(const GPULink&) = delete;
    GPULink& operator=(const GPULink&) = delete;
    ~GPULink() { release(); }

    /// True while the GPU object exists and is alive.
    bool isAlive() const { return !object.expired(); }
    /// True while the GPU object is alive and usable.
    bool isUsable() const;
    SharedPtr<GPUObject> lock() const { return object.lock(); }
    /// Set by the renderer when it made the GPU object.
    void set(const SharedPtr<GPUObject>& gpuObject) { object = gpuObject; }
    /// Releases the GPU object's cache element while it lives, then drops the link.
    void release();

    WeakPtr<GPUObject> object;
};

} // namespace qalder
