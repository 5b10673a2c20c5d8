/*
 * Tests Vector4 dot, length, division, epsilon equality, normalisation and text form. A near-zero
 * vector given to normalize keeps its other components, gets x = 1 and logs one warning.
 */
#include "tests/support/LogCapture.h"

#include "MathTestUtil.h"

#include "core/String.h"
#include "math/Vector4.h"

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::warningLine;

TEST(Vector4, OperationsOnFourComponents)
{
    // (1, 2, 2, 4) has length2 1 + 4 + 4 + 16 = 25, so its length is 5.
    Vector4 v(1, 2, 2, 4);
    EXPECT_EQ(v.dot({1, 1, 1, 1}), 9);
    EXPECT_EQ(v.length2(), 25);
    EXPECT_EQ(v.length(), 5);
    expectExact(v / 2, {0.5f, 1, 1, 2});
    v /= 4;
    expectExact(v, {0.25f, 0.5f, 0.5f, 1});
    EXPECT_TRUE(Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4.0000001f));
    EXPECT_FALSE(Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4.001f));
}

TEST(Vector4, Normalisation)
{
    LogCapture log;
    Vector4 v(1, 2, 2, 4);
    v.normalize();
    expectExact(v, {0.2f, 0.4f, 0.4f, 0.8f});

    Vector4 zero(0, 1e-5f, 0, 0);
    zero.normalize();
    expectExact(zero, {1, 1e-5f, 0, 0});
    EXPECT_EQ(log.text(), warningLine("Vector4:normalize: Vector has length 0!"));
}

TEST(Vector4, TextFormHasABlankBeforeTheBrace)
{
    // Unlike Vector3, a blank comes before the closing brace.
    EXPECT_STREQ(Vector4(1, 2, 3, 4).toString().c_str(), "{ X: 1 Y: 2 Z: 3 W: 4 }");
}
