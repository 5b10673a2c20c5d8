#pragma once

#include "core/LockFreeQueue.h"

#include <SDL_events.h>

namespace qalder {

/// Lock-free FIFO of SDL events: the main thread pushes what it routes to an Input, the game
/// job drains it once per frame.
class InputEventQueue : public LockFreeQueue<SDL_Event>
{};

} // namespace qalder
