#include "app/Window.h"

#include "app/WindowManager.h"
#include "core/Error.h"
#include "scene/Object.h"

#include <algorithm>

namespace qalder {

Window::Window(uint32_t width, uint32_t height, bool fullScreen)
    : width_(width), height_(height), fullScreen_(fullScreen)
{
}

Window::~Window()
{
    WindowHandle* handle = handle_.get();
    if (handle == nullptr)
        return;
    // Gone with its last handle: a game that kept it only in a local sees it vanish without a
    // word, so the Control's next frame says so.
    if (handle->isOpen())
        windowManager.windowDroppedOpen();
    handle->close();
}

void Window::onResize(uint32_t width, uint32_t height)
{
    // A minimised window reports 0; the framebuffers that follow this size cannot be empty.
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    width_.store(width, std::memory_order_relaxed);
    height_.store(height, std::memory_order_relaxed);
    if (WindowHandle* handle = handle_.get())
        handle->recreateFramebuffers(width, height);
}

uint32_t Window::addViewport(const SharedPtr<Viewport>& viewport)
{
    return viewports_.add(viewport);
}

Viewport* Window::getViewport(uint32_t index) const
{
    return index < viewports_.count() ? viewports_[index].get() : nullptr;
}

void Window::removeViewport(uint32_t index)
{
    viewports_.removeAt(index);
}

void Window::removeViewport(const Viewport* viewport)
{
    for (uint32_t i = 0; i < viewports_.count(); ++i) {
        if (viewports_[i].get() == viewport) {
            viewports_.removeAt(i);
            return;
        }
    }
}

void Window::pick(uint32_t x, uint32_t y, const PickingFunction& callback)
{
    bool queued = false;
    SharedPtr<PickingCallback> shared;
    // The point comes from the top of the window, viewports from the bottom: without turning
    // y over, a pick in the lower of two stacked viewports would land in the upper one.
    const int64_t up = int64_t(get_height()) - int64_t(y);
    for (const SharedPtr<Viewport>& entry : viewports_) {
        const Viewport* viewport = entry.get();
        if (viewport == nullptr)
            reportError(1, "Cannot dereference smartpointer: Contained pointer is NULL");
        if (x < viewport->x || x - viewport->x > viewport->width || up < int64_t(viewport->y) ||
            up - int64_t(viewport->y) > int64_t(viewport->height))
            continue;
        if (!shared)
            shared = SharedPtr<PickingCallback>(new PickingCallback(callback));
        PickingRequest request;
        request.callback = shared;
        request.x = static_cast<int32_t>(x - viewport->x);
        request.y = static_cast<int32_t>(up - int64_t(viewport->y));
        request.normalisedX = 2.0f * static_cast<float>(request.x) / static_cast<float>(viewport->width) - 1.0f;
        request.normalisedY = 2.0f * static_cast<float>(request.y) / static_cast<float>(viewport->height) - 1.0f;
        pickingRequests_.getOrInsert(entry).add(request);
        queued = true;
    }
    if (!queued)
        callback(SharedPtr<Object>(), Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
}

void Window::open()
{
    WindowHandle* handle = handle_.get();
    if (handle == nullptr)
        return;
    try {
        handle->open();
    } catch (...) {
        windowManager.windowFailedToOpen();
        throw;
    }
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
