#pragma once

namespace qalder::test {

/// SDL_Init of the video subsystem on the X11 driver, for tests that need GLX. Xvfb resets
/// whenever its last client leaves and refuses connections meanwhile, and SDL would then fall
/// back to its offscreen driver; this waits for the server instead, up to 10 s. False when X11
/// stays unavailable (SDL_GetError tells why). Pair with SDL_QuitSubSystem(SDL_INIT_VIDEO), which
/// keeps video up while the process's shared GL test context holds it: SDL_Quit would destroy
/// that context's window under the GL tests that follow in the same run.
bool initX11Video();

} // namespace qalder::test
