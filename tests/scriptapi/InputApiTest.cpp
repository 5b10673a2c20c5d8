/*
 * Checks how key and mouse-button events reach script handlers. Each test runs a script main that
 * subscribes handlers on the Control's Input, queues SDL events straight into that Input, and
 * advances one frame. After that frame, the handlers have appended their traces to the script's
 * global events string. The shared Recorder script gives each handler its own trace format, so the
 * test reads both which handlers ran and in what order.
 */
#include "app/Control.h"
#include "app/Input.h"
#include "tests/support/ControlScriptFixture.h"

#include <SDL_events.h>
#include <SDL_keycode.h>

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace qalder;

namespace {

/// Events queued straight into the Control's Input, as the main thread does, and fired to the
/// script by the next frame.
class InputApiTest : public test::ControlScriptFixture
{
protected:
    // Zero-initialising the event leaves every field not set here at zero, so the default repeat
    // of 0 reads as a first press.
    void key(uint32_t type, SDL_Keycode code, uint8_t repeat = 0)
    {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = code;
        event.key.repeat = repeat;
        control->get_Input().pushEvent(event);
    }
    void mouseButton(uint32_t type, uint8_t button, int x, int y)
    {
        SDL_Event event{};
        event.type = type;
        event.button.button = button;
        event.button.x = x;
        event.button.y = y;
        control->get_Input().pushEvent(event);
    }
    // Reads the script's global events handle, which the Recorder handlers append to.
    std::string events() const { return global<String*>("events")->c_str(); }
};

// Each trace names its handler and arguments. onKeys leaves out the code, so a keys() subscription
// shows only the repeat count.
const char* const Recorder = "String@ events = \"\";\n"
                             "void onKeyDown(qKeyCode k) { events += \"down\" + String(int(k)) + \" \"; }\n"
                             "void onKey(qKeyCode k, qByte r) { events += \"key\" + String(int(k)) + \":\" + "
                             "String(int(r)) + \" \"; }\n"
                             "void onKeys(qKeyCode k, qByte r) { events += \"keys\" + String(int(r)) + \" \"; }\n"
                             "void onKeyUp(qKeyCode k) { events += \"up\" + String(int(k)) + \" \"; }\n"
                             "void onButton(qMouseCode b, int x, int y) { events += \"btn\" + String(int(b)) + \"@\" + "
                             "String(x) + \",\" + String(y) + \" \"; }\n";

TEST_F(InputApiTest, KeyAndButtonEventsFireInOrder)
{
    std::string code = std::string(Recorder) + "void main(Control@ c) {\n"
                                               "  c.Input.keyDown(QK_a) += onKeyDown; c.Input.key(QK_a) += onKey;\n"
                                               "  c.Input.keys() += onKeys; c.Input.keyUp(QK_a) += onKeyUp;\n"
                                               "  c.Input.mouseBtnDown(QM_RIGHT) += onButton;\n"
                                               "  c.Input.mouseBtnUp(QM_RIGHT) += onButton;\n"
                                               "}";
    ASSERT_TRUE(runMain(code.c_str()));
    key(SDL_KEYDOWN, SDLK_a);
    key(SDL_KEYDOWN, SDLK_a, 1);
    key(SDL_KEYDOWN, SDLK_b);
    key(SDL_KEYUP, SDLK_a);
    mouseButton(SDL_MOUSEBUTTONDOWN, 3, 10, 20);
    mouseButton(SDL_MOUSEBUTTONDOWN, 1, 1, 1);
    mouseButton(SDL_MOUSEBUTTONUP, 3, 11, 21);
    frame(16);
    // Traced: the first press of a fires keyDown, key and keys. The repeat fires only key and
    // keys, with repeat 1. The press of b reaches only keys(), and the release of a fires keyUp.
    // Button 1 has no handler, so only the two right-button events appear, each with its own
    // coordinates.
    EXPECT_EQ(events(), "down97 key97:0 keys0 key97:1 keys1 keys0 up97 btn3@10,20 btn3@11,21 ");
}

TEST_F(InputApiTest, TheSameCodeGivesTheSameEvent)
{
    std::string code = std::string(Recorder) + "void main(Control@ c) {\n"
                                               "  c.Input.key(QK_x) += onKey; c.Input.key(QK_x) -= onKey;\n"
                                               "  c.Input.keyUp(QK_x) += onKeyUp;\n"
                                               "}";
    ASSERT_TRUE(runMain(code.c_str()));
    key(SDL_KEYDOWN, SDLK_x);
    key(SDL_KEYUP, SDLK_x);
    frame(16);
    // Removing onKey right after adding it leaves only the keyUp handler, and x shows up as 120.
    EXPECT_EQ(events(), "up120 ");
}

TEST_F(InputApiTest, SubscribingFromAHandlerKeepsTheFiringEventInPlace)
{
    // Each handler asks for the events of many new codes while its own event fires: the code
    // maps grow under the firing event, whose later handlers must still run.
    std::string code = std::string(Recorder) +
                       "Control@ game; int next = 1000;\n"
                       "void grow(qKeyCode k, qByte r) {\n"
                       "  for (int i = 0; i < 200; i++) { game.Input.key(qKeyCode(next++)) += onKey;\n"
                       "    game.Input.keyDown(qKeyCode(next++)) += onKeyDown; }\n"
                       "  events += \"grew \"; }\n"
                       "void main(Control@ c) { @game = c;\n"
                       "  c.Input.key(QK_a) += onKey; c.Input.key(QK_a) += grow; c.Input.key(QK_a) += grow;\n"
                       "}";
    ASSERT_TRUE(runMain(code.c_str()));
    key(SDL_KEYDOWN, SDLK_a);
    frame(16);
    EXPECT_EQ(events(), "grew grew key97:0 ") << "handlers run last added first, each once";
    // The first grow subscribed onKey to code 1000 on its first pass, so pushing that raw code now
    // fires it.
    key(SDL_KEYDOWN, 1000);
    frame(16);
    EXPECT_EQ(events(), "grew grew key97:0 key1000:0 ") << "the events asked for inside a handler work";
}

TEST_F(InputApiTest, CodesAreSdlsOwn)
{
    // The expected numbers are the raw SDL keycode and mouse-button values, so the script
    // constants pass through unchanged.
    EXPECT_EQ(result("String@ result() { return String(int(QK_UNKNOWN)) + \" \" + String(int(QK_a)) + \" \" + "
                     "String(int(QK_F1)) + \" \" + String(int(QK_SLEEP)) + \" \" + String(int(QM_X2)); }"),
              "0 97 1073741882 1073742106 5");
}

} // namespace
