/*
 * Fixed GL state around the renderer's passes: blend set-ups for additive, stencil-lit and
 * premultiplied drawing, each with a restore, and begin/end pairs for cascade and spot shadow
 * passes. A begin sets drawingCasters_, front-face culling, a cleared target and a
 * larger-depth-wins test; its end must follow to reset them, since drawInstances reads
 * drawingCasters_ to choose caster programs.
 */
#include "core/Assert.h"
#include "render/frame/RenderRecords.h"
#include "render/gl/GL4Device.h"
#include "render/gl/GLErrors.h"
#include "render/gl/GLShadowMap.h"

#include <GL/glew.h>

namespace qalder {

void GL4Device::setAdditiveBlend()
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glEnable(GL_BLEND));
    // One-to-one addition, so each light adds to what is already in the target.
    Q_GL(glBlendFunc(GL_ONE, GL_ONE));
    Q_GL(glBlendEquation(GL_FUNC_ADD));
    Q_GL(glDepthMask(GL_FALSE));
}

void GL4Device::setStencilLightBlend()
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glEnable(GL_BLEND));
    Q_GL(glBlendFunc(GL_ONE, GL_ONE));
    Q_GL(glBlendEquation(GL_FUNC_ADD));
    Q_GL(glEnable(GL_STENCIL_TEST));
    // The stencil starts at 0 for the light pass; drawLightVolume counts up and down from it and
    // zeroes it again.
    Q_GL(glClearStencil(0));
    Q_GL(glClear(GL_STENCIL_BUFFER_BIT));
    Q_GL(glCullFace(GL_FRONT));
    Q_GL(glDepthMask(GL_FALSE));
}

void GL4Device::setPremultipliedBlend()
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glEnable(GL_BLEND));
    // Colour is premultiplied: with source alpha 0.25 the destination keeps 75% and the source is
    // added whole.
    Q_GL(glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
    Q_GL(glBlendEquation(GL_FUNC_ADD));
}

void GL4Device::restoreAfterAdditive()
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glDisable(GL_BLEND));
    // Also returns culling to GL_BACK, which setAdditiveBlend itself never changes.
    Q_GL(glCullFace(GL_BACK));
    Q_GL(glDepthMask(GL_TRUE));
}

void GL4Device::restoreAfterLights()
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glDisable(GL_BLEND));
    Q_GL(glCullFace(GL_BACK));
    Q_GL(glDepthMask(GL_TRUE));
    // Undoes setStencilLightBlend and the depth functions left by drawDirectionalLight and
    // drawLightVolume.
    Q_GL(glDisable(GL_STENCIL_TEST));
    Q_GL(glDepthFunc(GL_LEQUAL));
}

void GL4Device::restoreAfterTransparent()
{
    Q_ASSERT(isOwnerThread());
    Q_GL(glCullFace(GL_BACK));
    Q_GL(glDisable(GL_BLEND));
}

void GL4Device::beginCascadeShadowPass(const CascadeShadowRecord& record, unsigned cascade)
{
    Q_ASSERT(isOwnerThread());
    drawingCasters_ = true;
    Q_GL(glCullFace(GL_FRONT));
    // Depth is cleared to 0 and GL_GREATER keeps the larger value, the opposite of the main
    // passes.
    Q_GL(glDepthFunc(GL_GREATER));
    if (record.glShadowMap != nullptr)
        record.glShadowMap->bindCascade(cascade);
    Q_GL(glClearDepth(0.0));
    Q_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

void GL4Device::beginSpotShadowPass(const SpotShadowRecord& record)
{
    Q_ASSERT(isOwnerThread());
    drawingCasters_ = true;
    Q_GL(glCullFace(GL_FRONT));
    Q_GL(glDepthFunc(GL_GREATER));
    if (record.glShadowMap != nullptr)
        record.glShadowMap->bind();
    Q_GL(glClearDepth(0.0));
    Q_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

void GL4Device::endCascadeShadowPass(const CascadeShadowRecord&)
{
    Q_ASSERT(isOwnerThread());
    drawingCasters_ = false;
    Q_GL(glCullFace(GL_BACK));
    Q_GL(glDepthFunc(GL_LEQUAL));
    // Normal passes clear depth to 1 again.
    Q_GL(glClearDepth(1.0));
    // The cascade pass always returns to the default framebuffer; the record is not used.
    Q_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
}

void GL4Device::endSpotShadowPass(const SpotShadowRecord& record)
{
    Q_ASSERT(isOwnerThread());
    drawingCasters_ = false;
    Q_GL(glCullFace(GL_BACK));
    Q_GL(glDepthFunc(GL_LEQUAL));
    Q_GL(glClearDepth(1.0));
    if (record.glShadowMap != nullptr) {
        record.glShadowMap->unbind();
    } else {
        Q_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
    }
}

} // namespace qalder
