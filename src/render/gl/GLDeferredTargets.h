#pragma once

#include "core/SharedPtr.h"
#include "render/gl/GLRenderTarget.h"
#include "render/gl/GLWindowTargets.h"

namespace qalder {

/// A window's framebuffers for deferred lighting: the G-buffer, the final colour target that
/// borrows its depth-stencil, and the object-id target of picking.
class GLDeferredTargets : public GLWindowTargets
{
public:
    /// Sides below 1 are taken as 1; the context is current. Fatal when a target is incomplete.
    GLDeferredTargets(unsigned width, unsigned height);

    void bindGBuffer() override;
    void bindLightTarget() override;
    void bindGBufferTextures() override;
    void bindIdTarget(bool forReading) override;
    void bindFinalForReading() override;

    GLGBuffer* getGBuffer() const { return gBuffer_.get(); }

    /// The maker windows use unless another is installed.
    static SharedPtr<GLWindowTargets> make(unsigned width, unsigned height);

private:
    SharedPtr<GLGBuffer> gBuffer_;
    SharedPtr<GLRenderTarget> finalTarget_;
    SharedPtr<GLRenderTarget> idTarget_;
};

} // namespace qalder
