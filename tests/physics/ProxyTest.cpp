/*
 * Exercises Proxy in a world of its own. Proxies are made by that world, mostly tied to an Object,
 * given geometry and then added, and the tests read the resulting Bullet rigid body back. Type and
 * mass changes, offsets, scale and velocities are checked on the body itself, while fatalText
 * catches the fatal error of each refused call and compares its text. Several tests strip the body
 * or outlive the entity to show that later calls still run without reaching either. Loops over
 * cases share one world, so a case that makes a new box removes its proxy at the end.
 */
#include "physics/Proxy.h"

#include "physics/BulletUtils.h"
#include "physics/Geom.h"
#include "physics/World.h"
#include "resources/Mesh.h"
#include "scene/Object.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/CallbackDelegate.h"
#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace qalder;
using qalder::test::fatalText;

namespace {

using ProxyTest = PhysicsFixture;

} // namespace

TEST_F(ProxyTest, StaticProxyBecomesDynamicWithItsStoredMassOrOne)
{
    // A static proxy starts with a body of zero inverse mass and no collision shape at all.
    SharedPtr<Proxy> proxy(world->createProxy(PT_STATIC));
    btRigidBody* body = proxy->getBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getInvMass(), 0.0f);
    EXPECT_EQ(body->getCollisionShape(), nullptr);
    // Turning dynamic with no stored mass puts mass 1 (inverse mass 1) on the body while get_mass
    // still reads 0, and gives the body an empty shape in place of none.
    proxy->set_type(PT_DYNAMIC);
    EXPECT_EQ(body->getInvMass(), 1.0f);
    EXPECT_EQ(proxy->get_mass(), 0.0f);
    ASSERT_NE(body->getCollisionShape(), nullptr);
    EXPECT_EQ(body->getCollisionShape()->getShapeType(), EMPTY_SHAPE_PROXYTYPE);

    SharedPtr<Proxy> heavy(world->createProxy(PT_STATIC));
    // The stored mass does not reach the body while it stays static; it shows only once dynamic,
    // as 1 / 5 = 0.2.
    heavy->set_mass(5.0f);
    EXPECT_EQ(heavy->getBody()->getInvMass(), 0.0f);
    heavy->set_type(PT_DYNAMIC);
    EXPECT_FLOAT_EQ(heavy->getBody()->getInvMass(), 0.2f);
    // From dynamic the same body can also go kinematic.
    heavy->set_type(PT_KINEMATIC);
    EXPECT_TRUE(heavy->getBody()->isKinematicObject());
}

TEST_F(ProxyTest, StaticOnlyGeometryRefusesOtherTypes)
{
    SharedPtr<Proxy> proxy(world->createProxy(PT_DYNAMIC));
    // A plane on a non-static proxy is refused; the fatal error's text is what gets compared.
    EXPECT_EQ(fatalText([&] { proxy->addPlane(Vector3(0.0f, 1.0f, 0.0f), 0.0f); }),
              "Plane proxies can only be static.");
    // Once static with a plane, the type is locked: the refused change leaves it static.
    proxy->set_type(PT_STATIC);
    EXPECT_EQ(fatalText([&] { proxy->set_type(PT_DYNAMIC); }),
              "This proxy can only be static, are you using static only geometries?");
    EXPECT_EQ(proxy->get_type(), PT_STATIC);
    // Setting autodisable or damping directly is refused even with the proxy's own current value;
    // they are changed through the objects the getters return, as later tests do.
    EXPECT_EQ(fatalText([&] { proxy->set_autodisable(proxy->get_autodisable()); }),
              "Unsupported: cannot set autodisable of a proxy!");
    EXPECT_EQ(fatalText([&] { proxy->set_damping(proxy->get_damping()); }),
              "Unsupported: cannot set damping of a proxy!");
}

TEST_F(ProxyTest, OffsetPoseRoundTripsBetweenEntityAndBody)
{
    SharedPtr<Object> object(new Object());
    object->setPosition(1.0f, 2.0f, 3.0f);
    // A quarter turn about Z, so the offset's +X points along world +Y.
    object->setRotation(Vector3(0.0f, 0.0f, 1.0f), 1.5707964f);
    Proxy* proxy = world->createProxy(PT_DYNAMIC);
    object->set_proxy(proxy);
    proxy->addBox(1.0f, 1.0f, 1.0f);
    Transform offset;
    offset.setPosition(1.0f, 0.0f, 0.0f);
    offset.setRotation(Vector3(1.0f, 0.0f, 0.0f), 0.5f);
    // The offset is set before the proxy joins the world, and the body pose is read after it
    // joins.
    proxy->set_offset(offset);
    world->addProxy(proxy);

    // The offset sits in the entity's frame: turned a quarter about Z, +X becomes +Y.
    expectNearVector(fromBt(proxy->getBody()->getWorldTransform().getOrigin()), Vector3(1.0f, 3.0f, 3.0f));
    // The body at (1, 3, 3) minus getPositionOffset gives back the entity's (1, 2, 3), so that
    // offset reads as the world shift (0, 1, 0).
    expectNearVector(proxy->getBodyPosition() - proxy->getPositionOffset(), Vector3(1.0f, 2.0f, 3.0f));
    const Quaternion expected = object->get_quaternion();

    // A body left alone leaves the entity where it was, step after step.
    steps(5);
    expectNearVector(object->get_position(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(object->get_quaternion().dot(expected), 1.0f, 1e-5f);
    const Quaternion linked = proxy->getWorldRotation();
    // fabs because q and -q are the same rotation; the body side may come back with either sign.
    EXPECT_NEAR(std::fabs(linked.dot(expected)), 1.0f, 1e-5f);

    // The offset moves the body only: geometry added later is not offset again.
    proxy->addSphere(0.5f);
    // Adding the sphere turns the shape into a compound, with the box as child 0 and the sphere as
    // child 1.
    auto* compound = static_cast<btCompoundShape*>(proxy->getBody()->getCollisionShape());
    ASSERT_TRUE(compound->isCompound());
    expectNearVector(fromBt(compound->getChildTransform(1).getOrigin()), Vector3());
}

TEST_F(ProxyTest, ProxyOutlivingItsEntityIsInert)
{
    SharedPtr<Proxy> kept;
    {
        SharedPtr<Object> object = makeBox(PT_STATIC, Vector3());
        // fromBlock over the proxy's reference block takes a second reference, so the proxy lives
        // on when the object leaves scope.
        kept = SharedPtr<Proxy>::fromBlock(ReferenceBlock::of(proxyOf(object)));
    }
    // With the object gone, the proxy has no entity and has left the world: neither the proxy
    // count nor Bullet's collision objects still hold it.
    EXPECT_EQ(kept->getEntity(), nullptr);
    EXPECT_FALSE(kept->isInWorld());
    EXPECT_EQ(world->getProxyCount(), 0);
    EXPECT_EQ(world->getDynamicsWorld()->getNumCollisionObjects(), 0);
    // Nothing it does reaches the dead entity.
    kept->set_type(PT_DYNAMIC);
    kept->set_force(Vector3(0.0f, 1.0f, 0.0f));
    kept->setLinVel(Vector3(1.0f, 0.0f, 0.0f));
    kept->addSphere(0.5f);
    kept->set_offset(Transform());
    kept->set_gravity(Vector3(0.0f, -1.0f, 0.0f));
    world->addProxy(kept.get());
    steps(2);
    // The ray along X from -5 to 5 passes through the origin, where the sphere would sit, yet with
    // every bit of both masks set the pick still reports no hit.
    EXPECT_FALSE(world->pickClosestObject(Vector3(-5.0f, 0.0f, 0.0f), Vector3(5.0f, 0.0f, 0.0f), nullptr, 0xFFFFFFFF,
                                          0xFFFFFFFF));
}

TEST_F(ProxyTest, DestroyedProxyLeavesItsEntitysObservers)
{
    SharedPtr<Object> object(new Object());
    // Counted from what a bare Object already has, so only the proxy's share is checked.
    const uint32_t before = object->updateObserverCount();
    object->set_proxy(world->createProxy(PT_DYNAMIC));
    EXPECT_EQ(object->updateObserverCount(), before + 1);
    // Replacing the proxy drops the old one's observers as the new one's are added, so the counts
    // stay at one extra each.
    object->set_proxy(world->createProxy(PT_DYNAMIC));
    EXPECT_EQ(object->updateObserverCount(), before + 1);
    EXPECT_EQ(object->destructionObserverCount(), 1u);
    // Clearing the proxy removes both the update and the destruction observer.
    object->set_proxy(nullptr);
    EXPECT_EQ(object->updateObserverCount(), before);
    EXPECT_EQ(object->destructionObserverCount(), 0u);
    // The later move must notify no proxy that is already gone.
    object->setPosition(1.0f, 1.0f, 1.0f);
}

TEST_F(ProxyTest, ThrowingGeometryKeepsTheProxyInItsWorldAndWhole)
{
    SharedPtr<Object> object = makeBox(PT_STATIC, Vector3());
    Proxy* proxy = proxyOf(object);
    btCollisionShape* shape = proxy->getBody()->getCollisionShape();
    const float mass = proxy->get_mass();
    // One position but indices 0, 0, 7: index 7 lies past the only position.
    SharedPtr<Mesh> bad(new Mesh());
    bad->positions.add(Vector3());
    bad->indices.add(0);
    bad->indices.add(0);
    bad->indices.add(7);
    // A mesh with no positions and no indices.
    SharedPtr<Mesh> empty(new Mesh());

    struct Case
    {
        const char* name;
        std::function<void()> add;
        const char* error;
    };
    const Case cases[] = {
        {"hull index past the positions", [&] { proxy->addConvexHull(bad.get()); }, "Array index out of range!"},
        {"mesh index past the positions", [&] { proxy->addTriangleMesh(bad.get()); }, "Array index out of range!"},
        {"hull of nothing", [&] { proxy->addConvexHull(empty.get()); }, "Failed to build convex hull!"},
        {"mesh of nothing", [&] { proxy->addTriangleMesh(empty.get()); }, "Triangle mesh has no triangles!"},
        {"no mesh at all", [&] { proxy->addConvexHull(static_cast<const Mesh*>(nullptr)); },
         "Failed to build convex hull!"},
    };
    // All cases hit the same proxy, so each failure must leave it in the world with its broadphase
    // handle, its one box geom, its shape and its mass, ready for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fatalText(c.add), c.error);
        EXPECT_TRUE(proxy->isInWorld());
        EXPECT_NE(proxy->getBody()->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(proxy->getGeoms().count(), 1u);
        EXPECT_EQ(proxy->getBody()->getCollisionShape(), shape);
        EXPECT_EQ(proxy->get_mass(), mass);
    }
    // After every failure the world still holds just that one proxy.
    EXPECT_EQ(world->getProxyCount(), 1);
}

TEST_F(ProxyTest, CopyKeepsSettingsGeometryAndLastingDelegates)
{
    SharedPtr<Object> object = makeBox(PT_DYNAMIC, Vector3(), Vector3(2.0f, 1.0f, 1.0f));
    Proxy* source = proxyOf(object);
    source->set_friction(0.25f);
    source->set_bounciness(0.5f);
    // Linear 0.1 and angular 0.2, set through the object get_damping returns; the copy is checked
    // on the angular part.
    source->get_damping().setScale(0.1f, 0.2f);
    source->set_gravity(Vector3(0.0f, 1.0f, 0.0f));
    source->set_collidesWithBitmask(6);
    // Both events get a delegate, but only the collided one is expected to survive the copy.
    source->collided += test::CallbackDelegate::make("c", [](Argument*, uint32_t) { return true; });
    source->colliding += test::CallbackDelegate::make("c", [](Argument*, uint32_t) { return true; });

    // Given true, the copy constructor gives the copy a proxy of its own, bound to the copy.
    SharedPtr<Object> copy(new Object(*object, true));
    Proxy* proxy = proxyOf(copy);
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(proxy, source);
    EXPECT_EQ(proxy->getEntity(), copy.get());
    EXPECT_EQ(proxy->get_type(), PT_DYNAMIC);
    EXPECT_EQ(proxy->get_mass(), source->get_mass());
    EXPECT_FLOAT_EQ(proxy->get_friction(), 0.25f);
    EXPECT_FLOAT_EQ(proxy->get_bounciness(), 0.5f);
    EXPECT_FLOAT_EQ(proxy->get_damping().getAngScale(), 0.2f);
    expectNearVector(proxy->get_gravity(), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(proxy->get_collidesWithBitmask(), 6u);
    EXPECT_TRUE(proxy->hasCollidedDelegates());
    // The colliding delegate is not carried over.
    EXPECT_FALSE(proxy->hasCollidingDelegates());
    ASSERT_EQ(proxy->getGeoms().count(), 1u);
    // The box geom is copied with its full size (2, 1, 1).
    expectNearVector(static_cast<BoxGeom*>(proxy->getGeoms()[0].get())->getSize(), Vector3(2.0f, 1.0f, 1.0f));
    // Copying does not put the new proxy into any world.
    EXPECT_FALSE(proxy->isInWorld());
}

TEST_F(ProxyTest, AutoDisableAndDampingReachTheBody)
{
    SharedPtr<Object> object = makeBox(PT_DYNAMIC, Vector3());
    Proxy* proxy = proxyOf(object);
    // With autodisable off, a resting body stays awake; turned on, 300 steps of 1/60 s (five
    // seconds) let it sleep.
    proxy->get_autodisable().disable();
    steps(300);
    EXPECT_TRUE(proxy->enabled());
    proxy->get_autodisable().enable();
    steps(300);
    EXPECT_FALSE(proxy->enabled());

    // If autodisable is turned off while the body sleeps, enable leaves it in Bullet's
    // DISABLE_DEACTIVATION state, not merely awake.
    proxy->disable();
    proxy->get_autodisable().disable();
    proxy->enable();
    EXPECT_EQ(proxy->getBody()->getActivationState(), DISABLE_DEACTIVATION);

    proxy->get_damping().setLinScale(0.3f);
    EXPECT_FLOAT_EQ(proxy->get_damping().getLinScale(), 0.3f);
    // clearBody removes the body; damping and autodisable values then read zero, not the values
    // set before.
    proxy->clearBody();
    EXPECT_EQ(proxy->get_damping().getLinScale(), 0.0f);
    EXPECT_EQ(proxy->get_autodisable().getLinThreshold(), 0.0f);
    // Setting damping with no body must run without reaching one.
    proxy->get_damping().setScale(1.0f, 1.0f);
}

TEST_F(ProxyTest, EntityScaleRescalesTheShapeInTheWorldOnly)
{
    SharedPtr<Object> object = makeBox(PT_DYNAMIC, Vector3());
    btCollisionShape* shape = proxyOf(object)->getBody()->getCollisionShape();
    // Entity scale reaches the body's shape as its local scaling.
    object->setScale(2.0f);
    expectNearVector(fromBt(shape->getLocalScaling()), Vector3(2.0f, 2.0f, 2.0f));
    {
        test::LogCapture log;
        // A non-uniform scale logs a warning but is still applied in full.
        object->setScale(4.0f, 2.0f, 2.0f);
        EXPECT_EQ(log.text(), test::warningLine("Proxy cannot be scaled non-uniformly."));
    }
    expectNearVector(fromBt(shape->getLocalScaling()), Vector3(4.0f, 2.0f, 2.0f));

    // Out of the world, scale changes no longer reach the shape, while a position change still
    // moves the body.
    world->removeProxy(object->get_proxy());
    object->setScale(1.0f);
    object->setPosition(0.0f, 3.0f, 0.0f);
    expectNearVector(fromBt(shape->getLocalScaling()), Vector3(4.0f, 2.0f, 2.0f));
    expectNearVector(proxyOf(object)->getBodyPosition(), Vector3(0.0f, 3.0f, 0.0f));
}

TEST_F(ProxyTest, VelocitiesAreStoredWithoutABody)
{
    SharedPtr<Object> object = makeBox(PT_DYNAMIC, Vector3());
    Proxy* proxy = proxyOf(object);
    proxy->setLinVel(Vector3(1.0f, 2.0f, 3.0f));
    expectNearVector(proxy->getLinVel(), Vector3(1.0f, 2.0f, 3.0f));
    // Without a body the proxy keeps velocities itself: the linear one set before survives, and
    // the angular one can still be set and read.
    proxy->clearBody();
    proxy->setAngVel(Vector3(0.0f, 0.0f, 4.0f));
    expectNearVector(proxy->getLinVel(), Vector3(1.0f, 2.0f, 3.0f));
    expectNearVector(proxy->getAngVel(), Vector3(0.0f, 0.0f, 4.0f));
    // A force set without a body is not kept; it reads as zero.
    proxy->set_force(Vector3(1.0f, 0.0f, 0.0f));
    expectNearVector(proxy->get_force(), Vector3());
}

TEST_F(ProxyTest, ImpulsesWakeASleepingBody)
{
    struct Case
    {
        const char* name;
        // Acts on the sleeping body; moves then checks that case's motion after five steps.
        std::function<void(Proxy&)> push;
        std::function<bool(Proxy&)> moves;
    };
    const Case cases[] = {
        {"impulse", [](Proxy& p) { p.applyImpulse(Vector3(2.0f, 0.0f, 0.0f)); },
         [](Proxy& p) { return p.getBodyPosition().x > 0.01f; }},
        {"impulse off the centre", [](Proxy& p) { p.applyImpulse(Vector3(2.0f, 0.0f, 0.0f), Vector3(0, 0, 0.5f)); },
         [](Proxy& p) { return p.getBodyPosition().x > 0.01f; }},
        {"torque impulse", [](Proxy& p) { p.applyTorqueImpulse(Vector3(0.0f, 0.0f, 1.0f)); },
         [](Proxy& p) { return std::fabs(p.getAngVel().z) > 0.01f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh box per case, starting awake at the origin.
        SharedPtr<Object> object = makeBox(PT_DYNAMIC, Vector3());
        Proxy* proxy = proxyOf(object);
        proxy->get_autodisable().enable();
        // 300 steps with autodisable on put it to sleep before the push.
        steps(300);
        ASSERT_FALSE(proxy->enabled()) << "the resting body sleeps";
        c.push(*proxy);
        steps(5);
        EXPECT_TRUE(proxy->enabled());
        EXPECT_TRUE(c.moves(*proxy));
        // Each case removes its proxy, so the next case's box is the only body in the world.
        world->removeProxy(proxy);
    }
}
