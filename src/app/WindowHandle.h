#pragma once

#include "core/RefBase.h"

namespace qalder {

/// The platform side of a Window: the operating-system window and its context. The renderer
/// attaches one to each Window it makes; the Window forwards its platform operations here.
class WindowHandle : public qRefBase
{
public:
    virtual void setVSync(bool enabled) = 0;
    virtual void setGrabInput(bool grab) = 0;
    /// Moves the cursor, in window pixels.
    virtual void setCursorPos(int x, int y) = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    /// The window's size changed: the framebuffers follow, in pixels.
    virtual void recreateFramebuffers(unsigned width, unsigned height) = 0;
    virtual unsigned getDisplayIndex() = 0;
};

} // namespace qalder
