#include "platform/os/X11Errors.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace qalder {

namespace {

/// The handler ours was last installed over: SDL's, after its video started.
XErrorHandler previousHandler = nullptr;
/// The handler ours replaced before SDL_Init, which SDL's hands errors back to through ours.
XErrorHandler handlerBeforeSdl = nullptr;
std::atomic<X11ErrorReport> reportTo{nullptr};
/// Set by the first thread that finds the connection lost: it alone reports and ends the process.
std::atomic_flag connectionLost = ATOMIC_FLAG_INIT;

/// How many handlers deep an error is on this thread: SDL's hands errors on to the one it
/// replaced, which is ours when we were installed before its video started.
thread_local int depth = 0;

int filterErrors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    XErrorHandler next = nullptr;
    if (depth == 0)
        next = previousHandler != nullptr ? previousHandler : handlerBeforeSdl;
    else if (depth == 1)
        next = handlerBeforeSdl;
    if (next == nullptr || next == &filterErrors)
        return 0;
    if (X11ErrorReport report = reportTo.load(std::memory_order_acquire); report != nullptr && depth == 0) {
        char name[160];
        XGetErrorText(display, error->error_code, name, sizeof name);
        char text[256];
        std::snprintf(text, sizeof text, "X error: %s (request %u.%u)", name, error->request_code, error->minor_code);
        report(text);
    }
    ++depth;
    int result = next(display, error);
    --depth;
    return result;
}

[[noreturn]] int endOnLostConnection(Display* display)
{
    // Every thread that talks to the server gets here; the first one ends the process, the
    // others wait for that instead of logging the loss again.
    if (connectionLost.test_and_set(std::memory_order_acq_rel)) {
        for (;;)
            pause();
    }
    if (X11ErrorReport report = reportTo.load(std::memory_order_acquire)) {
        char text[160];
        std::snprintf(text, sizeof text, "X error: Lost the connection to the display %s", DisplayString(display));
        report(text);
    }
    std::fflush(nullptr);
    // Not exit(): the game's threads still run, and would use the objects its destructors
    // tear down. Nothing needs them: the log is written through at each line.
    std::_Exit(1);
}

void ignoreLateWakeupErrors()
{
    // SDL installs its handler at each initialisation and restores the one before at exit, so
    // ours is put back each time; installing it twice must not make it call itself.
    XErrorHandler current = XSetErrorHandler(&filterErrors);
    if (current != &filterErrors)
        previousHandler = current;
}

} // namespace

int initSdlVideo()
{
    XErrorHandler current = XSetErrorHandler(&filterErrors);
    if (current != &filterErrors)
        handlerBeforeSdl = current;
    int result = SDL_Init(SDL_INIT_VIDEO);
    if (result == 0)
        ignoreLateWakeupErrors();
    return result;
}

void setX11ErrorReport(X11ErrorReport report)
{
    reportTo.store(report, std::memory_order_release);
    XSetIOErrorHandler(&endOnLostConnection);
}

} // namespace qalder
