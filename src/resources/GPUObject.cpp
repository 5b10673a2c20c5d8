#include "resources/GPUObject.h"

namespace qalder {

bool GPULink::isAlive() const
{
    Guard guard(busy_);
    return !object_.expired();
}

bool GPULink::isUsable() const
{
    SharedPtr<GPUObject> gpuObject = lock();
    return gpuObject && gpuObject->isUsable();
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
    }
    if (gpuObject)
        gpuObject->releaseCacheElement();
}

} // namespace qalder
