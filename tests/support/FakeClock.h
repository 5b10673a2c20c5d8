#pragma once

#include <cstdint>

namespace qalder::test {

/// The milliseconds fakeClock() tells; tests move it by hand.
extern uint32_t fakeNow;

/// A clock source for setClockSource() that reads fakeNow.
uint32_t fakeClock();

} // namespace qalder::test
