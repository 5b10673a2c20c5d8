/*
 * Checks how WindowManager routes SDL events. It uses X11 video and two hidden SDL windows, one
 * linked to an engine Window through a weak pointer stored as window data. The tests show that
 * keys and mouse motion reach every registered Control, whatever window they name. The linked
 * Window also gets its own keys, focus and motion, and queued input is delivered only on update or
 * step. A local manager that receives SDL_QUIT stops reporting the engine as running.
 */
#include "AppFakes.h"

#include "app/Control.h"
#include "app/Window.h"
#include "app/WindowManager.h"
#include "core/SharedPtr.h"
#include "tests/support/SdlVideo.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qalder;

namespace {

/// SDL video with two small hidden SDL windows: the first carries an engine Window, the
/// second none.
class WindowManagerDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each window is 32x24 and hidden, so nothing is shown.
        ASSERT_TRUE(test::initX11Video()) << SDL_GetError();
        sdlWindow_ = SDL_CreateWindow("routing", 0, 0, 32, 24, SDL_WINDOW_HIDDEN);
        bare_ = SDL_CreateWindow("bare", 0, 0, 32, 24, SDL_WINDOW_HIDDEN);
        ASSERT_TRUE(sdlWindow_ && bare_) << SDL_GetError();
        window_ = SharedPtr<Window>(new Window(32, 24, false));
        // SDL keeps only a raw pointer, so the link lives on the heap until TearDown. Because it
        // is weak, resetting window_ makes the link expire instead of keeping the Window alive.
        link_ = new WeakPtr<Window>(window_);
        SDL_SetWindowData(sdlWindow_, WindowManager::WindowDataName, link_);
        // Removes events left over from creating the windows, so the traces contain only the
        // events the tests push.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // The SDL windows are destroyed before link_ is deleted, so no window is left holding a
        // freed pointer.
        SDL_DestroyWindow(sdlWindow_);
        SDL_DestroyWindow(bare_);
        delete link_;
        SDL_Quit();
    }

    uint32_t windowId() const { return SDL_GetWindowID(sdlWindow_); }
    uint32_t bareId() const { return SDL_GetWindowID(bare_); }

    SDL_Window* sdlWindow_ = nullptr;
    SDL_Window* bare_ = nullptr;
    SharedPtr<Window> window_;
    WeakPtr<Window>* link_ = nullptr;
};

// Only the type, window id and keycode are set; every other field is zeroed.
SDL_Event key(uint32_t windowId, SDL_Keycode code)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = windowId;
    event.key.keysym.sym = code;
    return event;
}

SDL_Event focus(uint32_t windowId)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    return event;
}

SDL_Event motion(uint32_t windowId, int32_t x)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = windowId;
    event.motion.x = x;
    return event;
}

} // namespace

TEST_F(WindowManagerDisplay, RoutesEventsPushedFromAnotherThreadToTheirInputs)
{
    WindowManager manager;
    SharedPtr<Control> first(new Control());
    SharedPtr<Control> second(new Control());
    manager.addControl(first.get());
    manager.addControl(second.get());
    Trace trace;
    // Listens to keys, mouse motion and focus on each of the three inputs, with a name prefix so
    // the trace shows which input got each event.
    for (auto [input, name] : {std::pair<Input*, std::string>{&first->get_Input(), "first"},
                               {&second->get_Input(), "second"},
                               {&window_->get_Input(), "window"}}) {
        listen(input->keys(), name + " key", trace);
        listen(input->mouseMove(), name + " move", trace);
        listen(input->windowFocusChanged(), name + " focus", trace);
    }

    // SDL_PushEvent may be called from any thread. The join makes sure all seven events are queued
    // before the pump.
    std::thread producer([this] {
        std::vector<SDL_Event> events = {key(windowId(), SDLK_a), focus(windowId()), motion(windowId(), 7),
                                         key(bareId(), SDLK_b),   focus(bareId()),   key(0, SDLK_c)};
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        text.text.windowID = windowId();
        events.push_back(text);
        for (SDL_Event& event : events)
            SDL_PushEvent(&event);
    });
    producer.join();
    EXPECT_TRUE(manager.pumpEvents(false));

    // Listeners fire only on update, so the trace follows update order: first, then second, then
    // the window.
    for (Input* input : {&first->get_Input(), &second->get_Input(), &window_->get_Input()})
        input->update();
    // Both controls get all three keys, a (97), b (98) and c (99), plus the motion, but no focus
    // event. The linked window gets only its own key, focus and motion. The text input shows up in
    // none of the traced signals.
    EXPECT_EQ(trace, (Trace{"first key u97 b0", "first move i7 i0 i0 i0", "first key u98 b0", "first key u99 b0",
                            "second key u97 b0", "second move i7 i0 i0 i0", "second key u98 b0", "second key u99 b0",
                            "window key u97 b0", "window focus @ B1", "window move i7 i0 i0 i0"}));

    // Unregistered, and with its engine Window gone, nothing reaches either.
    manager.removeControl(first.get());
    // A second removal of the same control is accepted.
    manager.removeControl(first.get());
    window_.reset();
    trace.clear();
    SDL_Event late = key(windowId(), SDLK_d);
    SDL_PushEvent(&late);
    manager.pumpEvents(false);
    first->get_Input().update();
    second->get_Input().update();
    // Only second, still registered, gets d (100). The window's link has expired.
    EXPECT_EQ(trace, Trace{"second key u100 b0"});
    // findWindow fails both for the expired link and for a window that has no data.
    EXPECT_FALSE(manager.findWindow(windowId()));
    EXPECT_FALSE(manager.findWindow(bareId()));
    manager.removeControl(second.get());
}

TEST_F(WindowManagerDisplay, WindowInputIsDispatchedOnceBeforeTheControlsOwn)
{
    // The process-wide manager: Control::step dispatches through it.
    SharedPtr<Control> control(new Control());
    windowManager.addControl(control.get());
    Trace trace;
    listen(window_->get_Input().keys(), "window", trace);
    listen(control->get_Input().keys(), "control", trace);
    // The pending list holds the window weakly, once however many events it got, until the
    // next dispatch: its weak count shows how many entries there are.
    auto weakCount = [this] { return ReferenceBlock::weakOf(window_.block()->count.load()); };
    // The baseline before any events are queued.
    const uint32_t idle = weakCount();
    for (int i = 0; i < 20; ++i) {
        SDL_Event event = key(windowId(), SDLK_a + i);
        SDL_PushEvent(&event);
    }
    EXPECT_TRUE(windowManager.pumpEvents(false));
    EXPECT_EQ(weakCount(), idle + 1) << "one pending entry for twenty events";
    control->step();
    EXPECT_EQ(weakCount(), idle) << "the dispatch empties the pending list";
    // 20 window entries followed by 20 control entries. The window's last key is a + 19, which is
    // 116.
    ASSERT_EQ(trace.size(), 40u);
    EXPECT_EQ(trace.front(), "window u97 b0");
    EXPECT_EQ(trace[19], "window u116 b0");
    EXPECT_EQ(trace[20], "control u97 b0");
    trace.clear();
    // A second step with no new events delivers nothing, so no event is delivered twice.
    control->step();
    EXPECT_TRUE(trace.empty());
    windowManager.removeControl(control.get());
}

TEST_F(WindowManagerDisplay, QuitClearsTheEngineRunningFlagForGood)
{
    WindowManager manager;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // After a quit, pumpEvents returns false even when asked to wait, and it keeps returning false
    // on later calls.
    EXPECT_FALSE(manager.pumpEvents(true));
    EXPECT_FALSE(manager.pumpEvents(false));
    EXPECT_FALSE(manager.isEngineRunning());
    EXPECT_TRUE(windowManager.isEngineRunning()) << "another manager is not touched";
}
