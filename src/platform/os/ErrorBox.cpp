#include "platform/os/ErrorBox.h"

#include "core/Log.h"
#include "core/String.h"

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
    return (display && *display) || (wayland && *wayland);
}

void showErrorBox(const String& caption, const String& text)
{
    Logger::error(String(caption, ": ", text));
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    if (errorBoxesEnabled())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(), text.c_str(), nullptr);
}

} // namespace qalder
