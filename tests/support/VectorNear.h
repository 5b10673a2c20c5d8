#pragma once

#include "math/Vector3.h"

namespace qalder::test {

/// Expects each component of got within tolerance of want's; an infinite component of want
/// must be matched exactly.
void expectVectorNear(const Vector3& got, const Vector3& want, float tolerance);

} // namespace qalder::test
