#pragma once

#include "math/Vector3.h"

namespace qalder::test {

/// Expects each component of got within tolerance of want's; an infinite component of want
/// must be matched exactly.
void expectVectorNear(const Vector3& got, const Vector3& want, float tolerance);

/// Whether every component of a lies within tolerance of b's.
bool vectorsNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f);

} // namespace qalder::test
