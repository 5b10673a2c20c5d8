#pragma once

#include <cstdint>

namespace qalder::test {

/// A loopback UDP port that was free a moment ago, so that parallel test runs do not meet.
uint16_t freeUdpPort();

} // namespace qalder::test
