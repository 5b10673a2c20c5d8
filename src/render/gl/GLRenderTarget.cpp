/*
 * Creates framebuffer attachments and the targets that own them. A GLRenderTarget records textures
 * and renderbuffers without touching GL. build then attaches them, sets the draw buffers and
 * checks completeness, so it must come after every attach. GLGBuffer, makeFinalTarget and
 * makeIdTarget follow that order with sides clamped to at least 1.
 */
#include "render/gl/GLRenderTarget.h"

#include "core/Error.h"
#include "core/Log.h"
#include "render/gl/GLErrors.h"

#include <GL/glew.h>

namespace qalder {

GLRenderTexture::GLRenderTexture(int width, int height, unsigned internalFormat, unsigned dataFormat, unsigned dataType)
{
    Q_GL(glGenTextures(1, &name));
    Q_GL(glBindTexture(GL_TEXTURE_2D, name));
    // With null data only storage is allocated, but the format and type must still suit the
    // internal format: the id target's GL_RG32UI needs GL_RG_INTEGER.
    Q_GL(glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, dataFormat, dataType, nullptr));
    if (internalFormat == GL_DEPTH_COMPONENT) {
        // A shadow sampler on this texture returns a comparison result: 1 where the reference
        // depth is greater than or equal to the stored depth, else 0.
        Q_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE));
        Q_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL));
    }
    Q_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    Q_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    Q_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    Q_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
}

GLRenderTexture::~GLRenderTexture()
{
    Q_GL(glDeleteTextures(1, &name));
}

void GLRenderTexture::bind(unsigned textureUnit)
{
    unit = textureUnit;
    Q_GL(glActiveTexture(GL_TEXTURE0 + textureUnit));
    Q_GL(glBindTexture(GL_TEXTURE_2D, name));
}

GLRenderBuffer::GLRenderBuffer(int width, int height, unsigned internalFormat)
{
    Q_GL(glGenRenderbuffers(1, &name));
    Q_GL(glBindRenderbuffer(GL_RENDERBUFFER, name));
    Q_GL(glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height));
    Q_GL(glBindRenderbuffer(GL_RENDERBUFFER, 0));
}

GLRenderBuffer::~GLRenderBuffer()
{
    Q_GL(glDeleteRenderbuffers(1, &name));
}

GLRenderTarget::GLRenderTarget()
{
    Q_GL(glGenFramebuffers(1, &framebuffer));
}

GLRenderTarget::~GLRenderTarget()
{
    // The framebuffer is deleted first; emptying the arrays then drops the target's references to
    // its attachments, whose destructors delete their own GL names.
    Q_GL(glDeleteFramebuffers(1, &framebuffer));
    drawBuffers.clear();
    renderBuffers.clear();
    textures.clear();
}

/// The draw buffer a texture attached there writes through.
static unsigned drawBufferOf(unsigned attachment)
{
    // Example: GL_COLOR_ATTACHMENT2 maps to itself, GL_DEPTH_ATTACHMENT maps to GL_NONE without a
    // warning, and GL_BACK maps to GL_NONE with one.
    if ((attachment >= GL_FRONT_LEFT && attachment <= GL_BACK_RIGHT) ||
        (attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT15))
        return attachment;
    if (attachment >= GL_FRONT && attachment <= GL_FRONT_AND_BACK)
        Logger::warning("GL_FRONT, GL_BACK, GL_LEFT, GL_RIGHT and GL_FRONT_AND_BACK are not allowed. Invalid Texture "
                        "attachment specified. See glDrawBuffers documentation");
    return GL_NONE;
}

void GLRenderTarget::attachTexture(GLRenderTexture* texture, unsigned attachment)
{
    // The raw pointer is wrapped here, so the caller must not free it; the draw buffer is appended
    // in step, so drawBuffers[i] belongs to textures[i].
    textures.add({attachment, SharedPtr<GLRenderTexture>(texture)});
    drawBuffers.add(drawBufferOf(attachment));
}

void GLRenderTarget::attachRenderBuffer(const SharedPtr<GLRenderBuffer>& renderBuffer, unsigned attachment)
{
    renderBuffers.add({attachment, renderBuffer});
}

void GLRenderTarget::build()
{
    Q_GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer));
    for (const auto& [attachment, texture] : textures)
        Q_GL(glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture->name, 0));
    for (const auto& [attachment, renderBuffer] : renderBuffers)
        Q_GL(glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderBuffer->name));
    // For the G-buffer this passes attachments 0 to 2, so fragment outputs 0 to 2 land in colour0
    // to colour2.
    if (!drawBuffers.isEmpty())
        Q_GL(glDrawBuffers(GLsizei(drawBuffers.count()), drawBuffers.items()));
    else
        Q_GL(glDrawBuffer(GL_NONE));
    // Applies to the framebuffer bound for reading, not to this one: its own read buffer stays
    // on colour attachment 0, where the id read-back reads.
    Q_GL(glReadBuffer(GL_NONE));
    try {
        checkStatus();
    } catch (...) {
        // Framebuffer 0 is restored before the fatal error propagates, as the normal path does
        // below.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        throw;
    }
    Q_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
}

void GLRenderTarget::checkStatus()
{
    // This call stays outside Q_GL because its result is needed, so the error check follows by
    // hand.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    Q_GL_CHECK("glCheckFramebufferStatus(GL_FRAMEBUFFER)");
    // Core GL dropped the dimensions and formats statuses; older drivers still return them.
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: reportError(1, "Incomplete attachment"); break;
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT: reportError(1, "Incomplete dimensions"); break;
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT: reportError(1, "Incomplete formats"); break;
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: reportError(1, "Incomplete draw buffer"); break;
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: reportError(1, "Incomplete read buffer"); break;
    case GL_FRAMEBUFFER_UNSUPPORTED: reportError(1, "Framebuffer unsupported"); break;
    // GL_FRAMEBUFFER_COMPLETE, and any status not listed, returns normally.
    default: break;
    }
}

void GLRenderTarget::bindDraw() const
{
    Q_GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer));
}

void GLRenderTarget::bindRead() const
{
    Q_GL(glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer));
}

/// A framebuffer side: a resize to 0 must still give a complete target.
static int side(int pixels)
{
    return pixels < 1 ? 1 : pixels;
}

GLGBuffer::GLGBuffer(int width, int height)
{
    width = side(width);
    height = side(height);
    // colour0 to colour2 are raw views owned by the textures array, so they live as long as the
    // G-buffer.
    colour0 = new GLRenderTexture(width, height, GL_RGBA16F, GL_RGB, GL_FLOAT);
    attachTexture(colour0, GL_COLOR_ATTACHMENT0);
    colour1 = new GLRenderTexture(width, height, GL_RGBA16F, GL_RGBA, GL_FLOAT);
    attachTexture(colour1, GL_COLOR_ATTACHMENT1);
    colour2 = new GLRenderTexture(width, height, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
    attachTexture(colour2, GL_COLOR_ATTACHMENT2);
    // Sized: the unsized GL_DEPTH_STENCIL is no renderbuffer format in a core context.
    SharedPtr<GLRenderBuffer> depth(new GLRenderBuffer(width, height, GL_DEPTH24_STENCIL8));
    // Kept raw so that attachDepthStencil can attach the renderbuffer to other framebuffers;
    // renderBuffers holds the reference.
    depthStencil = depth.get();
    attachRenderBuffer(depth, GL_DEPTH_STENCIL_ATTACHMENT);
    build();
}

void GLGBuffer::attachDepthStencil() const
{
    // This acts on whatever is bound to GL_DRAW_FRAMEBUFFER, so the caller binds the target first,
    // as bindLightTarget does.
    Q_GL(glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   depthStencil->name));
}

SharedPtr<GLRenderTarget> makeFinalTarget(int width, int height)
{
    SharedPtr<GLRenderTarget> target(new GLRenderTarget);
    target->attachTexture(new GLRenderTexture(side(width), side(height), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE),
                          GL_COLOR_ATTACHMENT0);
    target->build();
    return target;
}

SharedPtr<GLRenderTarget> makeIdTarget(int width, int height)
{
    SharedPtr<GLRenderTarget> target(new GLRenderTarget);
    target->attachTexture(new GLRenderTexture(side(width), side(height), GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT),
                          GL_COLOR_ATTACHMENT0);
    // Unlike the final target, this target has a depth attachment of its own, so binding it needs
    // no depth-stencil from the G-buffer.
    target->attachRenderBuffer(SharedPtr<GLRenderBuffer>(
                                   new GLRenderBuffer(side(width), side(height), GL_DEPTH_COMPONENT)),
                               GL_DEPTH_ATTACHMENT);
    target->build();
    return target;
}

} // namespace qalder
