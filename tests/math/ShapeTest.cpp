/*
 * Tests for the shape classes: bounds, placement, built geometry, error text on bad input and
 * cloning. Most tests place a shape with update and a Transform from the placement helper, then
 * read back corners, vertices, bounds or world transforms. Results are compared exactly where a
 * shortcut must give the very same floats, and within a tolerance elsewhere. Table-driven tests
 * label each row with SCOPED_TRACE so a failure names its case.
 */
#include "ShapeTestUtil.h"

#include "math/Box.h"
#include "math/Frustum.h"
#include "math/Pyramid.h"
#include "math/Ray.h"
#include "math/Sphere.h"
#include "tests/support/Angles.h"
#include "tests/support/FatalError.h"

#include <cmath>
#include <memory>

using namespace qalder;
using qalder::test::halfPi;
using qalder::test::quarterPi;

namespace {

// Seen by a static initialiser in another file than the one that defines it.
const float staticRayLength = rayLengthInfinity;

// Takes ownership of the raw pointer clone returns, so the shape is deleted at the end of the full
// expression that uses it.
std::unique_ptr<Shape> owned(Shape* shape)
{
    return std::unique_ptr<Shape>(shape);
}

} // namespace

TEST(Shape, RayLengthInfinityIsReadyForStaticInitialisers)
{
    // If the constant were set up by dynamic initialisation that ran after this file's,
    // staticRayLength would read zero and isinf would fail.
    EXPECT_TRUE(std::isinf(staticRayLength) && staticRayLength > 0);
}

TEST(Shape, Bounds)
{
    std::unique_ptr<Convex> cube(makeCubeConvex(2));
    cube->update(placement({1, 1, 1}));
    Box rotatedBox(2, 2, 2);
    // A 2x2x2 box has half extents of 1; turned 45 degrees about z, its corners (1,1) reach
    // sqrt(2) along x and y, giving the 10 plus or minus r2 bounds below.
    rotatedBox.update(placement({10, 0, 0}, Quaternion(Vector3(0, 0, 1), quarterPi)));
    const float r2 = std::sqrt(2.0f);
    const float inf = rayLengthInfinity;
    struct Case
    {
        const char* name;
        const Shape& shape;
        Vector3 min, max;
    };
    const AABox box({-1, -2, -3}, {4, 5, 6});
    const Sphere sphere({1, 2, 3}, 2);
    // The length counts along the normalised direction: (0,0,2) becomes (0,0,1), and 10 units from
    // z = 1 ends at z = 11.
    const Ray ray({1, 1, 1}, {0, 0, 2}, 10);
    // Direction (-3,0,0) normalises to (-1,0,0); two units back from x = 1 gives a minimum x of
    // -1.
    const Ray backwards({1, 1, 1}, {-3, 0, 0}, 2);
    const Ray unbounded({1, 2, 3}, {1, 0, 0}, rayLengthInfinity);
    const Pyramid pyramid;
    const Case cases[] = {
        {"AABox", box, {-1, -2, -3}, {4, 5, 6}},
        {"Box", rotatedBox, {10 - r2, -r2, -1}, {10 + r2, r2, 1}},
        {"Convex", *cube, {0, 0, 0}, {2, 2, 2}},
        {"Pyramid", pyramid, {-1, 0, -1}, {1, 1, 1}},
        {"Sphere", sphere, {-1, 0, 1}, {3, 4, 5}},
        {"Ray", ray, {1, 1, 1}, {1, 1, 11}},
        {"Ray backwards", backwards, {-1, 1, 1}, {1, 1, 1}},
        // Unbounded: the axes the ray does not move along stay at the origin.
        {"unbounded Ray", unbounded, {1, 2, 3}, {inf, 2, 3}},
    };
    // Each case holds a reference to a shape built above, so those shapes must outlive the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AABox target;
        c.shape.getBounds(target);
        expectBounds(target, c.min, c.max, 1e-5f);
        // An AABox made from two corners reports a size of one on each axis, since size is its
        // unscaled dimension rather than its extent; every other shape fills size with max minus
        // min.
        if (c.shape.getType() != ST_AABOX)
            expectNear(target.size, c.max - c.min, 1e-5f);
        else
            expectExact(target.size, {1, 1, 1});
    }
}

TEST(Shape, BoxBoundsAndPlacementEqualTheCornersAndProductExactly)
{
    // Unturned boxes and boxes with an identity local transform take shortcuts; their answers
    // must be the very floats the corners and the full product give.
    struct Case
    {
        const char* name;
        Box box;
        Transform outer;
    };
    Box offset(1, 1, 1);
    offset.setLocalTransform(placement({0.25f, 0, 0}));
    const Case cases[] = {
        {"unit, moved", Box(), placement({3.3f, -7.1f, 0.2f})},
        {"sized, moved", Box(2, 0.3f, 5), placement({-1e4f, 1e-3f, 123.456f})},
        {"scaled by the outer transform", Box(), Transform(Quaternion(), {1, 2, 3}, {0.7f, 3.1f, 1e-3f})},
        {"negative scale", Box(), Transform(Quaternion(), {5, 5, 5}, {-2, 1, -0.5f})},
        {"nearly zero size", Box(), Transform(Quaternion(), {1, 1, 1}, {1e-5f, 1e-5f, 1e-5f})},
        {"half turn about nothing", Box(), Transform(Quaternion(0, 0, 0, -1), {4, 0, 0}, {1, 2, 3})},
        {"turned", Box(1, 2, 3), placement({1, 2, 3}, Quaternion(Vector3(1, 1, 0), 0.3f))},
        {"offset locally", offset, placement({1, 0, 0})},
    };
    // Taken by value because update changes the box and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the box as constructed so the product uses the same local transform the update
        // combined with the outer one.
        Box reference(c.box);
        c.box.update(c.outer);
        const Transform product = c.outer * reference.getLocal();
        expectExact(c.box.getWorld().get_position(), product.get_position());
        expectExact(c.box.getWorld().get_scale(), product.get_scale());
        const Quaternion& turn = c.box.getWorld().get_quaternion();
        const Quaternion& wanted = product.get_quaternion();
        // All four quaternion components must be the identical floats, not merely close.
        EXPECT_TRUE(turn.x == wanted.x && turn.y == wanted.y && turn.z == wanted.z && turn.w == wanted.w);

        Vector3 corners[8];
        c.box.getCorners(corners);
        // Seeds both ends from the first corner, then widens them component by component over all
        // eight.
        Vector3 low = corners[0], high = corners[0];
        for (const Vector3& corner : corners) {
            low.min(corner);
            high.max(corner);
        }
        AABox bounds;
        c.box.getBounds(bounds);
        expectExact(bounds.min, low);
        expectExact(bounds.max, high);
    }
}

TEST(Shape, AABoxUpdateScalesItsSizeAndIgnoresRotation)
{
    // With scale {2,4,6} the unit box gets half extents 1, 2 and 3 around x = 10, giving min
    // {9,-2,-3}; the rotation has no effect on the bounds.
    AABox box;
    box.update(placement({10, 0, 0}, Quaternion(Vector3(1, 1, 0), 0.9f), {2, 4, 6}));
    expectExact(box.min, {9, -2, -3});
    expectExact(box.max, {11, 2, 3});
    expectExact(box.size, {1, 1, 1});
    // size stays the unscaled {1,1,1} while getSize reports it times the placement's scale.
    expectExact(box.getSize(), {2, 4, 6});

    AABox sized(2, 4, 6);
    expectExact(sized.min, {-1, -2, -3});
    expectExact(sized.size, {2, 4, 6});

    // Mirrored, it spans the same as its image.
    AABox mirrored;
    // Scale magnitudes set the extent; a sign of -2 or -6 gives the same span as +2 or +6.
    mirrored.update(placement({10, 0, 0}, Quaternion(), {-2, 4, -6}));
    expectExact(mirrored.min, {9, -2, -3});
    expectExact(mirrored.max, {11, 2, 3});
}

TEST(Shape, BoxAppliesItsDimensionsOnUpdate)
{
    Box box(2, 4, 6);
    AABox bounds;
    box.getBounds(bounds);
    // Before any update the box still spans the unit cube; the 2x4x6 dimensions take effect only
    // once update runs.
    expectBounds(bounds, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});

    box.update(Transform());
    box.getBounds(bounds);
    expectBounds(bounds, {-1, -2, -3}, {1, 2, 3});
    // The corner (1,2,3) counts as inside, so the containment test includes the faces.
    EXPECT_TRUE(box.containsPoint({1, 2, 3}));
    EXPECT_FALSE(box.containsPoint({1.01f, 0, 0}));

    // A new local transform keeps the outer placement.
    Box placed(2, 2, 2);
    const Transform outer = placement({5, 0, 0}, Quaternion(Vector3(0, 0, 1), halfPi));
    placed.update(outer);
    const Transform local = placement({0, 3, 0}, Quaternion(), {2, 4, 6});
    // Replaces the local transform, dimensions included, and recomputes the world with the outer
    // placement kept from the last update. The local position (0,3,0) turned a quarter about z
    // becomes (-3,0,0); plus (5,0,0) it gives (2,0,0). The world scale is {2,4,6}, not {4,8,12},
    // because the 2x2x2 dimensions are replaced rather than multiplied.
    placed.setTransform(local);
    Box expected(1, 1, 1);
    expected.setLocalTransform(local);
    expected.update(outer);
    expectNear(placed.getWorld().get_position(), expected.getWorld().get_position(), 1e-5f);
    expectNear(placed.getWorld().get_scale(), {2, 4, 6}, 1e-5f);
    expectNear(placed.getWorld().get_position(), {2, 0, 0}, 1e-5f);
}

TEST(Shape, ConvexNormalsShareParallelFaces)
{
    std::unique_ptr<Convex> cube(makeCubeConvex(1));
    cube->update(placement({0, 0, 3}, Quaternion(), {1, 2, 1}));
    // A cube's six faces form three pairs of parallel faces, and each pair keeps one normal.
    ASSERT_EQ(cube->getNormals().count(), 3u);
    struct Want
    {
        Vector3 axis;
        float min, max;
    };
    // Scaled by {1,2,1} and moved to z = 3, the unit cube spans z 2.5 to 3.5, y -1 to 1 and x -0.5
    // to 0.5.
    const Want wants[] = {{{0, 0, 1}, 2.5f, 3.5f}, {{0, 1, 0}, -1, 1}, {{1, 0, 0}, -0.5f, 0.5f}};
    for (const Want& want : wants) {
        bool found = false;
        for (const Convex::Normal& n : cube->getNormals()) {
            float sign = n.normal.dot(want.axis);
            if (std::fabs(sign) < 0.99f)
                continue;
            found = true;
            // A stored normal may point against the wanted axis; its interval then flips, so the
            // minimum along the axis is minus the maximum along the normal.
            EXPECT_FLOAT_EQ(sign > 0 ? n.min : -n.max, want.min);
            EXPECT_FLOAT_EQ(sign > 0 ? n.max : -n.min, want.max);
        }
        EXPECT_TRUE(found);
    }
    // getTransform reports the outer placement given to update.
    expectExact(cube->getTransform().get_position(), {0, 0, 3});
}

TEST(Shape, PyramidGeometry)
{
    Pyramid pyramid;
    EXPECT_EQ(pyramid.getLocalVertices().count(), 5u);
    // 18 indices make six triangles: one for each of the four sides and two for the base.
    EXPECT_EQ(pyramid.getIndices().count(), 18u);
    EXPECT_EQ(pyramid.getNormals().count(), 5u);

    // The apex stays at the origin and the base sits at y = height, with half widths tan(angle)
    // times height. For example, tan(0.3) is about 0.309, so dx is about 0.619.
    pyramid.build(2, 0.3f, 0.6f);
    const Array<Vector3>& v = pyramid.getWorldVertices();
    const float dx = std::tan(0.3f) * 2;
    const float dz = std::tan(0.6f) * 2;
    const Vector3 want[] = {{0, 0, 0}, {dx, 2, dz}, {dx, 2, -dz}, {-dx, 2, -dz}, {-dx, 2, dz}};
    for (uint32_t i = 0; i < 5; ++i)
        expectExact(v[i], want[i]);
}

TEST(Shape, PyramidRejectsBadAngles)
{
    struct Case
    {
        const char* name;
        float angle1, angle2;
        const char* text;
    };
    const Case cases[] = {
        {"first angle zero", 0, 0.5f, "Pyramid: topAngle1 is 0!"},
        {"first angle right", 1.5707964f, 0.5f, "Pyramid: topAngle1 is >= 90.0f!"},
        {"first angle checked first", 0, 0, "Pyramid: topAngle1 is 0!"},
        {"second angle zero", 0.5f, 0, "Pyramid: topAngle2 is 0!"},
        {"second angle obtuse", 0.5f, 2, "Pyramid: topAngle2 is >= 90.0f!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pyramid pyramid;
        // fatalText runs the build and returns the text of the fatal error it raises.
        EXPECT_EQ(test::fatalText([&] { pyramid.build(1, c.angle1, c.angle2); }), c.text);
    }
}

TEST(Shape, FrustumIgnoresScale)
{
    Frustum plain;
    Frustum scaled;
    const Quaternion turn(Vector3(0, 0, 1), 0.4f);
    plain.update(placement({1, 2, 3}, turn));
    // A uniform scale of 2 leaves every vertex where it is in the unscaled frustum.
    scaled.update(placement({1, 2, 3}, turn, {2, 2, 2}));
    for (uint32_t i = 0; i < 5; ++i)
        expectExact(scaled.getWorldVertices()[i], plain.getWorldVertices()[i]);

    Frustum camera;
    // setup builds the vertices straight away, with no update: vertex 1 lies at the far distance
    // along y, offset by tan of each angle times that distance.
    camera.setup(0.1f, 100, quarterPi, 0.5f);
    EXPECT_EQ(camera.getNearDistance(), 0.1f);
    expectNear(camera.getWorldVertices()[1], {std::tan(quarterPi) * 100, 100, std::tan(0.5f) * 100}, 1e-4f);
}

TEST(Shape, ConvexRejectsBadIndices)
{
    Array<Vector3> vertices;
    vertices.add({0, 0, 0});
    vertices.add({1, 0, 0});
    vertices.add({0, 1, 0});
    struct Case
    {
        const char* name;
        std::initializer_list<uint32_t> indices;
    };
    // Four indices leave the second triangle short of two entries, and index 3 points past the
    // three vertices; both hit the same array bounds check.
    const Case cases[] = {{"short triangle", {0, 1, 2, 0}}, {"index past the vertices", {0, 1, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<uint32_t> indices;
        for (uint32_t index : c.indices)
            indices.add(index);
        EXPECT_EQ(test::fatalText([&] { Convex convex(vertices, indices); }), "Array index out of range!");
    }
}

TEST(Shape, SphereFollowsTheLargestScale)
{
    // The radius follows the largest scale component: {1,3,2} gives 3.
    Sphere sphere(placement({1, 2, 3}, Quaternion(), {1, 3, 2}));
    EXPECT_EQ(sphere.radius, 3);
    expectExact(sphere.centre, {1, 2, 3});

    Sphere offset({0, 1, 0}, 2);
    // The local centre (0,1,0) scaled by 2 becomes (0,2,0), turned a quarter about z becomes
    // (-2,0,0), and moved by 5 along x it ends at (3,0,0). The radius of 2 doubles to 4.
    offset.update(placement({5, 0, 0}, Quaternion(Vector3(0, 0, 1), halfPi), {2, 2, 2}));
    expectNear(offset.centre, {3, 0, 0});
    EXPECT_EQ(offset.radius, 4);

    // A mirrored sphere is as large as its image.
    Sphere mirrored(placement({0, 0, 0}, Quaternion(), {-3, -3, -3}));
    EXPECT_EQ(mirrored.radius, 3);
    // Scale magnitudes count, so -5 wins over 1 and 2.
    Sphere flipped(placement({0, 0, 0}, Quaternion(), {-5, 1, 2}));
    EXPECT_EQ(flipped.radius, 5);
}

TEST(Shape, RayDirection)
{
    Ray ray({1, 1, 1}, {0, 0, 2}, 10);
    expectExact(ray.getDirection(), {0, 0, 1});
    // The direction is stored normalised, with its original length kept apart.
    EXPECT_EQ(ray.getDirectionLength(), 2);
    EXPECT_EQ(ray.getInverseDirection().z, 1);
    // A zero direction component inverts to infinity: 1/0 along x.
    EXPECT_TRUE(std::isinf(ray.getInverseDirection().x));

    // No local direction: each update turns the current one again.
    Ray turning({0, 0, 0}, {1, 0, 0}, 5);
    const Transform quarter = placement({7, 8, 9}, Quaternion(Vector3(0, 0, 1), halfPi));
    turning.update(quarter);
    expectNear(turning.getDirection(), {0, 1, 0});
    turning.update(quarter);
    expectNear(turning.getDirection(), {-1, 0, 0});
    // The origin is placed from the constructor's origin on each update, so it does not drift the
    // way the direction does.
    expectExact(turning.getOrigin(), {7, 8, 9});
    EXPECT_NEAR(turning.getInverseDirection().x, -1, 1e-6f);
}

TEST(Shape, ClonesReproduceTheSource)
{
    const Transform t = placement({3, -1, 2}, Quaternion(Vector3(1, 1, 0), 0.7f), {1, 2, 3});

    Box box(2, 3, 4);
    box.update(t);
    std::unique_ptr<Box> boxClone(static_cast<Box*>(box.clone()));
    // The clone keeps the 2x3x4 dimensions in its local transform, but its world transform matches
    // only after it gets the same update.
    expectExact(boxClone->getLocal().get_scale(), {2, 3, 4});
    boxClone->update(t);
    EXPECT_TRUE(boxClone->getWorld() == box.getWorld());

    std::unique_ptr<Convex> cube(makeCubeConvex(1));
    cube->update(t);
    std::unique_ptr<Convex> cubeClone(static_cast<Convex*>(cube->clone()));
    // A Convex clone carries over the outer transform; its world vertices match once it is updated
    // again.
    EXPECT_TRUE(cubeClone->getTransform() == t);
    cubeClone->update(t);
    for (uint32_t i = 0; i < 8; ++i)
        expectExact(cubeClone->getWorldVertices()[i], cube->getWorldVertices()[i]);
    expectExact(cubeClone->getBoundsBox().min, cube->getBoundsBox().min);

    Frustum frustum;
    frustum.setup(0.2f, 50, 0.5f, 0.4f);
    std::unique_ptr<Frustum> frustumClone(static_cast<Frustum*>(frustum.clone()));
    EXPECT_EQ(frustumClone->getNearDistance(), 0.2f);
    expectExact(frustumClone->getWorldVertices()[2], frustum.getWorldVertices()[2]);

    // A frustum's base pyramid carries the frustum's tag, and so does its clone.
    Pyramid base(ST_FRUSTUM);
    // owned deletes the clone once its type has been read.
    EXPECT_EQ(owned(base.clone())->getType(), uint32_t(ST_FRUSTUM));
}
