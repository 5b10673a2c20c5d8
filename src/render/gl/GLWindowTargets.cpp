#include "render/gl/GLWindowTargets.h"

#include "render/gl/GLDeferredTargets.h"

#include <atomic>

namespace qalder {

namespace {

// Atomic: installed on the starting thread, read by whichever thread opens or resizes a window.
std::atomic<GLWindowTargetsMaker> targetsMaker{nullptr};

} // namespace

void setGLWindowTargetsMaker(GLWindowTargetsMaker maker)
{
    targetsMaker.store(maker, std::memory_order_release);
}

GLWindowTargetsMaker getGLWindowTargetsMaker()
{
    GLWindowTargetsMaker maker = targetsMaker.load(std::memory_order_acquire);
    return maker ? maker : &GLDeferredTargets::make;
}

} // namespace qalder
