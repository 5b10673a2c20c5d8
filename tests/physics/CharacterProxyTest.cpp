/*
 * Tests KinematicCharacterProxy in a Bullet world with gravity along -Z and a floor whose top is z
 * = 0. It checks the default settings and gravity, the fatal refusal of rigid-body operations and
 * of non-finite walk and jump vectors, and how added geometry replaces the ghost's shape with a
 * warning. Movement tests make the floor, then the character, let it settle, give a command and
 * step the world. They cover walking, stopping, jumping, falling, sliding along a wall and riding
 * a kinematic platform, then the up vector following rotation and a proxy outliving its world and
 * entity.
 */
#include "physics/KinematicCharacterProxy.h"

#include "physics/Geom.h"
#include "physics/PlatformProxy.h"
#include "physics/World.h"
#include "scene/Link.h"
#include "scene/Object.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace qalder;
using qalder::test::fatalText;
using qalder::test::LogCapture;
using qalder::test::warningLine;

namespace {

/// A floor whose top is z = 0 under a world with gravity, and a character made after it.
struct CharacterTest : PhysicsFixture
{
    // Set before any test creates a character, because a proxy copies the world's gravity when
    // made (see the checks on get_gravity).
    CharacterTest() { world->set_gravity(Vector3(0.0f, 0.0f, -9.8f)); }

    SharedPtr<Object> makeFloor()
    {
        // A box 1 thick centred at z = -0.5 spans -1..0, so its top is z = 0.
        return makeBox(PT_STATIC, Vector3(0.0f, 0.0f, -0.5f), Vector3(40.0f, 40.0f, 1.0f));
    }

    static KinematicCharacterProxy* characterOf(const SharedPtr<Object>& object)
    {
        // dynamic_cast gives null when the proxy is not a character; callers dereference the
        // result, so use this only on objects from makeCharacter.
        return dynamic_cast<KinematicCharacterProxy*>(object->get_proxy());
    }

    /// Steps until the character stands on the floor.
    void settle(const SharedPtr<Object>& character)
    {
        // A new controller counts as on the ground before its first fall.
        steps(120);
        // An ASSERT in a helper only leaves the helper; the calling test goes on even when the
        // character is not grounded.
        ASSERT_TRUE(characterOf(character)->onGround());
    }
};

} // namespace

TEST_F(CharacterTest, NewCharacterHasTheDefaultSettings)
{
    // Made straight from the world, with no entity and not added to it.
    SharedPtr<KinematicCharacterProxy> proxy(world->createCharacterProxy());
    expectNearVector(proxy->get_up(), Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(proxy->get_stepheight(), 0.3f);
    EXPECT_FLOAT_EQ(proxy->get_jumpspeed(), 10.0f);
    EXPECT_FLOAT_EQ(proxy->get_terminalspeed(), 55.0f);
    // 1.2566371 rad is 0.4π, that is 72 degrees.
    EXPECT_FLOAT_EQ(proxy->get_maxslope(), 1.2566371f);
    EXPECT_FLOAT_EQ(proxy->get_maxpenetration(), 0.2f);
    EXPECT_EQ(proxy->get_damping().getLinScale(), 0.0f);
    EXPECT_EQ(proxy->get_damping().getAngScale(), 0.0f);
    EXPECT_EQ(proxy->get_type(), PT_KINEMATIC);
    EXPECT_EQ(proxy->getBody(), nullptr);
    ASSERT_NE(proxy->getShape(), nullptr);
    // A bare proxy has a single sphere; characters from makeCharacter carry a multi-sphere
    // instead.
    EXPECT_EQ(proxy->getShape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    // The character stands along Z: Bullet's own default up axis would be +X.
    const btQuaternion rotation = proxy->getGhost()->getWorldTransform().getRotation();
    // w near 1 means an identity rotation, so the ghost's own axes are the world's.
    EXPECT_NEAR(rotation.w(), 1.0f, 1e-6f);

    expectNearVector(proxy->get_gravity(), Vector3(0.0f, 0.0f, -9.8f));
    world->set_gravity(Vector3(0.0f, 0.0f, -20.0f));
    // Changing the world's gravity leaves the proxy's copy alone until enableWorldGravity takes
    // the world's value again.
    expectNearVector(proxy->get_gravity(), Vector3(0.0f, 0.0f, -9.8f));
    proxy->enableWorldGravity();
    expectNearVector(proxy->get_gravity(), Vector3(0.0f, 0.0f, -20.0f));

    // Each scale is clamped to 0..1: 2 becomes 1, and -1 becomes 0.
    proxy->get_damping().setScale(2.0f, -1.0f);
    EXPECT_EQ(proxy->get_damping().getLinScale(), 1.0f);
    EXPECT_EQ(proxy->get_damping().getAngScale(), 0.0f);
}

TEST_F(CharacterTest, RigidBodyOperationsAreRefused)
{
    SharedPtr<KinematicCharacterProxy> proxy(world->createCharacterProxy());
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // Each call must end in exactly this fatal text instead of changing the proxy.
    const Case cases[] = {
        {"set_mass", [&] { proxy->set_mass(2.0f); }, "Unsupported: Character proxy can not set mass."},
        {"set_force", [&] { proxy->set_force(Vector3(1.0f, 0.0f, 0.0f)); },
         "Unsupported: Character proxy does not support torques/forces or impulses."},
        {"set_friction", [&] { proxy->set_friction(0.5f); }, "Unsupported: Character proxy does not support friction."},
        {"set_type", [&] { proxy->set_type(PT_DYNAMIC); }, "Unsupported: Character proxy cannot change type."},
        {"disable", [&] { proxy->disable(); },
         "Unsupported: Character proxy does not support auto disable functionality."},
        {"set_damping", [&] { proxy->set_damping(0.1f, 0.1f); }, "Unsupported: cannot set damping of a proxy!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fatalText(c.call), c.message);
    }
    // The refused set_mass left the mass at 0.
    EXPECT_EQ(proxy->get_mass(), 0.0f);
}

TEST_F(CharacterTest, GeometryIsReplacedNeverCompounded)
{
    SharedPtr<Object> floor = makeFloor();
    SharedPtr<Object> character = makeCharacter(Vector3(0.0f, 0.0f, 3.0f));
    KinematicCharacterProxy* proxy = characterOf(character);
    EXPECT_EQ(proxy->getShape()->getShapeType(), MULTI_SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(proxy->get_mass(), 0.0f);
    // Steps first, so the shape swaps below happen while the ghost is already in the world and
    // being stepped.
    steps(5);

    // In the world, stepping in between: the ghost never holds a freed shape.
    {
        LogCapture log;
        // A second shape is not compounded with the first: the box replaces the sphere and a
        // warning says so.
        proxy->addBox(1.0f, 1.0f, 2.0f);
        EXPECT_NE(log.text().find(warningLine("Unsupported: Compound geometry in character proxy, only convex "
                                              "geometries are allowed. Overwriting existing geometry.")),
                  std::string::npos);
    }
    EXPECT_EQ(proxy->getGeoms().count(), 1u);
    EXPECT_EQ(proxy->getShape()->getShapeType(), BOX_SHAPE_PROXYTYPE);
    // The ghost must point at the new shape; stepping after each swap would touch a freed shape
    // otherwise.
    EXPECT_EQ(proxy->getGhost()->getCollisionShape(), proxy->getShape());
    EXPECT_TRUE(proxy->isInWorld());
    steps(5);
    {
        LogCapture log;
        // The sphere is accepted and becomes the shape, but the offset draws a warning.
        proxy->addSphere(0.5f, 1.0f, Transform(Quaternion(), Vector3(0.0f, 0.0f, 1.0f), Vector3(1.0f, 1.0f, 1.0f)));
        EXPECT_NE(log.text().find(warningLine("Unsupported: Geometry offsets in character proxy.")), std::string::npos);
    }
    EXPECT_EQ(proxy->getShape()->getShapeType(), MULTI_SPHERE_SHAPE_PROXYTYPE);
    steps(5);
    {
        LogCapture log;
        // A plane is refused with a warning and leaves the previous multi-sphere in place.
        proxy->addPlane(Vector3(0.0f, 0.0f, 1.0f), 0.0f);
        EXPECT_NE(log.text().find(warningLine("Unsupported: Plane geometry in character proxy.")), std::string::npos);
    }
    EXPECT_EQ(proxy->getShape()->getShapeType(), MULTI_SPHERE_SHAPE_PROXYTYPE);
    // A final step shows the world still runs with the shape that was kept.
    steps(5);
}

TEST_F(CharacterTest, WalksJumpsLandsAndStops)
{
    SharedPtr<Object> floor = makeFloor();
    SharedPtr<Object> character = makeCharacter(Vector3(0.0f, 0.0f, 2.0f));
    KinematicCharacterProxy* proxy = characterOf(character);
    settle(character);
    const Vector3 rest = character->get_position();
    // Dropped from z = 2, the character's origin rests about one unit above the floor top.
    EXPECT_NEAR(rest.z, 1.0f, 0.1f);

    // The expectations read the move vector as a velocity: (2, 0, 0) over 60 steps gives 2 units
    // along x with no change of height.
    proxy->move(Vector3(2.0f, 0.0f, 0.0f));
    steps(60);
    EXPECT_NEAR(character->get_position().x - rest.x, 2.0f, 0.1f);
    EXPECT_NEAR(character->get_position().z, rest.z, 0.05f);
    EXPECT_TRUE(proxy->onGround());

    // A zero vector stops the walk.
    proxy->move(Vector3());
    // The entity shows the blend of the last two steps: one more step to catch up.
    steps(1);
    const Vector3 stopped = character->get_position();
    steps(30);
    expectNearVector(character->get_position(), stopped, 0.02f);

    // jump with no argument; within 10 steps the character is off the ground and over half a unit
    // up, and within 120 more it is back at rest height.
    proxy->jump();
    steps(10);
    EXPECT_FALSE(proxy->onGround());
    EXPECT_GT(character->get_position().z, rest.z + 0.5f);
    steps(120);
    EXPECT_TRUE(proxy->onGround());
    EXPECT_NEAR(character->get_position().z, rest.z, 0.05f);
}

// A NaN walk or jump would reach the ghost's position and stay there for good.
TEST_F(CharacterTest, WalkAndJumpVectorsThatAreNotFiniteAreRefused)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and infinities on each axis, with either sign of infinity.
    const Vector3 refused[] = {Vector3(nan, 0.0f, 0.0f), Vector3(0.0f, inf, 0.0f), Vector3(0.0f, 0.0f, -inf)};
    SharedPtr<Object> floor = makeFloor();
    SharedPtr<Object> character = makeCharacter(Vector3(0.0f, 0.0f, 2.0f));
    KinematicCharacterProxy* proxy = characterOf(character);
    settle(character);
    // A valid walk is set first, so the checks below can show it survives the refused calls.
    proxy->move(Vector3(1.0f, 0.0f, 0.0f));
    for (const Vector3& walk : refused) {
        EXPECT_EQ(fatalText([&] { proxy->move(walk); }), "Cannot move a character by a vector that is not finite");
        EXPECT_EQ(fatalText([&] { proxy->jump(walk); }), "Cannot make a character jump by a vector that is not finite");
    }
    const Vector3 before = character->get_position();
    steps(60);
    // Still walking as told before.
    EXPECT_NEAR(character->get_position().x - before.x, 1.0f, 0.1f);
    EXPECT_NEAR(character->get_position().z, before.z, 0.05f);
    // The velocity is still exactly the last accepted walk vector.
    expectNearVector(proxy->getLinVel(), Vector3(1.0f, 0.0f, 0.0f), 1e-6f);
}

TEST_F(CharacterTest, StoppingInMidAirStillFalls)
{
    SharedPtr<Object> floor = makeFloor();
    // Starts 5 units above its rest height, walks for 10 steps and stops while still falling.
    SharedPtr<Object> character = makeCharacter(Vector3(0.0f, 0.0f, 6.0f));
    KinematicCharacterProxy* proxy = characterOf(character);
    proxy->move(Vector3(1.0f, 0.0f, 0.0f));
    steps(10);
    proxy->move(Vector3());
    const float x = character->get_position().x;
    steps(180);
    EXPECT_TRUE(proxy->onGround());
    EXPECT_NEAR(character->get_position().z, 1.0f, 0.1f);
    // Stopping cancels only the horizontal motion; the fall continues to the floor while x stays
    // put.
    EXPECT_NEAR(character->get_position().x, x, 0.02f);
}

TEST_F(CharacterTest, SlidesAlongAWallInsteadOfPassingThrough)
{
    SharedPtr<Object> floor = makeFloor();
    // A wall whose face is the plane x = 2.
    SharedPtr<Object> wall = makeBox(PT_STATIC, Vector3(2.5f, 0.0f, 2.0f), Vector3(1.0f, 20.0f, 4.0f));
    SharedPtr<Object> character = makeCharacter(Vector3(0.0f, 0.0f, 2.0f));
    KinematicCharacterProxy* proxy = characterOf(character);
    settle(character);

    // Diagonal walk: the wall blocks x while y keeps going.
    proxy->move(Vector3(2.0f, 2.0f, 0.0f));
    steps(120);
    // The bound keeps the centre about half a unit (plus 0.05) short of the face at x = 2.
    EXPECT_LT(character->get_position().x, 2.0f - 0.5f + 0.05f);
    EXPECT_GT(character->get_position().x, 1.2f);
    // Unhindered, 120 steps at 2 along y would give 4; more than 3 shows the character slid rather
    // than stuck.
    EXPECT_GT(character->get_position().y, 3.0f);
}

TEST_F(CharacterTest, RidesAMovingPlatform)
{
    SharedPtr<Object> floor = makeFloor();
    SharedPtr<Object> platform(new Object());
    // A platform 0.5 thick centred at z = 0.25 has its top at 0.5, so the character should rest at
    // about 1.5.
    platform->setPosition(0.0f, 0.0f, 0.25f);
    PlatformProxy* platformProxy = world->createPlatformProxy(PT_KINEMATIC);
    platform->set_proxy(platformProxy);
    platformProxy->addBox(4.0f, 4.0f, 0.5f);
    world->addProxy(platformProxy);
    SharedPtr<Object> character = makeCharacter(Vector3(0.0f, 0.0f, 2.5f));
    settle(character);
    const Vector3 start = character->get_position();
    EXPECT_NEAR(start.z, 1.5f, 0.1f);

    // At 1 unit a second along y for 60 steps, the platform and its rider should both move about
    // one unit with no change of height.
    platformProxy->setLinVel(Vector3(0.0f, 1.0f, 0.0f));
    steps(60);
    EXPECT_NEAR(platform->get_position().y, 1.0f, 0.05f);
    EXPECT_NEAR(character->get_position().y - start.y, 1.0f, 0.1f);
    EXPECT_NEAR(character->get_position().z, start.z, 0.1f);
}

TEST_F(CharacterTest, PlatformsAndRidersWithoutEntitiesAreSkipped)
{
    // A platform proxy in the world without an entity, and a body without one landing on a
    // platform that has one: neither is linked and nothing breaks.
    SharedPtr<PlatformProxy> bare(world->createPlatformProxy(PT_KINEMATIC));
    bare->addBox(4.0f, 4.0f, 0.5f);
    world->addProxy(bare.get());
    // This box has an entity but lands on the bare platform, so there is no entity to link it to.
    SharedPtr<Object> faller = makeBox(PT_DYNAMIC, Vector3(0.0f, 0.0f, 2.0f));

    SharedPtr<Object> platform(new Object());
    platform->setPosition(10.0f, 0.0f, 0.0f);
    PlatformProxy* platformProxy = world->createPlatformProxy(PT_KINEMATIC);
    platform->set_proxy(platformProxy);
    platformProxy->addBox(4.0f, 4.0f, 0.5f);
    world->addProxy(platformProxy);
    // A proxy with no entity, placed through its body's transform above the platform that has one.
    SharedPtr<Proxy> rider(world->createProxy(PT_DYNAMIC));
    rider->addBox(1.0f, 1.0f, 1.0f);
    world->addProxy(rider.get());
    btTransform pose = rider->getBody()->getWorldTransform();
    pose.setOrigin(btVector3(10.0f, 0.0f, 2.0f));
    rider->getBody()->setWorldTransform(pose);

    steps(90);
    // findLink may be null, so a missing link counts as zero riders.
    EXPECT_EQ(platform->findLink() ? platform->findLink()->count() : 0u, 0u);
    EXPECT_LT(faller->get_position().z, 1.0f);
}

TEST_F(CharacterTest, RotatingTheEntityTurnsTheUpVector)
{
    SharedPtr<Object> character = makeCharacter(Vector3());
    // A quarter turn about +X carries up (0, 0, 1) to (0, -1, 0).
    character->setRotation(Vector3(1.0f, 0.0f, 0.0f), 1.5707964f);
    expectNearVector(characterOf(character)->get_up(), Vector3(0.0f, -1.0f, 0.0f), 1e-5f);
}

TEST_F(CharacterTest, CharacterOutlivesItsWorld)
{
    SharedPtr<Object> floor = makeFloor();
    SharedPtr<Object> character = makeCharacter(Vector3(0.0f, 0.0f, 2.0f));
    characterOf(character)->move(Vector3(1.0f, 0.0f, 0.0f));
    steps(10);
    // The world is freed while the character's proxy is still alive.
    world.reset();
    // Holding the proxy here keeps it alive once the character is released below.
    SharedPtr<KinematicCharacterProxy> proxy(characterOf(character));
    proxy->move(Vector3());
    // move and addBox must still work on a proxy whose world is gone.
    proxy->addBox(1.0f, 1.0f, 2.0f);
    character.reset();
    // Releasing the character clears the proxy's back-pointer to it.
    EXPECT_EQ(proxy->getEntity(), nullptr);
}
