/*
 * Checks the Quaternion type: products with quaternions, vectors and scalars, inversion and
 * normalising, axis-angle conversion, rotating vectors, lookAt, nlerp and slerp, angleTo, matrix
 * conversions and the text form. Components are written x, y, z, w with w the scalar part, so the
 * identity is (0, 0, 0, 1). Most cases are tables compared exactly, using values that float
 * arithmetic produces without rounding. Arcs and round trips use a tolerance.
 */
#include "tests/support/LogCapture.h"

#include "MathTestUtil.h"

#include "core/String.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "tests/support/Angles.h"

#include <cmath>

using namespace qalder;
using qalder::test::halfPi;

using qalder::test::LogCapture;
using qalder::test::warningLine;

namespace {

Quaternion aboutZ(float angle)
{
    return Quaternion(Vector3(0, 0, 1), angle);
}

} // namespace

TEST(Quaternion, ConstructionAndProducts)
{
    struct Case
    {
        const char* name;
        Quaternion got;
        Quaternion want;
    };
    // Worked Hamilton product: for (1,2,3,4)·(5,6,7,8), w = 4·8 − (5 + 12 + 21) = −6 and the
    // vector part is 4·(5,6,7) + 8·(1,2,3) + (1,2,3)×(5,6,7) = (24,48,48). A Vector3 operand acts
    // as a quaternion with w 0. inverse divides the conjugate by the length rather than its
    // square: (1,2,2,4) has length 5 and gives (−0.2,−0.4,−0.4,0.8).
    const Case cases[] = {
        {"default is identity", Quaternion(), {0, 0, 0, 1}},
        {"from doubles",
         [] {
             const double d[] = {0.1, 0.2, 0.3, 0.4};
             return Quaternion(d);
         }(),
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"i x j = k", Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0), {0, 0, 1, 0}},
        {"j x i = -k", Quaternion(0, 1, 0, 0) * Quaternion(1, 0, 0, 0), {0, 0, -1, 0}},
        {"Hamilton product", Quaternion(1, 2, 3, 4) * Quaternion(5, 6, 7, 8), {24, 48, 48, -6}},
        {"product is not normalised", Quaternion(0, 0, 0, 2) * Quaternion(0, 0, 0, 3), {0, 0, 0, 6}},
        {"times pure vector", Quaternion(1, 2, 3, 4) * Vector3(5, 6, 7), {16, 32, 24, -38}},
        {"*= quaternion",
         [] {
             Quaternion q(1, 2, 3, 4);
             q *= Quaternion(5, 6, 7, 8);
             return q;
         }(),
         {24, 48, 48, -6}},
        {"*= vector",
         [] {
             Quaternion q(0, 0, 0, 2);
             q *= Vector3(1, 2, 3);
             return q;
         }(),
         {2, 4, 6, 0}},
        {"times scalar", Quaternion(1, 2, 3, 4) * 2, {2, 4, 6, 8}},
        {"over scalar", Quaternion(1, 2, 3, 4) / 2, {0.5f, 1, 1.5f, 2}},
        {"difference", Quaternion(1, 2, 3, 4) - Quaternion(4, 3, 2, 1), {-3, -1, 1, 3}},
        {"inverse normalises the conjugate", Quaternion(0, 0, 0, 2).inverse(), {0, 0, 0, 1}},
        {"inverse", Quaternion(1, 2, 2, 4).inverse(), {-0.2f, -0.4f, -0.4f, 0.8f}},
        {"invert in place",
         [] {
             Quaternion q(0, 3, 0, 4);
             q.invert();
             return q;
         }(),
         {0, -0.6f, 0, 0.8f}},
        {"normalized", Quaternion(0, 0, 0, 2).normalized(), {0, 0, 0, 1}},
        {"normalized of zero is identity", Quaternion(0, 0, 0, 0).normalized(), {0, 0, 0, 1}},
        {"zero angle is identity", Quaternion(Vector3(0, 1, 0), 0), {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectExact(c.got, c.want);
    }
}

TEST(Quaternion, AxisAndAngle)
{
    // The axis is normalised first: (0, 0, 2) about pi.
    expectExact(Quaternion(Vector3(0, 0, 2), 3.1415927f), Quaternion(0, 0, 1, std::cos(3.1415927f / 2)));

    // A zero axis warns and becomes +X; with angle 0 that is still the identity.
    LogCapture log;
    // The captured text must be exactly one warning line, so normalising the zero axis logs once
    // and the rest of the call logs nothing.
    Quaternion q;
    q.setOrientation(Vector3(0, 0, 0), 0);
    expectExact(q, {0, 0, 0, 1});
    EXPECT_EQ(log.text(), warningLine("Vector3:normalize: Vector has length 0!"));

    struct Case
    {
        const char* name;
        Quaternion q;
        Vector3 axis;
        float angle;
    };
    // getOrientation reads a quaternion as its normalised form: a length-2 identity gives angle 0,
    // and a quarter turn scaled by 2 still gives +Z and pi/2. For the identity the axis comes back
    // as zero.
    const Case cases[] = {
        {"identity", Quaternion(), {0, 0, 0}, 0},
        {"length 2 reads as its normalised form", Quaternion(0, 0, 0, 2), {0, 0, 0}, 0},
        {"quarter turn about z", aboutZ(halfPi), {0, 0, 1}, halfPi},
        {"scaled quarter turn", aboutZ(halfPi) * 2, {0, 0, 1}, halfPi},
        {"half turn about y", Quaternion(Vector3(0, 3, 0), 3.1415927f), {0, 1, 0}, 3.1415927f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded with 9s so that a component left unwritten fails the check.
        Vector3 axis(9, 9, 9);
        float angle = 9;
        c.q.getOrientation(axis, angle);
        expectNear(axis, c.axis);
        EXPECT_NEAR(angle, c.angle, 1e-6f);
    }
}

TEST(Quaternion, RotVector3)
{
    expectNear(aboutZ(halfPi).rotVector3({1, 0, 0}), {0, 1, 0});
    expectNear(Quaternion(Vector3(1, 0, 0), halfPi).rotVector3({0, 1, 0}), {0, 0, 1});
    // A non-unit quaternion scales by its length.
    expectExact(Quaternion(0, 0, 0, 2).rotVector3({1, 2, 3}), {2, 4, 6});
    // A zero vector stays zero whatever the quaternion, even a zero one.
    expectExact(Quaternion(0, 0, 0, 0).rotVector3({0, 0, 0}), {0, 0, 0});
    // A vector 1e-4 long comes back as exactly zero rather than turned, so lengths this small
    // count as zero.
    expectExact(aboutZ(1).rotVector3({1e-4f, 0, 0}), {0, 0, 0});
}

TEST(Quaternion, LookAtPointsLocalYAlongTheDirection)
{
    struct Case
    {
        const char* name;
        Vector3 direction;
        Vector3 up;
        Vector3 localX, localY, localZ;
    };
    // Each case checks where the three local axes land: local Y lies along the normalised
    // direction, so (3,0,0) gives the same turn as (1,0,0).
    const Case cases[] = {
        {"along +Y", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"along +X", {3, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"tilted up keeps +Z towards up",
         {0, 1, 1},
         {0, 0, 1},
         {1, 0, 0},
         {0, 0.70710677f, 0.70710677f},
         {0, -0.70710677f, 0.70710677f}},
        // Up parallel to the direction: the side axis falls back to +Y.
        {"along up", {0, 0, 5}, {0, 0, 1}, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
        {"other up", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quaternion q;
        q.lookAt(c.direction, c.up);
        expectNear(q.rotVector3({1, 0, 0}), c.localX);
        expectNear(q.rotVector3({0, 1, 0}), c.localY);
        expectNear(q.rotVector3({0, 0, 1}), c.localZ);
        // The two-argument constructor must build the same rotation as lookAt.
        expectExact(Quaternion(c.direction, c.up), q);
    }

    Quaternion identity;
    // With up left out, looking along +Y is no turn at all; a zero direction resets any quaternion
    // to the identity.
    identity.lookAt({0, 1, 0});
    expectExact(identity, Quaternion());
    Quaternion zero(1, 2, 3, 4);
    zero.lookAt({0, 0, 0});
    expectExact(zero, Quaternion());
}

TEST(Quaternion, Blends)
{
    const Quaternion q(0.5f, 0.5f, 0.5f, 0.5f);
    const Quaternion minusQ(-0.5f, -0.5f, -0.5f, -0.5f);
    const Quaternion near = aboutZ(0.02f);
    struct Case
    {
        const char* name;
        Quaternion got;
        Quaternion want;
    };
    // Towards −q every t gives −q, where a plain mix at 0.25 would be 0.5q. In the close case,
    // near is a 0.02 turn, so its dot product with the identity is cos 0.01, about 0.99995, which
    // is above 0.999. (0,0,0,−1) is the identity with its other sign, so the shorter way never
    // leaves the identity.
    const Case cases[] = {
        {"nlerp is not normalised", Quaternion(0, 0, 0, 1).nlerp({0, 0, 1, 0}, 0.5f), {0, 0, 0.5f, 0.5f}},
        {"nlerp towards -q is -q at 0", q.nlerp(minusQ, 0), minusQ},
        {"nlerp towards -q is -q at 0.25", q.nlerp(minusQ, 0.25f), minusQ},
        {"nlerp towards -q is -q at 1", q.nlerp(minusQ, 1), minusQ},
        {"static nlerp",
         [&] {
             Quaternion r;
             Quaternion::nlerp(q, r, {0, 0, 0, 1}, 0.5f);
             return r;
         }(),
         q.nlerp({0, 0, 0, 1}, 0.5f)},
        {"free nlerp",
         [&] {
             Quaternion r;
             nlerp(q, r, minusQ, 0.25f);
             return r;
         }(),
         minusQ},
        // Equal directions: sin(theta) is 0 and the other argument comes back as it is.
        {"slerp with sin 0 returns the other", Quaternion(0, 0, 0, 2).slerp({0, 0, 0, 1}, 0), {0, 0, 0, 1}},
        {"slerp takes the shorter way", Quaternion().slerp({0, 0, 0, -1}, 0.3f), {0, 0, 0, 1}},
        // Closer than the 0.999 threshold: plain linear weights.
        {"slerp of close rotations is linear",
         Quaternion().slerp(near, 0.25f),
         {0.25f * near.x, 0.25f * near.y, 0.25f * near.z, 0.75f + 0.25f * near.w}},
        {"static slerp", Quaternion::slerp(Quaternion(0, 0, 0, 2), {0, 0, 0, 1}, 0), {0, 0, 0, 1}},
        {"free slerp", slerp(Quaternion(0, 0, 0, 2), {0, 0, 0, 1}, 0), {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectExact(c.got, c.want);
    }

    // A wide blend follows the arc.
    expectNear(Quaternion().slerp(aboutZ(halfPi), 0.5f), aboutZ(halfPi / 2));
    // Negating the target changes no rotation, so the shorter way still lands on the eighth turn.
    expectNear(Quaternion().slerp(aboutZ(halfPi) * -1, 0.5f), aboutZ(halfPi / 2));
}

TEST(Quaternion, AngleTo)
{
    // angleTo measures the angle between the two as four-component vectors, not the turn between
    // them: the half turn (0,0,1,0) lies pi/2 from the identity and (0,0,0,−1) lies pi from it. A
    // zero argument answers 0, and the length of (0,0,0,2) does not count.
    EXPECT_EQ(Quaternion().angleTo({0, 0, 0, 0}), 0);
    EXPECT_EQ(Quaternion().angleTo({0, 0, 0, -1}), 3.1415927f);
    EXPECT_EQ(Quaternion(0, 0, 0, 2).angleTo({0, 0, 0, 1}), 0);
    EXPECT_NEAR(Quaternion().angleTo({0, 0, 1, 0}), halfPi, 1e-6f);
}

TEST(Quaternion, MatrixConversions)
{
    // Unnormalised, as it stands: (1, 0, 0, 1).
    Matrix3x3 raw = Quaternion(1, 0, 0, 1).toMatrix3x3();
    // Built by the unit-quaternion formula on (1,0,0,1) as given: the y and z diagonal entries are
    // 1 − 2x² = −1 and the off-diagonal ones are ±2wx = ±2, so the result is not a rotation.
    const float rawWant[9] = {1, 0, 0, 0, -1, 2, 0, -2, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(raw[i], rawWant[i]) << i;

    // From the normalised copy, into the rotation part only.
    Matrix4x4 target(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
    Quaternion(1, 0, 0, 1).toRotationMatrix(target);
    // The normalised copy is a quarter turn about x, taking y to z. Only elements 0–2, 4–6 and
    // 8–10 are written, so the 7s in the last row and column stay.
    const float want[16] = {1, 0, 0, 7, 0, 0, 1, 7, 0, -1, 0, 7, 7, 7, 7, 7};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(target[i], want[i], 1e-6f) << i;

    // Every branch of the matrix-to-quaternion conversion.
    struct Case
    {
        const char* name;
        Matrix3x3 m;
        Quaternion want;
    };
    // Each half turn has trace −1, unlike the identity's 3, and its single positive diagonal entry
    // names the axis, which steers each case into a different branch. q starts as 9s so that every
    // component must be written.
    const Case cases[] = {
        {"identity", Matrix3x3(), {0, 0, 0, 1}},
        {"half turn about x", Matrix3x3(1, 0, 0, 0, -1, 0, 0, 0, -1), {1, 0, 0, 0}},
        {"half turn about y", Matrix3x3(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 1, 0, 0}},
        {"half turn about z", Matrix3x3(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Quaternion q(9, 9, 9, 9);
        q.fromMatrix3x3(c.m);
        expectExact(q, c.want);
    }

    // Round trip of a general rotation.
    Quaternion general(Vector3(1, 2, 3), 0.7f);
    Quaternion back(9, 9, 9, 9);
    back.fromMatrix3x3(general.toMatrix3x3());
    expectNear(back, general);
}

TEST(Quaternion, TextFormIsTheVector4Form)
{
    EXPECT_STREQ(Quaternion().toString().c_str(), "{ X: 0 Y: 0 Z: 0 W: 1 }");
}
