/*
 * Tests Vector3 per-component arithmetic, division by zero, scalar results, absolute-epsilon
 * equality, normalisation and its logged warnings, shortest-arc rotation, triangle normals and
 * text form. Most tests are tables of named cases run under SCOPED_TRACE, so a failure names its
 * case. Warnings are checked through LogCapture, whose text is compared either with warningLine of
 * the expected message or with an empty string.
 */
#include "tests/support/LogCapture.h"

#include "MathTestUtil.h"

#include "core/String.h"
#include "math/Vector3.h"

#include <cmath>
#include <limits>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::warningLine;

namespace {

// Applies a compound-assignment member operator to a by-value copy and returns that copy, so the
// const vector a can feed each in-place case without being changed.
Vector3 inPlace(Vector3 v, Vector3& (Vector3::*op)(const Vector3&), const Vector3& b)
{
    (v.*op)(b);
    return v;
}

// Covers the scalar overloads. The 2.0f arguments in the table make overload resolution pick this
// version.
Vector3 inPlace(Vector3 v, Vector3& (Vector3::*op)(float), float s)
{
    (v.*op)(s);
    return v;
}

} // namespace

TEST(Vector3, ArithmeticIsPerComponent)
{
    const Vector3 a(1, 2, 3);
    const Vector3 b(4, 5, 6);
    struct Case
    {
        const char* name;
        Vector3 got;
        Vector3 want;
    };
    // a.cross(b) = (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). Swapping x and y flips the
    // sign of the result.
    const Case cases[] = {
        {"a + b", a + b, {5, 7, 9}},
        {"a - b", a - b, {-3, -3, -3}},
        {"a * b", a * b, {4, 10, 18}},
        {"a / b", a / b, {0.25f, 0.4f, 0.5f}},
        {"a + s", a + 2, {3, 4, 5}},
        {"a - s", a - 2, {-1, 0, 1}},
        {"a * s", a * 2, {2, 4, 6}},
        {"a / s", a / 2, {0.5f, 1, 1.5f}},
        {"-a", -a, {-1, -2, -3}},
        {"a += b", inPlace(a, &Vector3::operator+=, b), {5, 7, 9}},
        {"a -= b", inPlace(a, &Vector3::operator-=, b), {-3, -3, -3}},
        {"a *= b", inPlace(a, &Vector3::operator*=, b), {4, 10, 18}},
        {"a /= b", inPlace(a, &Vector3::operator/=, b), {0.25f, 0.4f, 0.5f}},
        {"a += s", inPlace(a, &Vector3::operator+=, 2.0f), {3, 4, 5}},
        {"a -= s", inPlace(a, &Vector3::operator-=, 2.0f), {-1, 0, 1}},
        {"a *= s", inPlace(a, &Vector3::operator*=, 2.0f), {2, 4, 6}},
        {"a /= s", inPlace(a, &Vector3::operator/=, 2.0f), {0.5f, 1, 1.5f}},
        {"cross x y", Vector3(1, 0, 0).cross({0, 1, 0}), {0, 0, 1}},
        {"cross y x", Vector3(0, 1, 0).cross({1, 0, 0}), {0, 0, -1}},
        {"cross", a.cross(b), {-3, 6, -3}},
        {"min",
         [] {
             Vector3 v(1, 5, 3);
             v.min({2, 4, 3});
             return v;
         }(),
         {1, 4, 3}},
        {"max",
         [] {
             Vector3 v(1, 5, 3);
             v.max({2, 4, 3});
             return v;
         }(),
         {2, 5, 3}},
        {"from doubles",
         [] {
             // 1e40 is beyond the float range, so narrowing it gives +infinity, which expectExact
             // compares exactly.
             const double d[] = {0.1, 0.2, 1e40};
             return Vector3(d);
         }(),
         {0.1f, 0.2f, std::numeric_limits<float>::infinity()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectExact(c.got, c.want);
    }
}

TEST(Vector3, DivisionByZeroFollowsIeee)
{
    // IEEE rules give +inf for 1 / 0, -inf for -1 / 0 and NaN for 0 / 0.
    Vector3 v = Vector3(1, -1, 0) / 0.0f;
    EXPECT_EQ(v.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(v.y, -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(v.z));
}

TEST(Vector3, ScalarResults)
{
    const float pi = 3.1415927f;
    struct Case
    {
        const char* name;
        float got;
        float want;
    };
    // dot of (1, 2, 3) and (4, 5, 6) is 4 + 10 + 18 = 32. The length of (1, 2, 2) is sqrt(9) = 3.
    // The distance from (1, 1, 1) to (2, 3, 3) is sqrt(1 + 4 + 4) = 3.
    const Case cases[] = {
        {"dot", Vector3(1, 2, 3).dot({4, 5, 6}), 32},
        {"length2", Vector3(1, 2, 2).length2(), 9},
        {"length", Vector3(1, 2, 2).length(), 3},
        {"distance2", Vector3(1, 1, 1).distance2({2, 3, 3}), 9},
        {"distance", Vector3(1, 1, 1).distance({2, 3, 3}), 3},
        {"largest component", Vector3(1, 7, 3).max(), 7},
        {"largest component last", Vector3(1, 2, 9).max(), 9},
        // (1 + 2 + 3) x 0.33333334 rounds to exactly 2.
        {"avg", Vector3(1, 2, 3).avg(), 2},
        {"avg is a multiplication", Vector3(1, 0, 0).avg(), 0.33333334f},
        {"angle with zero vector", Vector3(1, 2, 3).angle({0, 0, 0}), 0},
        {"angle of opposite vectors", Vector3(1, 0, 0).angle({-1, 0, 0}), pi},
        {"angle of equal vectors", Vector3(2, 0, 0).angle({3, 0, 0}), 0},
        {"right angle", Vector3(0, 2, 0).angle({0, 0, 5}), std::acos(0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ on floats needs a bit-exact match, so every expected value has to be what
        // float arithmetic actually produces.
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Vector3, EqualityUsesAbsoluteEpsilon)
{
    // The bound is absolute, not relative. 3.0000001f matches 3 and 3.001f does not, and near zero
    // the same 1e-7 passes while 2e-7 fails.
    EXPECT_TRUE(Vector3(1, 2, 3) == Vector3(1, 2, 3.0000001f));
    EXPECT_FALSE(Vector3(1, 2, 3) == Vector3(1, 2, 3.001f));
    EXPECT_TRUE(Vector3(0, 0, 0) == Vector3(1e-7f, -1e-7f, 0));
    EXPECT_FALSE(Vector3(0, 0, 0) == Vector3(0, 2e-7f, 0));
    EXPECT_TRUE(Vector3(1, 2, 3) != Vector3(1, 2, 4));
}

TEST(Vector3, NormalisationRulesAndWarnings)
{
    struct Case
    {
        const char* name;
        Vector3 input;
        bool inPlace;
        Vector3 want;
        const char* warning;
    };
    // The zero cases show the two paths disagree: normalize sets x to 1, normalized gives +Y, and
    // each logs its own warning. For (1e-5, 1e-5, 0), only normalize treats the length as zero.
    const Case cases[] = {
        {"normalize", {3, 0, 4}, true, {0.6f, 0, 0.8f}, nullptr},
        {"normalized", {3, 0, 4}, false, {0.6f, 0, 0.8f}, nullptr},
        {"normalize of zero sets x", {0, 0, 0}, true, {1, 0, 0}, "Vector3:normalize: Vector has length 0!"},
        {"normalized of zero is +Y", {0, 0, 0}, false, {0, 1, 0}, "Vector3:normalized: Vector has length 0!"},
        // Near zero: normalize keeps the tiny components beside x = 1, normalized divides.
        {"normalize of near zero", {1e-5f, 1e-5f, 0}, true, {1, 1e-5f, 0}, "Vector3:normalize: Vector has length 0!"},
        {"normalized of near zero", {1e-5f, 1e-5f, 0}, false, {0.70710677f, 0.70710677f, 0}, nullptr},
        {"unit length is kept", {0.6f, 0.8f, 0}, true, {0.6f, 0.8f, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture in each case keeps one case's warning out of the next case's text.
        LogCapture log;
        Vector3 v = c.input;
        if (c.inPlace)
            v.normalize();
        else
            v = c.input.normalized();
        expectExact(v, c.want);
        // The log must hold exactly the one expected warning line, or nothing when no warning is
        // expected.
        EXPECT_EQ(log.text(), c.warning ? warningLine(c.warning) : "");
    }
}

TEST(Vector3, RotationToIsShortestArc)
{
    // Turning +X onto +Y is 90 degrees about Z, so the quaternion is (0, 0, sin 45°, cos 45°) with
    // w last.
    Quaternion q = Vector3(1, 0, 0).rotationTo({0, 1, 0});
    expectNear(q, Quaternion(0, 0, 0.70710677f, 0.70710677f));
    expectNear(q.rotVector3({1, 0, 0}), {0, 1, 0});

    // Opposite vectors: a zero quaternion, which the Vector4 rule turns into (1, 0, 0, 0).
    LogCapture log;
    // The only log line comes from the quaternion's own normalize, not from Vector3.
    expectExact(Vector3(1, 0, 0).rotationTo({-1, 0, 0}), Quaternion(1, 0, 0, 0));
    EXPECT_EQ(log.text(), warningLine("Quaternion:normalize: Quaternion has length 0!"));
}

TEST(Vector3, TriangleNormal)
{
    const Vector3 untouched(7, 7, 7);
    struct Case
    {
        const char* name;
        Vector3 a, b, c;
        bool valid;
        Vector3 want;
    };
    // In the edge-lengths case, b - a = (4, 0, 0) and c - a = (0, 0, 0.5). Their cross product is
    // (0, -2, 0), which normalises to (0, -1, 0), so only the direction counts.
    const Case cases[] = {
        {"counter-clockwise in xy faces +z", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, {0, 0, 1}},
        {"clockwise faces -z", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, true, {0, 0, -1}},
        {"edge lengths do not matter", {1, 1, 1}, {5, 1, 1}, {1, 1, 1.5f}, true, {0, -1, 0}},
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, false, untouched},
        {"collinear opposite", {0, 0, 0}, {1, 0, 0}, {-3, 0, 0}, false, untouched},
        {"repeated corner", {1, 2, 3}, {1, 2, 3}, {0, 0, 0}, false, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a sentinel shows that a degenerate triangle returns false and leaves the
        // out parameter as it was.
        Vector3 normal = untouched;
        EXPECT_EQ(c.a.triangleNormal(c.b, c.c, normal), c.valid);
        expectExact(normal, c.want);
    }
}

TEST(Vector3, TextFormHasNoBlankBeforeTheBrace)
{
    // Components print with six significant digits, so 1234567 shows as 1.23457e+06.
    EXPECT_STREQ(Vector3(1, 2, 3).toString().c_str(), "{ X: 1 Y: 2 Z: 3}");
    EXPECT_STREQ(Vector3(0.1f, -2.5f, 1234567).toString().c_str(), "{ X: 0.1 Y: -2.5 Z: 1.23457e+06}");
}
