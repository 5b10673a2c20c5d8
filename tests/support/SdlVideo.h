#pragma once

namespace qalder::test {

/// SDL_Init of the video subsystem on the X11 driver, for tests that need GLX. Xvfb resets
/// whenever its last client leaves and refuses connections meanwhile, and SDL would then fall
/// back to its offscreen driver; this waits for the server instead, up to 10 s. False when X11
/// stays unavailable (SDL_GetError tells why). Pair with SDL_Quit.
bool initX11Video();

} // namespace qalder::test
