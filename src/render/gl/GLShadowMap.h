#pragma once

#include "core/Array.h"
#include "render/gl/GLCache.h"
#include "render/gl/GLRenderTarget.h"

#include <cstdint>

namespace qalder {

/// A spot light's depth-only target of the shadow map's size. Context thread only.
class GLShadowMap : public CachedGPUObject
{
public:
    /// Fatal when the framebuffer is not complete (a side below 1 among the causes).
    GLShadowMap(int32_t width, int32_t height);
    GLShadowMap(const GLShadowMap&) = delete;
    GLShadowMap& operator=(const GLShadowMap&) = delete;

    void bind() const;
    /// Binds framebuffer 0 for reading and drawing.
    void unbind() const;
    void bindTexture(unsigned textureUnit);

    /// Owned by target.
    GLRenderTexture* depthTexture = nullptr;
    GLRenderTarget target;
};

/// A directional light's cascades: one depth texture each and one framebuffer that the cascade
/// being drawn is attached to. Context thread only.
class GLCascadedShadowMap : public CachedGPUObject
{
public:
    /// Makes cascadeCount cascades of the size (none for a count below 1) and attaches cascade
    /// 0; no completeness check. Leaves the framebuffer bound for drawing.
    GLCascadedShadowMap(int32_t width, int32_t height, int32_t cascadeCount);
    GLCascadedShadowMap(const GLCascadedShadowMap&) = delete;
    GLCascadedShadowMap& operator=(const GLCascadedShadowMap&) = delete;
    ~GLCascadedShadowMap() override;

    /// Binds the framebuffer for drawing with cascade i attached.
    void bindCascade(unsigned i);
    /// Binds cascade k on unit textureUnit + k; textureUnit ends one past the last.
    void bindTextures(unsigned& textureUnit);

    Array<SharedPtr<GLRenderTexture>> cascades;
    unsigned framebuffer = 0;
};

} // namespace qalder
