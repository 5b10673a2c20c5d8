/*
 * Tests that an Input holds the SDL events given to pushEvent and fires its per-code and catch-all
 * events only when update drains them, in arrival order. The helpers build zeroed SDL_Event values
 * of each kind. listenToAll hooks every Input event into a Trace through listen, so each case
 * compares the recorded lines with the expected ones. A Window acts on window events only through
 * the Input it owns, resizing itself and calling its platform handle. Delegates may subscribe to
 * other events while one fires, and state queries answer false for codes outside SDL's ranges.
 */
#include "AppFakes.h"

#include "app/Input.h"
#include "app/Window.h"
#include "core/SharedPtr.h"

#include <SDL_events.h>
#include <SDL_keycode.h>

#include <gtest/gtest.h>

#include <vector>

using namespace qalder;

namespace {

// Value-initialising the event leaves every field the caller does not set at zero, so a press has
// repeat 0 unless one is given.
SDL_Event keyEvent(uint32_t type, SDL_Keycode code, uint8_t repeat = 0)
{
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = code;
    event.key.repeat = repeat;
    return event;
}

SDL_Event buttonEvent(uint32_t type, uint8_t button, int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event motionEvent(int32_t x, int32_t y, int32_t xrel, int32_t yrel)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    return event;
}

SDL_Event wheelEvent(int32_t x, int32_t y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    return event;
}

// data1 and data2 carry the new size for a resize and stay zero for focus and close.
SDL_Event windowEvent(uint8_t kind, int32_t data1 = 0, int32_t data2 = 0)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

/// Listens to every event of an Input, for key 'a' and the right button.
void listenToAll(Input& input, Trace& trace)
{
    listen(input.keyDown(SDLK_a), "keyDown", trace);
    listen(input.keyUp(SDLK_a), "keyUp", trace);
    listen(input.key(SDLK_a), "key", trace);
    listen(input.keys(), "keys", trace);
    listen(input.mouseBtnDown(SDL_BUTTON_RIGHT), "btnDown", trace);
    listen(input.mouseBtnUp(SDL_BUTTON_RIGHT), "btnUp", trace);
    listen(input.mouseMove(), "move", trace);
    listen(input.mouseWheel(), "wheel", trace);
    listen(input.windowResize(), "resize", trace);
    listen(input.windowFocusChanged(), "focus", trace);
}

} // namespace

TEST(Input, UpdateFiresTheEventsOfEachQueuedSdlEvent)
{
    struct Case
    {
        const char* name;
        std::vector<SDL_Event> events;
        Trace fired;
    };
    // Each case lists the queued events and the lines the listeners of listenToAll must record. An
    // empty trace means no listener fires, as for the left button, which listenToAll never hooks.
    // Key 'b' reaches only the all-keys event. With auto-repeat, key-down fires for the first
    // press alone, while repeats 1 and 2 still reach key and keys.
    const Case cases[] = {
        {"key press", {keyEvent(SDL_KEYDOWN, SDLK_a)}, {"keyDown u97", "key u97 b0", "keys u97 b0"}},
        {"auto-repeat fires key-down once",
         {keyEvent(SDL_KEYDOWN, SDLK_a), keyEvent(SDL_KEYDOWN, SDLK_a, 1), keyEvent(SDL_KEYDOWN, SDLK_a, 2)},
         {"keyDown u97", "key u97 b0", "keys u97 b0", "key u97 b1", "keys u97 b1", "key u97 b2", "keys u97 b2"}},
        {"key release", {keyEvent(SDL_KEYUP, SDLK_a)}, {"keyUp u97"}},
        {"other key reaches all-keys only", {keyEvent(SDL_KEYDOWN, SDLK_b)}, {"keys u98 b0"}},
        {"right button",
         {buttonEvent(SDL_MOUSEBUTTONDOWN, 3, 10, 20), buttonEvent(SDL_MOUSEBUTTONUP, 3, 11, 21)},
         {"btnDown i3 i10 i20", "btnUp i3 i11 i21"}},
        {"left button has no listener", {buttonEvent(SDL_MOUSEBUTTONDOWN, 1, 1, 1)}, {}},
        {"motion", {motionEvent(5, 6, -1, 2)}, {"move i5 i6 i-1 i2"}},
        {"wheel", {wheelEvent(0, -3)}, {"wheel i0 i-3"}},
        {"text input is dropped",
         {[] {
             SDL_Event e{};
             e.type = SDL_TEXTINPUT;
             return e;
         }()},
         {}},
        {"a window event without a window is dropped", {windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)}, {}},
        {"arrival order",
         {wheelEvent(1, 1), keyEvent(SDL_KEYUP, SDLK_a), motionEvent(0, 0, 0, 0)},
         {"wheel i1 i1", "keyUp u97", "move i0 i0 i0 i0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Input for each case keeps the listeners and queued events of one case from
        // reaching the next.
        SharedPtr<Input> input(new Input());
        Trace trace;
        listenToAll(*input, trace);
        for (const SDL_Event& event : c.events)
            input->pushEvent(event);
        EXPECT_TRUE(trace.empty()) << "nothing fires before the update";
        input->update();
        EXPECT_EQ(trace, c.fired);
        trace.clear();
        // A second update with nothing pushed must fire nothing, which shows update removed what
        // it fired.
        input->update();
        EXPECT_TRUE(trace.empty()) << "the queue was drained";
    }
}

TEST(Input, WindowEventsActOnTheOwningWindow)
{
    struct Case
    {
        const char* name;
        SDL_Event event;
        Trace fired;
        Trace platform;
        uint32_t width, height;
    };
    // Width and height start at 64 by 48 from the window built below, so only the resize case
    // expects them changed. Close reaches the platform but fires no listener.
    const Case cases[] = {
        {"resize",
         windowEvent(SDL_WINDOWEVENT_RESIZED, 100, 80),
         {"resize @ u100 u80"},
         {"framebuffers 100x80"},
         100,
         80},
        {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {"focus @ B1"}, {}, 64, 48},
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), {"focus @ B0"}, {}, 64, 48},
        {"close", windowEvent(SDL_WINDOWEVENT_CLOSE), {}, {"close"}, 64, 48},
        {"moved changes nothing", windowEvent(SDL_WINDOWEVENT_MOVED, 5, 5), {}, {}, 64, 48},
        {"key events still fire", keyEvent(SDL_KEYUP, SDLK_a), {"keyUp u97"}, {}, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace platform;
        SharedPtr<Window> window(new Window(64, 48, false));
        // The fake handle records each platform call in platform, such as "framebuffers 100x80"
        // after a resize.
        window->setHandle(SharedPtr<WindowHandle>(new FakeWindowHandle(platform)));
        Trace fired;
        listenToAll(window->get_Input(), fired);
        window->get_Input().pushEvent(c.event);
        window->get_Input().update();
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(platform, c.platform);
        EXPECT_EQ(window->get_width(), c.width);
        EXPECT_EQ(window->get_height(), c.height);
        // Clearing first leaves in platform only what the window's destruction records.
        platform.clear();
        window.reset();
        EXPECT_EQ(platform, Trace{"close"}) << "a dying window closes its platform window";
    }
}

TEST(Input, DelegatesMayAskForOtherEventsWhileOneFires)
{
    // Asking for many new codes grows the maps while the key-down event of 'a' is firing.
    SharedPtr<Input> input(new Input());
    Trace trace;
    // The subscriber asks for codes 1 to 64 while the key-down of 'a' fires. Code 97 lies outside
    // that range, so 'a' gains no late listener. The key-down of 7 queued behind it reaches the
    // listener added for 7.
    input->keyDown(SDLK_a) += CallbackDelegate::make("subscriber", [&](Argument*, uint32_t) {
        for (uint32_t code = 1; code <= 64; ++code)
            listen(input->keyDown(code), "late " + std::to_string(code), trace);
        trace.push_back("subscribed");
        return false;
    });
    listen(input->keyDown(SDLK_a), "first", trace);
    input->pushEvent(keyEvent(SDL_KEYDOWN, SDLK_a));
    input->pushEvent(keyEvent(SDL_KEYDOWN, 7));
    input->update();
    // The expected order has the delegate added second run before the subscriber.
    EXPECT_EQ(trace, (Trace{"first u97", "subscribed", "late 7 u7"}));
}

TEST(Input, StateQueriesRefuseCodesSdlDoesNotKnow)
{
    // Nothing is pressed here, so these answer false with or without the bounds; what the
    // bounds prevent is the shift past SDL's 32-bit button mask, which UBSan rejects in the
    // sanitizer build. (SDL maps every key code to a scancode inside its state array.)
    Input input;
    EXPECT_FALSE(input.keyIsPressed(0x7FFFFFF0u)) << "no scancode";
    // Buttons map to bits 1 to 32 of the mask, so button 0 would shift by minus one and button 33
    // by 32, both outside a 32-bit value.
    for (uint32_t button : {0u, 33u, 40u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(button);
        EXPECT_FALSE(input.mouseButtonIsPressed(button));
    }
}
