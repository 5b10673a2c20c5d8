#include "platform/os/X11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace qalder {

namespace {

XErrorHandler previousHandler = nullptr;

int filterErrors(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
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
