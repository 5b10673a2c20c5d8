/*
 * Brings SDL video up on the X11 driver, retrying while the display server refuses connections.
 */
#include "tests/support/SdlVideo.h"

#include "platform/os/X11Errors.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace qalder::test {

bool initX11Video()
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms, and checks the deadline only after a failed attempt.
    while (initSdlVideo() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace qalder::test
