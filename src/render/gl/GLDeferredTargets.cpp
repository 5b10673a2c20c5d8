/*
 * Builds a window's deferred-lighting framebuffers at one clamped size and binds them for each
 * pass: the G-buffer for geometry, the final colour target for lighting, and the id target for
 * picking.
 */
#include "render/gl/GLDeferredTargets.h"

#include "render/gl/GLErrors.h"

#include <GL/glew.h>

namespace qalder {

GLDeferredTargets::GLDeferredTargets(unsigned width, unsigned height)
{
    const int w = width < 1 ? 1 : int(width);
    const int h = height < 1 ? 1 : int(height);
    gBuffer_ = SharedPtr<GLGBuffer>(new GLGBuffer(w, h));
    finalTarget_ = makeFinalTarget(w, h);
    idTarget_ = makeIdTarget(w, h);
}

SharedPtr<GLWindowTargets> GLDeferredTargets::make(unsigned width, unsigned height)
{
    return SharedPtr<GLWindowTargets>(new GLDeferredTargets(width, height));
}

void GLDeferredTargets::bindGBuffer()
{
    gBuffer_->bindDraw();
    gBuffer_->attachDepthStencil();
}

void GLDeferredTargets::bindLightTarget()
{
    finalTarget_->bindDraw();
    // Moving the G-buffer's depth-stencil onto the final target lets lighting test against the
    // depth and stencil that the geometry pass wrote.
    gBuffer_->attachDepthStencil();
}

void GLDeferredTargets::bindGBufferTextures()
{
    gBuffer_->colour0->bind(0);
    gBuffer_->colour1->bind(1);
    gBuffer_->colour2->bind(2);
}

void GLDeferredTargets::bindIdTarget(bool forReading)
{
    if (forReading)
        idTarget_->bindRead();
    else
        idTarget_->bindDraw();
}

void GLDeferredTargets::bindFinalForReading()
{
    finalTarget_->bindRead();
    Q_GL(glReadBuffer(GL_COLOR_ATTACHMENT0));
}

} // namespace qalder
