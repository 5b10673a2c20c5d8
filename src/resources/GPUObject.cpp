#include "resources/GPUObject.h"

namespace qalder {

void GPULink::release()
{
    // Hold it while its element lets go: the element owns the only strong reference.
    if (SharedPtr<GPUObject> gpuObject = object.lock())
        gpuObject->releaseCacheElement();
    object.reset();
}

bool GPULink::isUsable() const
{
    SharedPtr<GPUObject> gpuObject = object.lock();
    return gpuObject && gpuObject->isUsable();
}

} // namespace qalder
