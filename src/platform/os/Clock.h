#pragma once

#include <cstdint>

namespace qalder {

/// A source of monotonic nanoseconds; tests inject their own.
using ClockSource = uint64_t (*)();

/// Monotonic nanoseconds from an arbitrary start (CLOCK_MONOTONIC unless a source is
/// injected): fine enough that a frame of a fraction of a millisecond measures as such. Any
/// thread.
uint64_t currentNanoseconds();
/// Replaces the clock; null restores CLOCK_MONOTONIC.
void setClockSource(ClockSource source);

} // namespace qalder
