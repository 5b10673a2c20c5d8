#pragma once

namespace qalder::test {

/// Right and half-right angles in radians, rounded to the nearest float.
inline constexpr float halfPi = 1.5707964f;
inline constexpr float quarterPi = 0.7853982f;

} // namespace qalder::test
