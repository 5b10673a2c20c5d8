#include "platform/os/X11Errors.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <chrono>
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

/// Xvfb refuses connections for a moment after its last client left.
Display* openDisplay()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Display* display = nullptr;
    while ((display = XOpenDisplay(nullptr)) == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return display;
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

    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XEvent wakeup{};
    wakeup.xclient.type = ClientMessage;
    wakeup.xclient.window = gone;
    wakeup.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &wakeup);
    XSync(display, False);
    EXPECT_EQ(seenCode, 0);

    XMapWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(seenCode, BadWindow);
    EXPECT_EQ(seenRequest, X_MapWindow);

    XSetErrorHandler(before);
    XCloseDisplay(display);
}
