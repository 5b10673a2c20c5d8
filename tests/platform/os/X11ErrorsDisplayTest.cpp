#include "platform/os/X11Errors.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/SdlVideo.h"
#include "tests/support/TempDir.h"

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

// SDL puts back the handler it found when its video ends, and only then reads the last answers
// on its wake-up connection: a late wake-up must stay ignored until after SDL_Quit, and other
// errors must still be told and reach the handler from before SDL's, through SDL's, once each
// however often the video was started.
TEST(X11ErrorsDisplay, AMessageToAGoneWindowIsIgnoredFromSdlsStartUntilAfterItsEnd)
{
    XErrorHandler before = XSetErrorHandler(&recordError);
    setX11ErrorReport(&recordReport);
    struct Case
    {
        const char* name;
        int starts;
        bool quitFirst;
    };
    // Started twice, the filter must not become its own predecessor.
    for (const Case& when :
         {Case{"while SDL's video runs", 1, false}, Case{"started twice", 2, false}, Case{"after SDL_Quit", 1, true}}) {
        SCOPED_TRACE(when.name);
        seenCode = 0;
        seenRequest = 0;
        reported.clear();
        for (int i = 0; i < when.starts; ++i)
            ASSERT_TRUE(test::initX11Video()) << SDL_GetError();
        if (when.quitFirst)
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
        EXPECT_EQ(reported.find("X error", 1), std::string::npos) << "told once: " << reported;

        XCloseDisplay(display);
        if (!when.quitFirst)
            SDL_Quit();
    }
    setX11ErrorReport(nullptr);
    XSetErrorHandler(before);
}

// Losing the display under a running game ends it with 1 and a log line, at once: the game's
// threads still use what exit()'s destructors would tear down under them.
TEST(X11ErrorsDisplay, AGameWhoseDisplayIsLostEndsWith1AndSaysWhy)
{
    test::PrivateXServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::TempDir game("qalder-lost-display");
    test::writeDemoGame(game.path(), R"(
Control@ game;
Window@ win;
int frames = 0;

void onStepped(float)
{
    if (++frames == 10)
        echo("the game runs");
}

void main(Control@ control)
{
    @game = control;
    control.stepped += onStepped;
    Scene@ scene = Scene(Partition());
    game.addScene(scene);
    OpenGL4Renderer renderer;
    game.setRenderer(renderer);
    @win = renderer.createWindow(160, 120, false);
    win.open();
    Camera@ cam = Camera(60, 160.0f / 120, 0.1f, 100);
    scene.add(cam);
    Viewport view(0, 0, 160, 120);
    view.addCamera(0, cam);
    win.addViewport(view);
}
)");
    test::QalderProcess qalder(game.path(),
                               {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", server.display()}, {"ALSOFT_DRIVERS", "null"}});
    ASSERT_TRUE(qalder.waitForLog("the game runs", std::chrono::seconds(60))) << qalder.log() << qalder.standardError();

    server.end();
    EXPECT_EQ(qalder.waitForExit(std::chrono::seconds(60)), 1) << qalder.log() << qalder.standardError();
    EXPECT_NE(qalder.log().find("X error: Lost the connection to the display " + server.display()), std::string::npos)
        << qalder.log();
    // The sanitizer builds report on standard error, and their undefined-behaviour check also
    // ends the process with 1.
    const std::string errors = qalder.standardError();
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
}
