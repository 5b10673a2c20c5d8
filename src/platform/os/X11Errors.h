#pragma once

namespace qalder {

/// SDL wakes a thread waiting for events by sending a message to one of its windows over a
/// second X connection. When the waiting thread destroys that window first, the server answers
/// BadWindow to the message, and Xlib's default handler ends the process for it. Call after
/// each SDL_Init of the video subsystem: such answers are ignored, every other X error goes to
/// the handler that was installed before.
void ignoreLateWakeupErrors();

/// SDL_Init of the video subsystem with late wake-up answers ignored from before it until after
/// SDL_Quit: SDL restores the handler it found before it closes its connections, and the last
/// answers are only read then. Other errors go to SDL's handler, then to the one installed
/// before this. SDL_Init's result.
int initSdlVideo();

/// Told every X error that is not ignored, and the loss of the display connection, before the
/// handlers behind it run (Xlib's end the process); null tells no one.
using X11ErrorReport = void (*)(const char* text);
void setX11ErrorReport(X11ErrorReport report);

} // namespace qalder
