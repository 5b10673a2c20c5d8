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
    /// Every death moves the links' generation on, so no link hands out a dead object unchecked.
    ~GPUObject() override;

    /// Called on the game thread by the resource that dies while this object lives: releases
    /// the owning cache element, which frees the GL object at once or posts the free to the
    /// context-owning thread, and forgets the element.
    virtual void releaseCacheElement() = 0;
    /// False for an object whose making failed (a shader program that did not link): it stays
    /// linked, so it is not made again every frame, and its users draw with a fallback.
    virtual bool isUsable() const { return true; }
};

/// A resource's weak link to its GPU object; empty until the renderer first creates it. The
/// render thread sets it while the game thread asks whether the resource is ready. Changing it
/// goes through a small lock (replacing the link frees the old reference block); reading it
/// does not: the link keeps a plain handle stamped with the generation it was seen alive in,
/// and any GPU object's death starts a new generation, after which the first read of each
/// link checks the weak link again under the lock.
class GPULink
{
public:
    GPULink() = default;
    GPULink(const GPULink&) = delete;
    GPULink& operator=(const GPULink&) = delete;
    ~GPULink() { release(); }

    /// True while the GPU object exists and is alive.
    bool isAlive() const { return get() != nullptr; }
    /// True while the GPU object is alive and usable.
    bool isUsable() const;
    SharedPtr<GPUObject> lock() const;
    /// The GPU object, null when there is none; takes no reference, so the caller relies on
    /// the cache keeping it (as a frame does while it is drawn). Lock-free unless a GPU object
    /// died since this link was last read.
    GPUObject* get() const
    {
        const uint64_t stamp = stamp_.load(std::memory_order_acquire);
        if (stamp != 0 && stamp == generation.load(std::memory_order_acquire))
            return handle_.load(std::memory_order_acquire);
        return refresh();
    }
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

    friend class GPUObject;
    /// Under the lock: the weak link's object, and the handle stamped anew.
    GPUObject* refresh() const;
    /// Under the lock: the handle of object (null for none), stamped with the generation. An
    /// empty link stays empty until set, so its null is stamped as well.
    void stamp(GPUObject* object, uint64_t current) const;

    /// Starts at 1: a stamp of 0 marks a handle not read yet.
    static std::atomic<uint64_t> generation;

    WeakPtr<GPUObject> object_;
    mutable std::atomic_flag busy_;
    mutable std::atomic<GPUObject*> handle_{nullptr};
    mutable std::atomic<uint64_t> stamp_{0};
};

} // namespace qalder
