/*
 * Tests for Transform: the cached matrix and its dirty flag, which rotation setters normalise,
 * point mapping, composition, inverse, equality, difference, text form and concurrent reads.
 * getMatrix rebuilds the matrix when needed, while getCleanMatrix only reads it and, in builds
 * with asserts on, fails if the transform is dirty. Expected matrices keep the translation in
 * elements 12 to 14.
 */
#include "MathTestUtil.h"

#include "core/Assert.h"
#include "core/String.h"
#include "math/Transform.h"
#include "tests/support/Angles.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace qalder;
using qalder::test::halfPi;

namespace {

Transform makeTransform(const Quaternion& rotation, const Vector3& position, const Vector3& scale)
{
    return Transform(rotation, position, scale);
}

void expectMatrixNear(const Matrix4x4& got, const Matrix4x4& want)
{
    // Compares all 16 elements within 1e-6 and names the index of any that differs.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << "element " << i;
}

} // namespace

TEST(Transform, MatrixCacheFollowsRotationAndScaleOnly)
{
    // The identity's matrix is built from the start; a made transform's awaits its build.
    Transform t;
    EXPECT_FALSE(t.isDirty());
    expectMatrixNear(t.getCleanMatrix(), Matrix4x4());
    EXPECT_FALSE(identityTransform.isDirty());
    Transform made = makeTransform({0, 0, 1, 0}, {1, 2, 3}, {1, 1, 1});
    EXPECT_TRUE(made.isDirty());
    // The quaternion (0,0,1,0) is a half turn about z, so the x and y diagonal entries become -1;
    // the position fills elements 12 to 14.
    expectMatrixNear(made.getMatrix(), Matrix4x4(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));
    EXPECT_FALSE(made.isDirty());

    // Positions go straight into the matrix: no rebuild needed.
    t.setPosition(1, 2, 3);
    EXPECT_FALSE(t.isDirty());
    EXPECT_EQ(t.getMatrix()[12], 1);
    EXPECT_EQ(t.getMatrix()[13], 2);
    EXPECT_EQ(t.getMatrix()[14], 3);
    t.translate(Vector3(1, 1, 1));
    expectExact(t.get_position(), {2, 3, 4});
    EXPECT_FALSE(t.isDirty());

    // Rotation and scale: R x S in the first three columns.
    t.setRotation(Vector3(0, 0, 1), halfPi);
    t.setScale(2, 3, 4);
    EXPECT_TRUE(t.isDirty());
    // A quarter turn about z sends x to y and y to -x. With scales 2, 3 and 4, the first column is
    // (0,2,0), the second (-3,0,0) and the third (0,0,4).
    expectMatrixNear(t.getMatrix(), Matrix4x4(0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 2, 3, 4, 1));
    Vector3 p(1, -2, 0.5f);
    Vector4 viaMatrix = t.getMatrix() * Vector4(p.x, p.y, p.z, 1);
    expectNear(Vector3(viaMatrix.x, viaMatrix.y, viaMatrix.z), t.transformPoint(p), 1e-5f);

    // A writable scale may be changed behind the transform's back: it rebuilds anyway.
    t.get_scale().x = 5;
    // Element 1 holds the x scale after the quarter turn, so it shows the new value of 5.
    EXPECT_NEAR(t.getMatrix()[1], 5, 1e-6f);
}

TEST(Transform, RotationSetters)
{
    struct Case
    {
        const char* name;
        Quaternion got;
        Quaternion want;
    };
    const Quaternion quarterX(Vector3(1, 0, 0), halfPi);
    const Quaternion quarterZ(Vector3(0, 0, 1), halfPi);
    auto apply = [](auto op) {
        Transform t;
        op(t);
        return t.get_quaternion();
    };
    const Case cases[] = {
        {"set_quaternion keeps it as given",
         apply([](Transform& t) {
             t.set_quaternion({0, 0, 0, 2});
         }),
         {0, 0, 0, 2}},
        {"setRotation normalises", apply([](Transform& t) { t.setRotation(Quaternion(0, 0, 0, 2)); }), {0, 0, 0, 1}},
        {"setRotation axis angle", apply([](Transform& t) { t.setRotation(0, 0, 2, halfPi); }), quarterZ},
        {"relRotate keeps the length", apply([](Transform& t) { t.relRotate(Quaternion(0, 0, 0, 2)); }), {0, 0, 0, 2}},
        {"rotate normalises", apply([](Transform& t) { t.rotate(Quaternion(0, 0, 0, 2)); }), {0, 0, 0, 1}},
        {"the constructor normalises", makeTransform({0, 0, 0, 3}, {}, {1, 1, 1}).get_quaternion(), {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectExact(c.got, c.want);
    }

    // rotate turns about the parent's axes (q x rotation), relRotate about its own.
    Transform parent;
    parent.setRotation(quarterX);
    parent.rotate(Vector3(0, 0, 1), halfPi);
    // rotate multiplies the new turn on the left and normalises.
    expectNear(parent.get_quaternion(), (quarterZ * quarterX).normalized());
    Transform own;
    own.setRotation(quarterX);
    own.relRotate(0, 0, 1, halfPi);
    // relRotate multiplies on the right and leaves the length as it is.
    expectNear(own.get_quaternion(), quarterX * quarterZ);

    // An unnormalised rotation still builds a pure rotation matrix.
    Transform doubled;
    doubled.set_quaternion({0, 0, 0, 2});
    // A length-2 quaternion still yields the identity matrix, not one scaled by its length.
    expectMatrixNear(doubled.getMatrix(), Matrix4x4());
}

TEST(Transform, RepeatedTurnsDriftOnlyWhenRelative)
{
    const Quaternion slightlyLong(0, 0, 0.01f, 1.0001f);
    Transform relative;
    Transform parent;
    for (int i = 0; i < 1000; ++i) {
        relative.relRotate(slightlyLong);
        parent.rotate(slightlyLong);
    }
    // The quaternion is about 1.00015 long, and relRotate multiplies lengths; a thousand steps
    // give roughly e^0.15, about 1.16.
    EXPECT_GT(relative.get_quaternion().length(), 1.05f);
    EXPECT_NEAR(parent.get_quaternion().length(), 1, 1e-6f);
}

TEST(Transform, PointsAndTranslations)
{
    Transform t = makeTransform(Quaternion(Vector3(0, 0, 1), halfPi), {10, 0, 0}, {2, 1, 1});
    // Scale first, then rotation, then position.
    expectNear(t.transformPoint({1, 0, 0}), {10, 2, 0});
    // relTranslate moves along the transform's own turned axes: local x is world y here, so y
    // gains 1.
    t.relTranslate(1, 0, 0);
    expectNear(t.get_position(), {10, 1, 0});
    // translate moves along world axes.
    t.translate(0, 0, 5);
    expectNear(t.get_position(), {10, 1, 5});
    t.setScale(3);
    expectExact(t.get_scale(), {3, 3, 3});
    t.scale(Vector3(1, 2, 0.5f));
    expectExact(t.get_scale(), {3, 6, 1.5f});
    t.scale(2);
    expectExact(t.get_scale(), {6, 12, 3});
}

TEST(Transform, CompositionScalesAfterRotating)
{
    const Transform a = makeTransform(Quaternion(Vector3(0, 0, 1), halfPi), {5, 6, 7}, {2, 1, 1});
    const Transform b = makeTransform(Quaternion(Vector3(1, 0, 0), 0.3f), {1, 0, 0}, {1, 2, 3});
    Transform ab = a * b;
    // b's position (1,0,0) is turned by a's rotation to (0,1,0) and added to (5,6,7); a's scale
    // does not stretch it.
    expectNear(ab.get_position(), {5, 7, 7});
    // transformPoint scales first: the two differ with a non-uniform scale.
    expectNear(a.transformPoint({1, 0, 0}), {5, 8, 7});
    // Scales multiply component by component: {2,1,1} times {1,2,3}.
    expectExact(ab.get_scale(), {2, 2, 3});
    expectNear(ab.get_quaternion(), (a.get_quaternion() * b.get_quaternion()).normalized());
}

TEST(Transform, InverseUndoesFromTheLeft)
{
    struct Case
    {
        const char* name;
        Transform t;
    };
    const Case cases[] = {
        {"identity", Transform()},
        {"uniform", makeTransform(Quaternion(Vector3(1, 2, 3), 0.8f), {4, -5, 6}, {2, 2, 2})},
        {"non-uniform", makeTransform(Quaternion(Vector3(-1, 0, 2), 2.5f), {0.5f, 7, -3}, {0.5f, 3, 1.25f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform undone = c.t.inverse() * c.t;
        // The inverse on the left must cancel the position to exact zeros.
        expectExact(undone.get_position(), {0, 0, 0});
        expectNear(undone.get_quaternion(), Quaternion());
        expectNear(undone.get_scale(), {1, 1, 1});
    }

    // From the right it only works for a uniform scale.
    const Transform skewed = cases[2].t;
    // With scale {0.5,3,1.25}, the product on the right is left more than 0.1 away from the
    // origin.
    EXPECT_GT((skewed * skewed.inverse()).get_position().length(), 0.1f);
    expectNear((cases[1].t * cases[1].t.inverse()).get_position(), {0, 0, 0}, 1e-5f);
}

TEST(Transform, EqualityIsExactOnRotationOnly)
{
    Transform a = makeTransform(Quaternion(0, 0, 0, 1), {1, 2, 3}, {1, 1, 1});
    Transform b = a;
    EXPECT_TRUE(a == b);

    Transform rotated = a;
    rotated.set_quaternion({0, 0, 1e-9f, 1});
    // A z of 1e-9 can be stored next to zero, so comparing rotations exactly tells these apart.
    EXPECT_FALSE(a == rotated);

    Transform scaled = a;
    scaled.setScale(1, 1 + 1e-9f, 1);
    EXPECT_TRUE(a == scaled);

    Transform moved = a;
    moved.translate(0, 1e-8f, 0);
    EXPECT_TRUE(a == moved);
    // A shift of 1e-3 on y is enough to make them unequal.
    moved.translate(0, 1e-3f, 0);
    EXPECT_FALSE(a == moved);

    EXPECT_TRUE(identityTransform == Transform());
}

TEST(Transform, Difference)
{
    Transform a = makeTransform({0, 0, 0, 1}, {5, 5, 5}, {3, 3, 3});
    Transform b = makeTransform({0, 0, 1, 0}, {1, 2, 3}, {1, 2, 3});
    Transform d = a - b;
    expectNear(d.get_quaternion(), Quaternion(0, 0, -0.70710677f, 0.70710677f));
    // Positions and scales are subtracted component by component: {5,5,5} minus {1,2,3} and
    // {3,3,3} minus {1,2,3}.
    expectExact(d.get_position(), {4, 3, 2});
    expectExact(d.get_scale(), {2, 1, 0});
    // Equal rotations leave a zero difference, stored as the identity.
    expectExact((a - a).get_quaternion(), Quaternion());
}

TEST(Transform, TextForm)
{
    EXPECT_STREQ(Transform().toString().c_str(),
                 " Quaternion: { X: 0 Y: 0 Z: 0 W: 1 }{ Axis: { X: 0 Y: 0 Z: 0} Angle: 0"
                 " P: { X: 0 Y: 0 Z: 0} S: { X: 1 Y: 1 Z: 1} }");
    Transform t = makeTransform({0, 0, 0, 1}, {1.5f, -2, 3}, {1, 2, 3});
    EXPECT_STREQ(t.toString().c_str(), " Quaternion: { X: 0 Y: 0 Z: 0 W: 1 }{ Axis: { X: 0 Y: 0 Z: 0} Angle: 0"
                                       " P: { X: 1.5 Y: -2 Z: 3} S: { X: 1 Y: 2 Z: 3} }");
}

TEST(Transform, CleanMatrixReadOfADirtyTransformIsCaughtInSanitizerBuilds)
{
#if QALDER_ASSERTS
    // The threadsafe style re-runs the test binary for the dying statement, which is needed
    // because other tests in the binary start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Transform t;
    t.setScale(2.0f);
    // Setting the scale marks the transform dirty, so a read without a rebuild must trip the
    // assert.
    EXPECT_DEATH(t.getCleanMatrix(), "Assertion failed: dirty_ == 0");
    t.getMatrix();
    // Once getMatrix has rebuilt it, the clean read succeeds and shows the scale of 2.
    EXPECT_EQ(t.getCleanMatrix()[0], 2.0f);
#else
    GTEST_SKIP() << "asserts are on in the sanitizer builds only";
#endif
}

TEST(TransformConcurrency, WorkersReadBuiltMatricesWithoutWriting)
{
    // The owner builds the matrix once; from then on workers only read. The identity
    // constant needs no build at all, whoever reads it first.
    Transform owned = makeTransform({0, 0, 1, 0}, {1, 2, 3}, {2, 2, 2});
    // Built here, before any worker starts, so the workers only read and never rebuild.
    owned.getMatrix();
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                if (identityTransform.getMatrix()[0] != 1.0f || identityTransform.getCleanMatrix()[5] != 1.0f)
                    ++wrong;
                // A half turn about z with scale 2 puts -2 in element 0.
                if (owned.getCleanMatrix()[0] != -2.0f)
                    ++wrong;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
}
