/*
 * Checks the Projection math and the Camera built on it. depthOf and the clip lambda push
 * camera-space points, where +Y is the viewing axis, through viewProjection with an identity view
 * and divide by w, so each test can state where near, far and the corners land. The Projection
 * tests cover perspective and orthographic matrix terms, invalid arguments, picking rays and
 * argument order. The Camera tests check the field-of-view limits and the frustum or box volume
 * each projection gives, including an off-centre box.
 */
#include "scene/Camera.h"
#include "math/Box.h"
#include "math/Frustum.h"
#include "math/Sphere.h"
#include "scene/BoundingVolume.h"
#include "tests/scene/SceneTestUtil.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

/// Depth of a camera-space point after the perspective divide.
float depthOf(const Projection& p, const Vector3& point)
{
    // An identity view makes the point's coordinates camera space directly.
    Vector4 clip = p.viewProjection(Transform()) * Vector4(point.x, point.y, point.z, 1.0f);
    return clip.z / clip.w;
}

} // namespace

TEST(Projection, PerspectiveMapsNearAndFarToMinusAndPlusOne)
{
    Projection p(60.0f, 1.0f, 1.0f, 100.0f);
    // With fovy 60 the focal term is 1 / tan(30°) ≈ 1.732, and at aspect 1 both entries hold it.
    EXPECT_NEAR(p.m[0], 1.7320508f, 1e-5f);
    EXPECT_NEAR(p.m[9], 1.7320508f, 1e-5f);
    // +Y is depth: the point at the near distance 1 lands at -1 and the one at the far distance
    // 100 at +1.
    EXPECT_NEAR(depthOf(p, Vector3(0, 1, 0)), -1.0f, 1e-5f);
    EXPECT_NEAR(depthOf(p, Vector3(0, 100, 0)), 1.0f, 1e-4f);
    EXPECT_EQ(p.perspective, PERSPECTIVE);
}

TEST(Projection, OrthographicKeepsItsDiagonalButViewProjectionIgnoresIt)
{
    Projection p(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 10.0f);
    EXPECT_EQ(p.m[5], 1.0f);
    EXPECT_EQ(p.m[10], 1.0f);
    // Zeroing the two diagonal entries gives the same viewProjection, entry for entry, under a
    // rotated and moved view.
    Projection cleared = p;
    cleared.m[5] = 0.0f;
    cleared.m[10] = 0.0f;
    Transform view(Quaternion(Vector3(0, 0, 1), 0.3f), Vector3(1, 2, 3), Vector3(1, 1, 1));
    Matrix4x4 a = p.viewProjection(view), b = cleared.viewProjection(view);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.m[i], b.m[i]) << i;
    // Orthographic depth runs the other way: +1 at near, -1 at far.
    EXPECT_NEAR(depthOf(p, Vector3(0, 0, 0)), 1.0f, 1e-5f);
    EXPECT_NEAR(depthOf(p, Vector3(0, 10, 0)), -1.0f, 1e-5f);
}

TEST(Projection, InvalidParametersAreFatal)
{
    // Each case breaks one rule: zero fovy, near equal to far, zero width, zero height, and near
    // equal to far for an orthographic volume.
    EXPECT_THROW(Projection(0.0f, 1.0f, 1.0f, 10.0f), QalderException);
    EXPECT_THROW(Projection(60.0f, 1.0f, 5.0f, 5.0f), QalderException);
    EXPECT_THROW(Projection(1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 10.0f), QalderException);
    EXPECT_THROW(Projection(-1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 10.0f), QalderException);
    EXPECT_THROW(Projection(-1.0f, 1.0f, -1.0f, 1.0f, 3.0f, 3.0f), QalderException);
}

TEST(Projection, RaysGoThroughTheViewportPointAlongTheViewingAxis)
{
    Transform camera(Quaternion(), Vector3(0, -5, 0), Vector3(1, 1, 1));
    Projection perspective(90.0f, 1.0f, 1.0f, 10.0f);
    // With fov 90 the near plane's half-height is tan 45° × 1 = 1. The centre ray starts on the
    // near plane one unit ahead of the camera, at y = -4, runs along +Y and is 9 long, far 10
    // minus near 1. The viewport corner (1, 1) starts at (1, -4, 1).
    Ray centre = perspective.getRay(0.0f, 0.0f, camera);
    expectNear(centre.getOrigin(), Vector3(0, -4, 0), 1e-4f);
    expectNear(centre.getDirection(), Vector3(0, 1, 0));
    EXPECT_NEAR(centre.getLength(), 9.0f, 1e-3f);
    Ray corner = perspective.getRay(1.0f, 1.0f, camera);
    expectNear(corner.getOrigin(), Vector3(1, -4, 1), 1e-4f);

    Projection ortho(-2.0f, 2.0f, -1.0f, 1.0f, 0.0f, 10.0f);
    // Orthographic rays keep the viewing direction and move only their start. Corner (1, 1) starts
    // at right 2 and top 1 on the near plane, 0 ahead of the camera, and the ray is far minus
    // near, 10, long.
    Ray top = ortho.getRay(1.0f, 1.0f, camera);
    expectNear(top.getOrigin(), Vector3(2, -5, 1));
    expectNear(top.getDirection(), Vector3(0, 1, 0));
    EXPECT_FLOAT_EQ(top.getLength(), 10.0f);
}

TEST(Camera, FieldOfViewLimitsOnBothSides)
{
    struct Case
    {
        const char* name;
        float fovy;
        float aspect;
        bool valid;
    };
    // The names give the horizontal angle, 2·atan(aspect·tan(fovy / 2)). For 170 at aspect 2, tan
    // 85° ≈ 11.43, doubled ≈ 22.9, and atan ≈ 87.5°, about 175° across. 179 gives about 179.5° and
    // 1 at aspect 0.5 about 0.5°, so a limit is checked on both the wide side and the narrow side.
    const Case cases[] = {
        {"about 175 degrees wide", 170.0f, 2.0f, true},
        {"about 179.5 degrees wide", 179.0f, 2.0f, false},
        {"about half a degree wide", 1.0f, 0.5f, false},
        {"sixty degrees", 60.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.valid) {
            SharedPtr<Camera> camera(new Camera(c.fovy, c.aspect, 1.0f, 10.0f));
            EXPECT_EQ(camera->getVolume()->getShape()->getType(), ST_FRUSTUM);
        } else {
            EXPECT_THROW(Camera(c.fovy, c.aspect, 1.0f, 10.0f), QalderException);
        }
    }
    // The failed set-up has already replaced the projection.
    SharedPtr<Camera> camera(new Camera(60.0f, 1.0f, 1.0f, 10.0f));
    EXPECT_THROW(camera->setPerspective(179.0f, 2.0f, 1.0f, 10.0f), QalderException);
    EXPECT_EQ(camera->getProjection().fovy, 179.0f);
}

TEST(Camera, OrthogonalVolumeIsABoxFromNearToFar)
{
    // Camera's orthogonal arguments run left, right, top, bottom, near, far, so this gives top 1
    // and bottom -1.
    SharedPtr<Camera> camera(new Camera(-1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 10.0f));
    EXPECT_EQ(camera->getProjection().bottom, -1.0f);
    EXPECT_EQ(camera->getProjection().top, 1.0f);
    auto* box = static_cast<Box*>(camera->getVolume()->getShape());
    ASSERT_EQ(box->getType(), ST_BOX);
    // The box spans right − left = 2, far − near = 10 along the viewing axis and top − bottom = 2.
    // It is centred at x 0, y (0 + 10) / 2 = 5, z 0, and it follows the camera when the camera
    // moves.
    expectNear(box->getWorld().get_scale(), Vector3(2, 10, 2));
    expectNear(box->getWorld().get_position(), Vector3(0, 5, 0));
    camera->setPosition(3, 0, 0);
    expectNear(box->getWorld().get_position(), Vector3(3, 5, 0));
}

TEST(Camera, OffCentreOrthogonalVolumeCoversWhatItsProjectionShows)
{
    // A screen-space camera, its origin at the top-left corner: a box around the axis would
    // cull what the view shows and keep what it does not.
    SharedPtr<Camera> camera(new Camera(0.0f, 64.0f, 0.0f, -48.0f, 1.0f, 10.0f));
    auto* box = static_cast<Box*>(camera->getVolume()->getShape());
    // Scale 64, 10 − 1 = 9 and 0 − (−48) = 48. The centre is x 32, y (1 + 10) / 2 = 5.5, z −24,
    // the middle of each range rather than the axis.
    expectNear(box->getWorld().get_scale(), Vector3(64, 9, 48));
    expectNear(box->getWorld().get_position(), Vector3(32, 5.5f, -24));
    struct Case
    {
        const char* name;
        Vector3 point;
        bool inside;
    };
    const Case cases[] = {
        {"near the bottom-right corner", Vector3(60, 5, -44), true},
        {"near the top-left corner", Vector3(4, 5, -4), true},
        {"left of the view", Vector3(-4, 5, -4), false},
        {"above the view", Vector3(4, 5, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unit spheres four units inside a corner meet the box; those four units outside the left
        // or top edge do not.
        EXPECT_EQ(box->intersects(Sphere(c.point, 1.0f)), c.inside);
    }
}

TEST(Camera, CopyIsADefaultObjectWithTheSameProjection)
{
    SharedPtr<Camera> camera(new Camera(60.0f, 1.5f, 1.0f, 50.0f));
    camera->disable();
    // The clone is a Camera whose object type is OT_DEFAULT. It keeps the disabled state and the
    // aspect and again has a frustum volume.
    SharedPtr<Object> copy(camera->clone());
    auto* copied = dynamic_cast<Camera*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->get_objectType(), Object::OT_DEFAULT);
    EXPECT_FALSE(copied->isEnabled());
    EXPECT_EQ(copied->getProjection().aspect, 1.5f);
    EXPECT_EQ(copied->getVolume()->getShape()->getType(), ST_FRUSTUM);
}

TEST(Projection, OrthographicArgumentOrdersMapTheCornersToTheClipCorners)
{
    // An off-centre volume with every extent distinct, so any two swapped arguments show.
    struct Case
    {
        const char* name;
        Projection projection;
    };
    const Case cases[] = {
        {"Projection(left, right, bottom, top, ...)", Projection(1.0f, 5.0f, -2.0f, 0.0f, 1.0f, 11.0f)},
        {"Camera::setOrthogonal(left, right, top, bottom, ...)",
         SharedPtr<Camera>(new Camera(1.0f, 5.0f, 0.0f, -2.0f, 1.0f, 11.0f))->getProjection()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both argument orders must store bottom −2 and top 0.
        EXPECT_EQ(c.projection.bottom, -2.0f);
        EXPECT_EQ(c.projection.top, 0.0f);
        // Camera space: +X right, +Y the viewing axis (depth), +Z up.
        auto clip = [&](float x, float y, float z) {
            Vector4 h = c.projection.viewProjection(Transform()) * Vector4(x, y, z, 1.0f);
            return Vector3(h.x / h.w, h.y / h.w, h.z / h.w);
        };
        // The output is (x, vertical, depth): camera Z feeds clip y and camera Y feeds clip z.
        // Left 1, near 1, bottom −2 maps to (−1, −1, +1), depth +1 at near as for the orthographic
        // volume above. Right, far, top maps to (1, 1, −1), and the middle point (3, 6, −1) maps
        // to the origin.
        expectNear(clip(1.0f, 1.0f, -2.0f), Vector3(-1, -1, 1));
        expectNear(clip(5.0f, 11.0f, 0.0f), Vector3(1, 1, -1));
        expectNear(clip(3.0f, 6.0f, -1.0f), Vector3(0, 0, 0));
    }
}
