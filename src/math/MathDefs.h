#pragma once

#include <cmath>

namespace qalder {

/// The one tolerance of the math types: the 32-bit float epsilon, used as an absolute bound.
inline constexpr float mathEpsilon = 1.1920929e-7f;

/// Largest finite float: the start value of every min/max sweep over points.
inline constexpr float mathFloatMax = 3.4028235e38f;

/// |a - b| < epsilon, strictly, in 32-bit floats.
inline bool withinEpsilon(float a, float b)
{
    return std::fabs(a - b) < mathEpsilon;
}

} // namespace qalder
