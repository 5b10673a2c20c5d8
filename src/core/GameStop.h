#pragma once

namespace qalder {

/// The game's end, once it was asked for (a closed window, Ctrl-C, SIGTERM, a fatal error):
/// waits on something outside the game, such as the model importer's answer, end when it comes
/// instead of keeping the game from ending. Asked for good; any thread.
void requestGameStop();
/// Readable from the request on, to poll() beside what a wait is for; -1 when none could be
/// made, and waits then go on to their own ends.
int gameStopDescriptor();

} // namespace qalder
