#include "render/gl/GLWindowTargets.h"

#include <atomic>

namespace qalder {

// Atomic: installed on the starting thread, read by whichever thread opens or resizes a window.
static std::atomic<GLWindowTargetsMaker> targetsMaker{nullptr};

void setGLWindowTargetsMaker(GLWindowTargetsMaker maker)
{
    targetsMaker.store(maker, std::memory_order_release);
}

GLWindowTargetsMaker getGLWindowTargetsMaker()
{
    return targetsMaker.load(std::memory_order_acquire);
}

} // namespace qalder
