#pragma once

#include "core/RefBase.h"

namespace qalder {

/// The renderer a script hands to its Control, which calls it once per frame on the game job.
class Renderer : public qRefBase
{
public:
    /// Collects this frame and starts drawing it; the previous frame's drawing is awaited.
    virtual void render() = 0;
    /// Returns when the drawing of the last frame has finished.
    virtual void waitRender() = 0;
};

} // namespace qalder
