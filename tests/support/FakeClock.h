#pragma once

#include <cstdint>

namespace qalder::test {

/// The milliseconds fakeClock() tells; tests move it by hand.
extern uint64_t fakeNow;
/// A clock source for setClockSource(): fakeNow in nanoseconds.
uint64_t fakeClock();

} // namespace qalder::test
