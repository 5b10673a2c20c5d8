/*
 * Assertion helpers shared by the math tests. The expectExact overloads compare vectors component
 * by component with EXPECT_EQ. The expectNear overloads allow a tolerance for results that pass
 * through trigonometry.
 */
#pragma once

#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qalder {

// Exact comparisons: the math types promise the same float results everywhere.
inline void expectExact(const Vector2& got, const Vector2& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
}

inline void expectExact(const Vector3& got, const Vector3& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

inline void expectExact(const Vector4& got, const Vector4& want)
{
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.w, want.w);
}

// For results that go through trigonometry; infinities must match exactly.
inline void expectNear(float got, float want, float tolerance)
{
    // EXPECT_NEAR on two equal infinities fails because their difference is NaN, so an infinite
    // expectation is checked for equality instead.
    if (std::isinf(want))
        EXPECT_EQ(got, want);
    else
        EXPECT_NEAR(got, want, tolerance);
}

// The Vector3 form defers to the shared support helper, while the Vector4 form checks each of its
// four components itself.
inline void expectNear(const Vector3& got, const Vector3& want, float tolerance = 1e-6f)
{
    test::expectVectorNear(got, want, tolerance);
}

inline void expectNear(const Vector4& got, const Vector4& want, float tolerance = 1e-6f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}

} // namespace qalder
