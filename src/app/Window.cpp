#include "app/Window.h"

namespace qalder {

Window::Window(uint32_t width, uint32_t height, bool fullScreen)
    : width_(width), height_(height), fullScreen_(fullScreen)
{
}

Window::~Window()
{
    if (WindowHandle* handle = handle_.get())
        handle->close();
}

void Window::onResize(uint32_t width, uint32_t height)
{
    width_.store(width, std::memory_order_relaxed);
    height_.store(height, std::memory_order_relaxed);
    if (WindowHandle* handle = handle_.get())
        handle->recreateFramebuffers(width, height);
}

void Window::open()
{
    if (WindowHandle* handle = handle_.get())
        handle->open();
}

void Window::close()
{
    if (WindowHandle* handle = handle_.get())
        handle->close();
}

bool Window::isOpen()
{
    WindowHandle* handle = handle_.get();
    return handle != nullptr && handle->isOpen();
}

void Window::setCursorPos(int32_t x, int32_t y)
{
    if (WindowHandle* handle = handle_.get())
        handle->setCursorPos(x, y);
}

uint32_t Window::getDisplayIndex()
{
    WindowHandle* handle = handle_.get();
    return handle != nullptr ? handle->getDisplayIndex() : 0;
}

void Window::set_GrabInput(bool grab)
{
    grabInput_ = grab;
    if (WindowHandle* handle = handle_.get())
        handle->setGrabInput(grab);
}

void Window::set_VSync(bool enabled)
{
    vSync_ = enabled;
    if (WindowHandle* handle = handle_.get())
        handle->setVSync(enabled);
}

} // namespace qalder
