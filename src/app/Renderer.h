#pragma once

#include "core/RefBase.h"

#include <cstdint>

namespace qalder {

class Window;

/// The renderer a script hands to its Control, which calls it once per frame on the game job.
class Renderer : public qRefBase
{
public:
    /// Collects this frame and starts drawing it; the previous frame's drawing is awaited.
    virtual void render() = 0;
    /// Drops every GPU object of the renderer's cache; never while a frame is being drawn.
    virtual void flushCache() = 0;
    /// Returns when the drawing of the last frame has finished.
    virtual void waitRender() = 0;
    /// As the game ends: waits for the drawing of the last frame and lets go of every frame
    /// and what it holds; picks not answered yet are dropped without calling them back.
    virtual void releaseFrames() = 0;
    /// A window this renderer draws once it is open; the caller takes the first reference.
    virtual Window* createWindow(uint32_t width, uint32_t height, bool fullscreen) = 0;
};

} // namespace qalder
