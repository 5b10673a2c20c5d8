#pragma once

#include "app/Input.h"
#include "app/PickingCallback.h"
#include "app/PickingRequest.h"
#include "app/Viewport.h"
#include "app/WindowHandle.h"
#include "core/Array.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace qalder {

/// Orders picking batches by their viewport's address.
struct ViewportAddressOrder
{
    static bool keyLess(const SharedPtr<Viewport>& a, const SharedPtr<Viewport>& b)
    {
        return std::less<Viewport*>()(a.get(), b.get());
    }
    template <class V>
    bool operator()(const qPair<SharedPtr<Viewport>, V>& a, const qPair<SharedPtr<Viewport>, V>& b) const
    {
        return keyLess(a.key, b.key);
    }
};

/// An engine window as scripts see it: its viewports, its own Input, its size and settings,
/// the picks queued for the next frame, and the platform window behind a WindowHandle. Made by
/// the renderer with the engine allocator; used on the game job, while the main thread only
/// queues events into its Input.
class Window : public qRefBase
{
public:
    using PickingMap = Map<SharedPtr<Viewport>, Array<PickingRequest>, ViewportAddressOrder>;

    Window(uint32_t width, uint32_t height, bool fullScreen);
    /// Closes the platform window when one is attached; one still open is counted by the
    /// window manager (windowDroppedOpen).
    ~Window() override;

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Attached by the renderer after construction.
    void setHandle(const SharedPtr<WindowHandle>& handle) { handle_ = handle; }
    const SharedPtr<WindowHandle>& getHandle() const { return handle_; }

    /// Stores the new size (pixels; 0 counts as 1, as no framebuffer can be empty) and lets the
    /// platform window rebuild its framebuffers.
    void onResize(uint32_t width, uint32_t height);

    /// Appends the viewport (an empty handle appends an empty entry); returns its index.
    uint32_t addViewport(const SharedPtr<Viewport>& viewport);
    /// Null when the index is not below the count or the entry is empty.
    Viewport* getViewport(uint32_t index) const;
    /// The last entry moves into the freed place. An index out of range changes nothing.
    void removeViewport(uint32_t index);
    /// Removes the first entry holding this viewport (null: the first empty or expired one).
    void removeViewport(const Viewport* viewport);
    /// In the order the renderer draws them.
    const Array<SharedPtr<Viewport>>& getViewports() const { return viewports_; }

    /// Queues one request per viewport containing (x, y) (edges included) for the renderer's
    /// next frame. x and y are window pixels as mouse events give them, y down from the top;
    /// viewports count y up from the bottom, as OpenGL does. When none contains it, calls the
    /// callback now with no object, (0, 0, 0) and (0, 1, 0). Fatal "Cannot dereference
    /// smartpointer: Contained pointer is NULL" for an empty viewport entry.
    void pick(uint32_t x, uint32_t y, const PickingFunction& callback);
    /// The renderer takes the requests when it collects the window and empties the map.
    PickingMap& getPickingRequests() { return pickingRequests_; }

    // Platform operations: skipped when no platform window is attached.
    void open();
    void close();
    bool isOpen();
    void setCursorPos(int32_t x, int32_t y);
    /// 0 without a platform window.
    uint32_t getDisplayIndex();

    uint32_t get_width() const { return width_.load(std::memory_order_relaxed); }
    uint32_t get_height() const { return height_.load(std::memory_order_relaxed); }
    bool get_fullScreen() const { return fullScreen_; }
    Input& get_Input() { return input_; }
    bool get_GrabInput() const { return grabInput_; }
    void set_GrabInput(bool grab);
    bool get_VSync() const { return vSync_; }
    void set_VSync(bool enabled);

private:
    Array<SharedPtr<Viewport>> viewports_;
    SharedPtr<WindowHandle> handle_;
    Input input_{this};
    // Written by the game job on resize, read by the main thread's mouse warp.
    std::atomic<uint32_t> width_{0};
    std::atomic<uint32_t> height_{0};
    bool grabInput_ = false;
    bool vSync_ = false;
    bool fullScreen_ = false;
    PickingMap pickingRequests_;
};

} // namespace qalder
