#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"

namespace qalder {

/// The framebuffers one window draws into: the G-buffer, the final colour target that present
/// shows, and the object-id target of picking. Made, bound and freed with the context current.
class GLWindowTargets : public qRefBase
{
public:
    /// The G-buffer as the draw framebuffer, with its depth-stencil attached.
    virtual void bindGBuffer() = 0;
    /// The final colour target as the draw framebuffer, borrowing the G-buffer's depth-stencil.
    virtual void bindLightTarget() = 0;
    /// The G-buffer's colour textures to texture units 0, 1 and 2.
    virtual void bindGBufferTextures() = 0;
    /// The object-id target as the read framebuffer when forReading, else as the draw one.
    virtual void bindIdTarget(bool forReading) = 0;
    /// The final colour target as the read framebuffer, read buffer colour attachment 0.
    virtual void bindFinalForReading() = 0;
};

/// Makes the targets of a window of width x height pixels (at least 1 each); the context is
/// current on the calling thread. Fatal when a framebuffer is incomplete.
using GLWindowTargetsMaker = SharedPtr<GLWindowTargets> (*)(unsigned width, unsigned height);

/// Installs the maker GL4Window uses for its framebuffers (tests count or replace them); null
/// brings back the deferred targets. Set before the first window opens.
void setGLWindowTargetsMaker(GLWindowTargetsMaker maker);
GLWindowTargetsMaker getGLWindowTargetsMaker();

} // namespace qalder
