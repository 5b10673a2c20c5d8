/*
 * Checks Vector2 arithmetic, scalar helpers, epsilon equality and normalisation against exact
 * expected values. Normalising a zero vector is silent when done in place but fatal on the copy;
 * LogCapture and fatalText capture these two outcomes.
 */
#include "tests/support/LogCapture.h"

#include "MathTestUtil.h"

#include "math/Vector2.h"
#include "tests/support/FatalError.h"

using namespace qalder;

using qalder::test::LogCapture;

TEST(Vector2, ArithmeticAndScalars)
{
    const Vector2 a(1, 2);
    const Vector2 b(4, 8);
    struct Case
    {
        const char* name;
        Vector2 got;
        Vector2 want;
    };
    // Each case is evaluated when the array is built. In-place operators run inside immediately
    // invoked lambdas, so they work on a copy and leave the const inputs untouched.
    const Case cases[] = {
        {"a + b", a + b, {5, 10}},
        {"a - b", a - b, {-3, -6}},
        {"a * b", a * b, {4, 16}},
        {"a / b", a / b, {0.25f, 0.25f}},
        {"a + s", a + 1, {2, 3}},
        {"a - s", a - 1, {0, 1}},
        {"a * s", a * 3, {3, 6}},
        {"a / s", a / 4, {0.25f, 0.5f}},
        {"-a", -a, {-1, -2}},
        {"a += b",
         [&] {
             Vector2 v = a;
             v += b;
             return v;
         }(),
         {5, 10}},
        {"a /= s",
         [&] {
             Vector2 v = a;
             v /= 2;
             return v;
         }(),
         {0.5f, 1}},
        {"min",
         [] {
             Vector2 v(4, 6);
             // min keeps the smaller value of each component: (4, 6) against (5, 1) gives (4, 1).
             v.min({5, 1});
             return v;
         }(),
         {4, 1}},
        {"max",
         [] {
             Vector2 v(4, 6);
             v.max({5, 1});
             return v;
         }(),
         {5, 6}},
        {"from doubles",
         [] {
             const double d[] = {0.1, -2.0};
             return Vector2(d);
         }(),
         {0.1f, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectExact(c.got, c.want);
    }

    // avg of (4, 6) is (4 + 6) / 2 = 5, and max() with no argument gives the largest component.
    EXPECT_EQ(Vector2(4, 6).avg(), 5);
    EXPECT_EQ(Vector2(4, 6).max(), 6);
    EXPECT_EQ(Vector2(3, 4).length(), 5);
    // distance2 is the squared distance: (4 - 1)^2 + (5 - 1)^2 = 9 + 16 = 25.
    EXPECT_EQ(Vector2(1, 1).distance2({4, 5}), 25);
    EXPECT_EQ(Vector2(1, 0).angle({-2, 0}), 3.1415927f);
    // An angle against a zero vector comes out as 0, not NaN.
    EXPECT_EQ(Vector2(1, 0).angle({0, 0}), 0);
    // A difference of 1e-7 in one component still counts as equal, and 2e-7 does not.
    EXPECT_TRUE(Vector2(0, 2) == Vector2(1e-7f, 2));
    EXPECT_FALSE(Vector2(0, 2) == Vector2(2e-7f, 2));
}

TEST(Vector2, ZeroLengthNormalisation)
{
    LogCapture log;
    Vector2 v(3, 4);
    v.normalize();
    expectExact(v, {0.6f, 0.8f});
    expectExact(Vector2(0, 5).normalized(), {0, 1});

    // In place, a zero vector stays as it is, silently.
    Vector2 zero(0, 0);
    zero.normalize();
    expectExact(zero, {0, 0});
    EXPECT_EQ(log.text(), "");

    // The copy is a fatal error.
    EXPECT_EQ(test::fatalText([&] { Vector2(0, 0).normalized(); }), "Vector2:normalized: Vector has length 0!");
}
