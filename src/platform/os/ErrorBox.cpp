/*
 * Writes an error to standard error and also shows it in an SDL warning box, but only when the
 * environment names a display and no opt-out variable is set.
 */
#include "platform/os/ErrorBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace qalder {

bool errorBoxesEnabled()
{
    if (std::getenv("QALDER_NO_MESSAGE_BOX") != nullptr)
        return false;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An unset or empty variable counts as no display.
    return (display && *display) || (wayland && *wayland);
}

void showErrorBox(const char* caption, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (errorBoxesEnabled())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, nullptr);
}

} // namespace qalder
