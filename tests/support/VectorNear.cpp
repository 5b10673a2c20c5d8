/*
 * Compares Vector3 values component by component, either as gtest expectations that name the
 * failing axis or as a plain predicate.
 */
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qalder::test {

namespace {

void expectComponentNear(char axis, float got, float want, float tolerance)
{
    // |inf - inf| is NaN, never within a tolerance.
    if (std::isinf(want))
        EXPECT_EQ(got, want) << axis;
    else
        EXPECT_NEAR(got, want, tolerance) << axis;
}

} // namespace

void expectVectorNear(const Vector3& got, const Vector3& want, float tolerance)
{
    expectComponentNear('x', got.x, want.x, tolerance);
    expectComponentNear('y', got.y, want.y, tolerance);
    expectComponentNear('z', got.z, want.z, tolerance);
}

bool vectorsNear(const Vector3& a, const Vector3& b, float tolerance)
{
    // Strict comparison: a NaN difference, including inf minus inf, makes the vectors not near.
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

} // namespace qalder::test
