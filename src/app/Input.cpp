/*
 * Drains the queue that pushEvent fills from the main thread and dispatches each SDL event by type
 * to engine Events fired with Argument values. Per-code events for keys and mouse buttons come
 * from eventFor, which creates them in their map on first use; wheel, motion, keys and window
 * events are fixed members. Window events go through the owning Window, so a Control's Input,
 * whose owner is null, reports one as an error. The pressed-state queries and cursor helpers read
 * SDL's current state instead of the queue.
 */
#include "app/Input.h"

#include "app/ThreadDispatcher.h"
#include "app/Window.h"
#include "core/Argument.h"
#include "core/Error.h"

#include <SDL_keyboard.h>
#include <SDL_mouse.h>

namespace qalder {

Event& Input::eventFor(EventMap& map, uint32_t code)
{
    // getOrInsert leaves a new entry empty; it is filled here, so every later call for the code
    // returns the same Event.
    SharedPtr<Event>& event = map.getOrInsert(code);
    if (!event)
        event = SharedPtr<Event>(new Event());
    return *event;
}

void Input::update()
{
    SDL_Event event;
    while (queue_->pop(event)) {
        switch (event.type) {
        case SDL_WINDOWEVENT: onWindowEvent(event.window); break;
        case SDL_KEYDOWN: onKey(event.key); break;
        case SDL_KEYUP: {
            // Key release fires only the per-code keyUp event with the code; unlike a press, there
            // is no repeat argument and keys is not fired.
            uint32_t code = static_cast<uint32_t>(event.key.keysym.sym);
            keyUp(code).fire(Argument(code));
            break;
        }
        case SDL_MOUSEMOTION:
            mouseMove_.fire(Argument(event.motion.x), Argument(event.motion.y), Argument(event.motion.xrel),
                            Argument(event.motion.yrel));
            break;
        case SDL_MOUSEBUTTONDOWN: onMouseButton(mouseBtnDown_, event.button); break;
        case SDL_MOUSEBUTTONUP: onMouseButton(mouseBtnUp_, event.button); break;
        case SDL_MOUSEWHEEL: mouseWheel_.fire(Argument(event.wheel.x), Argument(event.wheel.y)); break;
        default: break;
        }
    }
}

void Input::onKey(const SDL_KeyboardEvent& event)
{
    uint32_t code = static_cast<uint32_t>(event.keysym.sym);
    int8_t repeat = static_cast<int8_t>(event.repeat);
    // Holding a key yields several SDL events with repeat nonzero after the first: for three such
    // events, keyDown fires once while key and keys fire three times, each with the repeat flag.
    if (event.repeat == 0)
        keyDown(code).fire(Argument(code));
    key(code).fire(Argument(code), Argument(repeat));
    keys_.fire(Argument(code), Argument(repeat));
}

void Input::onMouseButton(EventMap& map, const SDL_MouseButtonEvent& event)
{
    // The button number is both the map key and the first argument, followed by the position.
    eventFor(map, event.button)
        .fire(Argument(static_cast<int32_t>(event.button)), Argument(event.x), Argument(event.y));
}

void Input::onWindowEvent(const SDL_WindowEvent& event)
{
    // The main thread routes window events only to the Input of the window they belong to, so
    // the owner is that window; no SDL lookup from the game job, where SDL's window list may
    // be changing under the main thread.
    SharedPtr<Window> window;
    // window stays empty for a Control's Input and whenever fromBlock yields no pointer.
    if (owner_ != nullptr)
        window = SharedPtr<Window>::fromBlock(ReferenceBlock::of(owner_));
    if (!window) {
        // The event is dropped; nothing below runs without a window.
        reportError(0, "This should never happen!");
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_RESIZED: {
        uint32_t width = static_cast<uint32_t>(event.data1);
        uint32_t height = static_cast<uint32_t>(event.data2);
        // The window takes its new size before windowResize fires, so handlers already see it.
        window->onResize(width, height);
        windowResize_.fire(Argument(static_cast<qRefBase*>(window.get())), Argument(width), Argument(height));
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        windowFocusChanged_.fire(Argument(static_cast<qRefBase*>(window.get())), Argument(uint8_t(1)));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        windowFocusChanged_.fire(Argument(static_cast<qRefBase*>(window.get())), Argument(uint8_t(0)));
        break;
    // Close asks the window to close; no script event is fired for it.
    case SDL_WINDOWEVENT_CLOSE: window->close(); break;
    default: break;
    }
}

bool Input::keyIsPressed(uint32_t keyCode) const
{
    int length = 0;
    const Uint8* state = SDL_GetKeyboardState(&length);
    // SDL's keyboard state is indexed by scancode, so the key code is mapped first; the range test
    // keeps the index inside the array.
    SDL_Scancode scancode = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(keyCode));
    return state != nullptr && scancode >= 0 && scancode < length && state[scancode] == 1;
}

bool Input::mouseButtonIsPressed(uint32_t button) const
{
    // SDL's mask has one bit per button from 1; anything else has no bit to test.
    if (button < 1 || button > 32)
        return false;
    // SDL_BUTTON(b) is the bit 1 << (b - 1): button 3 tests bit 2.
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(button)) != 0;
}

void setCursorVisible(bool visible)
{
    // The cursor belongs to the windows, which X11 serves on the thread that made them.
    mainThreadDispatcher.post([visible] { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); });
}

void getCursorPos(int32_t& x, int32_t& y)
{
    int pointerX = 0;
    int pointerY = 0;
    // SDL's last known mouse state, which can differ from the latest mouseMove fired from the
    // queue.
    SDL_GetMouseState(&pointerX, &pointerY);
    x = pointerX;
    y = pointerY;
}

} // namespace qalder
