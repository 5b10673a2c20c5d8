#pragma once

namespace qalder {

/// SDL_Init of the video subsystem with late wake-up answers ignored from before it until after
/// SDL_Quit. SDL wakes a thread waiting for events by sending a message to one of its windows
/// over a second X connection; when the waiting thread destroyed that window first, the server
/// answers BadWindow, and Xlib's default handler would end the process for it. SDL restores the
/// handler it found before it closes its connections, and the last answers are only read then.
/// Other errors go to SDL's handler, then to the one installed before this. SDL_Init's result.
int initSdlVideo();

/// Told every X error that is not ignored, before the handlers behind it run (Xlib's end the
/// process), and the loss of the display connection, after which the process ends with 1 at
/// once: not through exit(), whose destructors would tear down what the other threads still
/// use, so the report must leave nothing unwritten. Null tells no one.
using X11ErrorReport = void (*)(const char* text);
void setX11ErrorReport(X11ErrorReport report);

} // namespace qalder
