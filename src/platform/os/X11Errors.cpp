#include "platform/os/X11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace qalder {

namespace {

XErrorHandler previousHandler = nullptr;

/// Set while the handler before ours runs: SDL's hands errors on to the one it replaced, which
/// is ours when we were installed before SDL's video started.
thread_local bool passingOn = false;

int filterErrors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    if (previousHandler == nullptr || passingOn)
        return 0;
    passingOn = true;
    int result = previousHandler(display, error);
    passingOn = false;
    return result;
}

} // namespace

void ignoreLateWakeupErrors()
{
    // SDL installs its handler at each initialisation and restores the one before at exit, so
    // ours is put back each time; installing it twice must not make it call itself.
    XErrorHandler current = XSetErrorHandler(&filterErrors);
    if (current != &filterErrors)
        previousHandler = current;
}

} // namespace qalder
