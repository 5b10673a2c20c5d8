#pragma once

namespace qalder {

/// SDL wakes a thread waiting for events by sending a message to one of its windows over a
/// second X connection. When the waiting thread destroys that window first, the server answers
/// BadWindow to the message, and Xlib's default handler ends the process for it. Call after
/// each SDL_Init of the video subsystem: such answers are ignored, every other X error goes to
/// the handler that was installed before.
void ignoreLateWakeupErrors();

} // namespace qalder
