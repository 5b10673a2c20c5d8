#pragma once

#include "core/Event.h"
#include "core/InputEventQueue.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <SDL_events.h>

#include <cstdint>
#include <memory>

namespace qalder {

class Window;

/// Turns the SDL events the main thread routes here into engine events for scripts. One lives
/// in every Control (key and mouse events of all windows) and one in every Window (its own key,
/// mouse and window events). The queue is the only state the main thread touches; everything
/// else belongs to the game job.
class Input : public qRefBase
{
public:
    /// owner: the Window this Input is embedded in, null for a Control's.
    explicit Input(Window* owner = nullptr) : owner_(owner) {}

    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    /// Queues a copy of the event for the next update. Any thread; never blocks.
    void pushEvent(const SDL_Event& event) { queue_->push(event); }
    /// Game job: handles every queued event in arrival order, firing the matching events.
    void update();

    /// Whether the key is down right now (SDL's keyboard state, not the queued events).
    bool keyIsPressed(uint32_t keyCode) const;
    /// Whether the button (1 to 5: left, middle, right, X1, X2) is down right now.
    bool mouseButtonIsPressed(uint32_t button) const;

    // The events scripts subscribe to. The per-code ones are made on first use and stay.
    Event& keyUp(uint32_t keyCode) { return eventFor(keyUp_, keyCode); }
    Event& keyDown(uint32_t keyCode) { return eventFor(keyDown_, keyCode); }
    Event& key(uint32_t keyCode) { return eventFor(key_, keyCode); }
    Event& mouseBtnUp(uint32_t button) { return eventFor(mouseBtnUp_, button); }
    Event& mouseBtnDown(uint32_t button) { return eventFor(mouseBtnDown_, button); }
    Event& mouseWheel() { return mouseWheel_; }
    Event& mouseMove() { return mouseMove_; }
    Event& keys() { return keys_; }
    Event& windowResize() { return windowResize_; }
    Event& windowFocusChanged() { return windowFocusChanged_; }

private:
    // Events live on the heap: a delegate may ask for another code's event while one fires,
    // and the map's storage moving must not move the firing event.
    using EventMap = Map<uint32_t, SharedPtr<Event>>;

    static Event& eventFor(EventMap& map, uint32_t code);

    void onKey(const SDL_KeyboardEvent& event);
    void onMouseButton(EventMap& map, const SDL_MouseButtonEvent& event);
    void onWindowEvent(const SDL_WindowEvent& event);

    // On the heap: the queue is cache-line aligned, more than the engine allocator gives the
    // Controls and Windows that embed an Input.
    std::unique_ptr<InputEventQueue> queue_ = std::make_unique<InputEventQueue>();
    EventMap keyUp_;
    EventMap keyDown_;
    EventMap key_;
    EventMap mouseBtnUp_;
    EventMap mouseBtnDown_;
    Event mouseWheel_;
    Event mouseMove_;
    Event keys_;
    Event windowResize_;
    Event windowFocusChanged_;
    Window* owner_ = nullptr;
};

/// Any thread: shows or hides the mouse cursor. Carried out on the main thread, which owns the
/// windows; the call returns before it is.
void setCursorVisible(bool visible);
/// Any thread: the pointer's position in the window that has the mouse focus, from SDL's
/// current mouse state.
void getCursorPos(int32_t& x, int32_t& y);

/// The Input embedded in a Control or a Window: one operation serves the script binding of both.
template <class Owner> Input& getEmbeddedInput(Owner* owner)
{
    return owner->get_Input();
}

} // namespace qalder
