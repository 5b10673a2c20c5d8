#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <atomic>
#include <thread>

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

/// A resource's weak link to its GPU object; empty until the renderer first creates it. The
/// render thread sets it while the game thread asks whether the resource is ready, so every
/// access goes through a small lock: replacing the link frees the old reference block.
class GPULink
{
public:
    GPULink() = default;
    GPULink(const GPULink&) = delete;
    GPULink& operator=(const GPULink&) = delete;
    ~GPULink() { release(); }

    /// True while the GPU object exists and is alive.
    bool isAlive() const;
    /// True while the GPU object is alive and usable.
    bool isUsable() const;
    SharedPtr<GPUObject> lock() const;
    /// Set by the renderer when it made the GPU object.
    void set(const SharedPtr<GPUObject>& gpuObject);
    /// Releases the GPU object's cache element while it lives, then drops the link.
    void release();

private:
    /// Held for a few instructions only: a spin costs less than a mutex in every resource.
    /// Waiting yields rather than sleeping on the flag: every worker of a frame's collection
    /// reads the same few links (shared meshes, default shaders), and a notify after each
    /// release cost a system call as soon as one of them had waited.
    class Guard
    {
    public:
        explicit Guard(std::atomic_flag& flag) : flag_(flag)
        {
            while (flag_.test_and_set(std::memory_order_acquire)) {
                while (flag_.test(std::memory_order_relaxed))
                    std::this_thread::yield();
            }
        }
        ~Guard() { flag_.clear(std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::atomic_flag& flag_;
    };

    WeakPtr<GPUObject> object_;
    mutable std::atomic_flag busy_;
};

} // namespace qalder
