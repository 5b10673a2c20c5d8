#pragma once

#include "app/Input.h"
#include "app/WindowHandle.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <atomic>
#include <cstdint>

namespace qalder {

/// An engine window as scripts see it: its own Input, its size and settings, and the platform
/// window behind a WindowHandle. Made by the renderer with the engine allocator; used on the
/// game job, while the main thread only queues events into its Input.
class Window : public qRefBase
{
public:
    Window(uint32_t width, uint32_t height, bool fullScreen);
    /// Closes the platform window when one is attached.
    ~Window() override;

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Attached by the renderer after construction.
    void setHandle(const SharedPtr<WindowHandle>& handle) { handle_ = handle; }
    const SharedPtr<WindowHandle>& getHandle() const { return handle_; }

    /// Stores the new size (pixels) and lets the platform window rebuild its framebuffers.
    void onResize(uint32_t width, uint32_t height);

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
    SharedPtr<WindowHandle> handle_;
    Input input_{this};
    // Written by the game job on resize, read by the main thread's mouse warp.
    std::atomic<uint32_t> width_{0};
    std::atomic<uint32_t> height_{0};
    bool grabInput_ = false;
    bool vSync_ = false;
    bool fullScreen_ = false;
};

} // namespace qalder
