/*
 * Reads the time from a source set by setClockSource, falling back to SDL's tick count when none
 * is set.
 */
#include "platform/os/Clock.h"

#include <SDL_timer.h>

#include <atomic>

namespace qalder {

namespace {

std::atomic<ClockSource> injected{nullptr};

} // namespace

uint32_t currentMilliseconds()
{
    if (ClockSource source = injected.load(std::memory_order_acquire))
        return source();
    return SDL_GetTicks();
}

void setClockSource(ClockSource source)
{
    injected.store(source, std::memory_order_release);
}

} // namespace qalder
