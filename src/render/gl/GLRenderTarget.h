#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "render/gl/GLCache.h"

namespace qalder {

/// A 2D texture used as a framebuffer attachment; owned by its target (or a cascaded shadow
/// map). Context thread only.
class GLRenderTexture : public qRefBase
{
public:
    /// Level 0 allocated without data, linear filtering, clamped to the edge; left bound to
    /// GL_TEXTURE_2D. An internal format of exactly GL_DEPTH_COMPONENT compares (GL_GEQUAL)
    /// for shadow lookups.
    GLRenderTexture(int width, int height, unsigned internalFormat, unsigned dataFormat, unsigned dataType);
    GLRenderTexture(const GLRenderTexture&) = delete;
    GLRenderTexture& operator=(const GLRenderTexture&) = delete;
    ~GLRenderTexture() override;

    /// Binds the texture on that texture unit.
    void bind(unsigned textureUnit);

    unsigned name = 0;
    /// The unit of the last bind.
    unsigned unit = 0;
};

/// A renderbuffer attachment. Context thread only.
class GLRenderBuffer : public qRefBase
{
public:
    GLRenderBuffer(int width, int height, unsigned internalFormat);
    GLRenderBuffer(const GLRenderBuffer&) = delete;
    GLRenderBuffer& operator=(const GLRenderBuffer&) = delete;
    ~GLRenderBuffer() override;

    unsigned name = 0;
};

/// A framebuffer with its attachments, which it owns, and its draw buffers. Context thread only.
class GLRenderTarget : public CachedGPUObject
{
public:
    GLRenderTarget();
    GLRenderTarget(const GLRenderTarget&) = delete;
    GLRenderTarget& operator=(const GLRenderTarget&) = delete;
    ~GLRenderTarget() override;

    /// Records the attachment and its draw buffer: colour attachments and GL_FRONT_LEFT to
    /// GL_BACK_RIGHT draw to themselves, anything else to GL_NONE (GL_FRONT, GL_BACK, GL_LEFT,
    /// GL_RIGHT and GL_FRONT_AND_BACK with a warning). Takes ownership; no GL call.
    void attachTexture(GLRenderTexture* texture, unsigned attachment);
    /// Records the attachment; no draw buffer, no GL call.
    void attachRenderBuffer(const SharedPtr<GLRenderBuffer>& renderBuffer, unsigned attachment);
    /// Attaches what was recorded, sets the draw buffers and checks completeness; fatal with
    /// the status's text ("Incomplete attachment", ...) when the framebuffer is not complete.
    /// Leaves framebuffer 0 bound.
    void build();
    /// Fatal with the status's text unless the bound framebuffer is complete.
    static void checkStatus();
    void bindDraw() const;
    void bindRead() const;

    unsigned framebuffer = 0;
    Array<qPair<unsigned, SharedPtr<GLRenderTexture>>> textures;
    Array<qPair<unsigned, SharedPtr<GLRenderBuffer>>> renderBuffers;
    Array<unsigned> drawBuffers;
};

/// The geometry pass's target: two half-float colour textures, one of bytes and a depth-stencil
/// renderbuffer that the final target borrows while drawing.
class GLGBuffer : public GLRenderTarget
{
public:
    /// Sides below 1 are taken as 1. Fatal when the framebuffer is not complete.
    GLGBuffer(int width, int height);

    /// Attaches the depth-stencil renderbuffer to whatever framebuffer is bound for drawing.
    void attachDepthStencil() const;

    GLRenderTexture* colour1 = nullptr;
    GLRenderTexture* colour0 = nullptr;
    GLRenderTexture* colour2 = nullptr;
    GLRenderBuffer* depthStencil = nullptr;
};

/// A window's final colour target (RGBA bytes, no depth of its own). Sides below 1 are taken
/// as 1. Fatal when the framebuffer is not complete.
SharedPtr<GLRenderTarget> makeFinalTarget(int width, int height);
/// A window's object-id target: two unsigned 32-bit channels and a depth renderbuffer. Its
/// read buffer stays on its colour attachment for the id read-back.
SharedPtr<GLRenderTarget> makeIdTarget(int width, int height);

} // namespace qalder
