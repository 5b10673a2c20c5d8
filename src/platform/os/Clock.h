#pragma once

#include <cstdint>

namespace qalder {

/// A source of 32-bit milliseconds that wraps; tests inject their own.
using ClockSource = uint32_t (*)();

/// The millisecond clock (SDL_GetTicks unless a source is injected). Any thread.
uint32_t currentMilliseconds();
/// Replaces the clock; null restores SDL_GetTicks.
void setClockSource(ClockSource source);

} // namespace qalder
