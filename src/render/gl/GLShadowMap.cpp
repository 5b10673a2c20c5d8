/*
 * Depth-only render targets for shadows. A spot light gets a single depth texture on a
 * GLRenderTarget. A directional light gets one framebuffer, and bindCascade switches its depth
 * attachment to each cascade's texture before that cascade is drawn. bindTextures then exposes all
 * cascades on consecutive units.
 */
#include "render/gl/GLShadowMap.h"

#include "render/gl/GLErrors.h"

#include <GL/glew.h>

namespace qalder {

GLShadowMap::GLShadowMap(int32_t width, int32_t height)
{
    depthTexture = new GLRenderTexture(width, height, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT);
    target.attachTexture(depthTexture, GL_DEPTH_ATTACHMENT);
    target.build();
}

void GLShadowMap::bind() const
{
    target.bindDraw();
}

void GLShadowMap::unbind() const
{
    Q_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
}

void GLShadowMap::bindTexture(unsigned textureUnit)
{
    depthTexture->bind(textureUnit);
}

GLCascadedShadowMap::GLCascadedShadowMap(int32_t width, int32_t height, int32_t cascadeCount)
{
    checkGLErrors();
    Q_GL(glGenFramebuffers(1, &framebuffer));
    Q_GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer));
    for (int32_t i = 0; i < cascadeCount; ++i)
        cascades.add(SharedPtr<GLRenderTexture>(
            new GLRenderTexture(width, height, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT)));
    // While GL_DRAW_FRAMEBUFFER is bound, GL_FRAMEBUFFER names that same binding, so cascade 0
    // goes onto framebuffer.
    if (!cascades.isEmpty())
        Q_GL(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, cascades[0]->name, 0));
    // No colour is drawn: the framebuffer has only a depth attachment.
    Q_GL(glDrawBuffer(GL_NONE));
    // On the framebuffer bound for reading, as GLRenderTarget::build does.
    Q_GL(glReadBuffer(GL_NONE));
}

GLCascadedShadowMap::~GLCascadedShadowMap()
{
    // The cascade textures are released before the framebuffer they were attached to is deleted.
    cascades.clear();
    Q_GL(glDeleteFramebuffers(1, &framebuffer));
}

void GLCascadedShadowMap::bindCascade(unsigned i)
{
    Q_GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer));
    // i must be below the cascade count. The one depth attachment now holds cascade i in place of
    // the previous cascade.
    Q_GL(glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, cascades[i]->name, 0));
}

void GLCascadedShadowMap::bindTextures(unsigned& textureUnit)
{
    // For example, textureUnit 3 with three cascades binds units 3, 4 and 5 and leaves textureUnit
    // at 6.
    for (const SharedPtr<GLRenderTexture>& cascade : cascades)
        cascade->bind(textureUnit++);
}

} // namespace qalder
