#include "resources/GPUObject.h"

namespace qalder {

std::atomic<uint64_t> GPULink::generation{1};

GPUObject::~GPUObject()
{
    GPULink::generation.fetch_add(1, std::memory_order_acq_rel);
}

bool GPULink::isUsable() const
{
    GPUObject* gpuObject = get();
    return gpuObject && gpuObject->isUsable();
}

void GPULink::stamp(GPUObject* object, uint64_t current) const
{
    // A reader between these stores sees no stamp and takes the lock.
    stamp_.store(0, std::memory_order_release);
    handle_.store(object, std::memory_order_release);
    stamp_.store(current, std::memory_order_release);
}

GPUObject* GPULink::refresh() const
{
    // Read before the weak link: a death after it leaves the stamp behind, never ahead.
    const uint64_t current = generation.load(std::memory_order_acquire);
    Guard guard(busy_);
    SharedPtr<GPUObject> object = object_.lock();
    stamp(object.get(), current);
    return object.get();
}

SharedPtr<GPUObject> GPULink::lock() const
{
    Guard guard(busy_);
    return object_.lock();
}

void GPULink::set(const SharedPtr<GPUObject>& gpuObject)
{
    WeakPtr<GPUObject> old;
    {
        Guard guard(busy_);
        old = object_;
        object_ = gpuObject;
        stamp(gpuObject.get(), generation.load(std::memory_order_acquire));
    }
}

void GPULink::release()
{
    // Hold it while its element lets go: the element owns the only strong reference.
    SharedPtr<GPUObject> gpuObject;
    {
        Guard guard(busy_);
        gpuObject = object_.lock();
        object_.reset();
        stamp(nullptr, generation.load(std::memory_order_acquire));
    }
    if (gpuObject)
        gpuObject->releaseCacheElement();
}

} // namespace qalder
