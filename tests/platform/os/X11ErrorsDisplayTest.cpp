#include "platform/os/X11Errors.h"
#include "tests/support/SdlVideo.h"

#include <SDL.h>
#include <gtest/gtest.h>

// After gtest: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <chrono>
#include <string>
#include <thread>

using namespace qalder;

namespace {

int seenCode = 0;
int seenRequest = 0;

int recordError(Display*, XErrorEvent* error)
{
    seenCode = error->error_code;
    seenRequest = error->request_code;
    return 0;
}

std::string reported;

void recordReport(const char* text)
{
    reported += text;
}

/// Xvfb refuses connections for a moment after its last client left.
Display* openDisplay()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Display* display = nullptr;
    while ((display = XOpenDisplay(nullptr)) == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return display;
}

/// Sends a wake-up to a window it has just destroyed, as SDL does at times, and waits for the
/// server's answer; returns the gone window.
Window sendWakeupToAGoneWindow(Display* display)
{
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XEvent wakeup{};
    wakeup.xclient.type = ClientMessage;
    wakeup.xclient.window = gone;
    wakeup.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &wakeup);
    XSync(display, False);
    return gone;
}

} // namespace

TEST(X11ErrorsDisplay, AMessageToAGoneWindowIsIgnoredAndOtherErrorsArePassedOn)
{
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr) << "no X server";
    XErrorHandler before = XSetErrorHandler(&recordError);
    // Twice, as after two initialisations: the filter must not become its own predecessor.
    ignoreLateWakeupErrors();
    ignoreLateWakeupErrors();

    Window gone = sendWakeupToAGoneWindow(display);
    EXPECT_EQ(seenCode, 0);

    XMapWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(seenCode, BadWindow);
    EXPECT_EQ(seenRequest, X_MapWindow);

    XSetErrorHandler(before);
    XCloseDisplay(display);
}

// SDL puts back the handler it found when its video ends, and only then reads the last answers
// on its wake-up connection: a late wake-up must stay ignored until after SDL_Quit, and other
// errors must still be told and reach the handler from before SDL's, through SDL's.
TEST(X11ErrorsDisplay, AMessageToAGoneWindowIsIgnoredFromSdlsStartUntilAfterItsEnd)
{
    XErrorHandler before = XSetErrorHandler(&recordError);
    setX11ErrorReport(&recordReport);
    for (bool sdlRunning : {true, false}) {
        SCOPED_TRACE(sdlRunning ? "while SDL's video runs" : "after SDL_Quit");
        seenCode = 0;
        seenRequest = 0;
        reported.clear();
        ASSERT_TRUE(test::initX11Video()) << SDL_GetError();
        if (!sdlRunning)
            SDL_Quit();
        Display* display = openDisplay();
        ASSERT_NE(display, nullptr) << "no X server";

        Window gone = sendWakeupToAGoneWindow(display);
        EXPECT_EQ(seenCode, 0);
        EXPECT_EQ(reported, "");

        XMapWindow(display, gone);
        XSync(display, False);
        EXPECT_EQ(seenCode, BadWindow);
        EXPECT_EQ(seenRequest, X_MapWindow);
        EXPECT_EQ(reported.rfind("X error: BadWindow", 0), 0u) << reported;

        XCloseDisplay(display);
        if (sdlRunning)
            SDL_Quit();
    }
    setX11ErrorReport(nullptr);
    XSetErrorHandler(before);
}
