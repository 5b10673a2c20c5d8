#pragma once

namespace qalder {

/// From the call to the process's end, SIGINT and SIGTERM are taken and change nothing: the
/// game has ended and its exit status is decided, which the signals' default action (death by
/// the signal) would replace. Main thread, before SDL_Quit, which puts that default back in
/// place of SDL's own handler but leaves another one alone.
void ignoreStopSignalsToExit();

} // namespace qalder
