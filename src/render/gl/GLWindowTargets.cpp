/*
 * Keeps the installed maker of a window's framebuffers and falls back to GLDeferredTargets::make
 * when none, or null, is installed.
 */
#include "render/gl/GLWindowTargets.h"

#include "core/StartupHook.h"
#include "render/gl/GLDeferredTargets.h"

namespace qalder {

namespace {

StartupHook<GLWindowTargetsMaker> targetsMaker;

} // namespace

void setGLWindowTargetsMaker(GLWindowTargetsMaker maker)
{
    targetsMaker.install(maker);
}

GLWindowTargetsMaker getGLWindowTargetsMaker()
{
    GLWindowTargetsMaker maker = targetsMaker.get();
    return maker ? maker : &GLDeferredTargets::make;
}

} // namespace qalder
