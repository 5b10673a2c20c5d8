/*
 * Tests joints built by the World factories between a static anchor and a dynamic weight. It
 * checks that limits, motors and breaking thresholds act as expected over stepped simulation, and
 * how joints behave when an entity, a world or the constraint goes away. It also checks which
 * bodies a factory refuses, and how per-index limits, motors and spring settings map onto the
 * Bullet constraints' own axes. Most tests step the fixture's world with steps, then read results
 * from entity positions, the joint's getters or the Bullet constraint underneath. Tests that need
 * a fresh pair per case clear each pair's bodies afterwards so it no longer acts on the next case.
 */
#include "physics/Joint.h"

#include "physics/BallJoint.h"
#include "physics/ConeTwistJoint.h"
#include "physics/GearJoint.h"
#include "physics/GenericJoint.h"
#include "physics/HingeJoint.h"
#include "physics/SliderJoint.h"
#include "physics/SpringHingeJoint.h"
#include "physics/SpringJoint.h"
#include "physics/UniversalJoint.h"
#include "physics/World.h"
#include "scene/Object.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/FatalError.h"

#include <BulletDynamics/ConstraintSolver/btHinge2Constraint.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace qalder;
using qalder::test::fatalText;

namespace {

/// A static anchor at the origin and a dynamic box at (2, 0, 0), under gravity along -Z.
struct JointTest : PhysicsFixture
{
    JointTest()
    {
        // Gravity along -Z makes the weight, two units along X from the anchor, fall or swing
        // unless a joint holds it.
        world->set_gravity(Vector3(0.0f, 0.0f, -9.8f));
        anchor = makeBox(PT_STATIC, Vector3());
        weight = makeBox(PT_DYNAMIC, Vector3(2.0f, 0.0f, 0.0f));
        // Autodisable is turned off for the weight so it is not put to rest partway through the
        // step runs.
        proxyOf(weight)->get_autodisable().disable();
    }

    // Counts constraints in Bullet's dynamics world itself, so it shows what Bullet still
    // simulates rather than which Joint objects exist.
    int constraintCount() const { return world->getDynamicsWorld()->getNumConstraints(); }

    SharedPtr<Object> anchor;
    SharedPtr<Object> weight;
};

} // namespace

TEST_F(JointTest, LimitsHoldUnderGravity)
{
    struct Case
    {
        const char* name;
        std::function<void(World&, Object&, Object&)> make;
        /// True when the joint held the weight where it should.
        std::function<bool(const Object& weight)> held;
    };
    const Case cases[] = {
        {"hinge swings to its limit",
         [](World& w, Object& a, Object& b) {
             // The hinge runs along Y through the origin, so the weight at x = 2 can only swing in
             // the XZ plane.
             HingeJoint* j = w.createHingeJoint(a, b, Vector3(), Vector3(0.0f, 1.0f, 0.0f));
             j->setLowerAngLimit(-0.5f);
             j->setUpperAngLimit(0.5f);
         },
         // Swinging down about Y by 0.5 rad at most: the weight stays above 2 sin(0.5) below.
         [](const Object& b) { return b.get_position().z > -2.0f * std::sin(0.5f) - 0.1f; }},
        {"ball keeps its distance",
         [](World& w, Object& a, Object& b) { w.createBallJoint(a, b, Vector3(1.0f, 0.0f, 0.0f)); },
         [](const Object& b) {
             // The pivot (1, 0, 0) starts one unit from the weight's centre; the ball must keep
             // that distance within 0.05 while the weight hangs below z = -0.5.
             return std::fabs((b.get_position() - Vector3(1.0f, 0.0f, 0.0f)).length() - 1.0f) < 0.05f &&
                    b.get_position().z < -0.5f;
         }},
        {"slider stops at its end",
         [](World& w, Object& a, Object& b) {
             // The slider axis is Z, and with limits of ±1 the weight must end one unit from its
             // start height.
             SliderJoint* j = w.createSliderJoint(a, b, Vector3(0.0f, 0.0f, 1.0f));
             j->setLowerLinLimit(-1.0f);
             j->setUpperLinLimit(1.0f);
         },
         [](const Object& b) { return std::fabs(std::fabs(b.get_position().z) - 1.0f) < 0.1f; }},
        {"generic holds its linear limit",
         [](World& w, Object& a, Object& b) {
             GenericJoint* j = w.createGenericJoint(a, b);
             // Bullet leaves the rotations free: lock them, let Z slide by 0.5.
             for (uint32_t i = 0; i < 3; ++i) {
                 j->setLowerAngLimit(0.0f, i);
                 j->setUpperAngLimit(0.0f, i);
             }
             // Index 2 is the Z translation: the weight falls to the lower limit -0.5 while x
             // stays at 2.
             j->setLowerLinLimit(-0.5f, 2);
             j->setUpperLinLimit(0.5f, 2);
         },
         [](const Object& b) {
             return std::fabs(b.get_position().z + 0.5f) < 0.1f && std::fabs(b.get_position().x - 2.0f) < 0.05f;
         }},
        {"cone twist without spans swings freely and stays finite",
         [](World& w, Object& a, Object& b) {
             // No spans are given, so they keep their unclamped defaults and the weight swings
             // down; the check only asks that its position stays finite.
             w.createConeTwistJoint(a, b, Vector3(1.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f),
                                    Vector3(1.0f, 0.0f, 0.0f));
         },
         [](const Object& b) { return std::isfinite(b.get_position().z) && b.get_position().z < -0.5f; }},
    };
    // Each case on a pair of its own, the fixture's pair out of the way.
    proxyOf(anchor)->clearBody();
    proxyOf(weight)->clearBody();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Object> a = makeBox(PT_STATIC, Vector3());
        SharedPtr<Object> b = makeBox(PT_DYNAMIC, Vector3(2.0f, 0.0f, 0.0f));
        proxyOf(b)->get_autodisable().disable();
        // Each case builds its joint on its own fresh pair, then 180 steps let the weight settle
        // against the joint.
        c.make(*world, *a, *b);
        steps(180);
        EXPECT_TRUE(c.held(*b)) << b->get_position().x << " " << b->get_position().z;
        // Clearing both bodies takes the pair out of the simulation before the next case's pair is
        // made at the same spot.
        proxyOf(b)->clearBody();
        proxyOf(a)->clearBody();
    }
}

TEST_F(JointTest, MotorsReachTheirTargetSpeed)
{
    // Gravity is off so the only motion comes from the motor.
    world->set_gravity(Vector3());
    struct Case
    {
        const char* name;
        std::function<void(World&, Object&, Object&)> make;
        /// The speed the motor is to reach along or about its axis.
        std::function<float(const btRigidBody&)> speed;
    };
    const Case cases[] = {
        {"hinge",
         [](World& w, Object& a, Object& b) {
             // The hinge axis is Z through the weight's centre, so the motor spins the weight in
             // place about Z.
             HingeAngularMotor& m = w.createHingeJoint(a, b, b.get_position(), Vector3(0.0f, 0.0f, 1.0f))
                                        ->get_angularmotor();
             m.enable();
             m.setTargetSpeed(2.0f);
             m.setMaxForce(10.0f);
         },
         [](const btRigidBody& body) { return body.getAngularVelocity().z(); }},
        {"slider linear",
         [](World& w, Object& a, Object& b) {
             SliderJoint* j = w.createSliderJoint(a, b, Vector3(1.0f, 0.0f, 0.0f));
             // Wide limits so that no limit stops the motion before the speed is read.
             j->setLowerLinLimit(-100.0f);
             j->setUpperLinLimit(100.0f);
             j->get_linearmotor().enable();
             j->get_linearmotor().setTargetSpeed(2.0f);
             j->get_linearmotor().setMaxForce(10.0f);
             EXPECT_EQ(j->get_linearmotor().getMaxForce(), 10.0f);
         },
         [](const btRigidBody& body) { return std::fabs(body.getLinearVelocity().x()); }},
        {"generic angular",
         [](World& w, Object& a, Object& b) {
             GenericJoint* j = w.createGenericJoint(a, b);
             // Lower above upper frees rotation about X, so the motor on index 0 can turn the
             // weight.
             j->setLowerAngLimit(1.0f, 0);
             j->setUpperAngLimit(-1.0f, 0);
             j->get_angularmotor().enable(0);
             j->get_angularmotor().setTargetSpeed(2.0f, 0);
             j->get_angularmotor().setMaxForce(10.0f, 0);
             EXPECT_EQ(j->get_angularmotor().getMaxForce(0), 10.0f);
         },
         [](const btRigidBody& body) { return std::fabs(body.getAngularVelocity().x()); }},
        {"generic linear",
         [](World& w, Object& a, Object& b) {
             GenericJoint* j = w.createGenericJoint(a, b);
             // Wide limits on X translation leave the motor's motion unstopped.
             j->setLowerLinLimit(-100.0f, 0);
             j->setUpperLinLimit(100.0f, 0);
             j->get_linearmotor().enable(0);
             j->get_linearmotor().setTargetSpeed(2.0f, 0);
             j->get_linearmotor().setMaxForce(10.0f, 0);
         },
         [](const btRigidBody& body) { return std::fabs(body.getLinearVelocity().x()); }},
        {"spring hinge steering",
         [](World& w, Object& a, Object& b) {
             SpringHingeJoint* j = w.createSpringHingeJoint(a, b, b.get_position(), Vector3(0.0f, 0.0f, 1.0f),
                                                            Vector3(1.0f, 0.0f, 0.0f));
             // Index 1 sets the constraint's Z rotation, which angular motor index 0 drives; the
             // final lower 1 above upper -1 frees that axis.
             j->setLowerAngLimit(-100.0f, 1);
             j->setUpperAngLimit(100.0f, 1);
             j->setLowerAngLimit(1.0f, 1);
             j->setUpperAngLimit(-1.0f, 1);
             j->get_angularmotor().enable(0);
             j->get_angularmotor().setTargetSpeed(2.0f, 0);
             j->get_angularmotor().setMaxForce(10.0f, 0);
         },
         [](const btRigidBody& body) { return std::fabs(body.getAngularVelocity().z()); }},
        {"universal",
         [](World& w, Object& a, Object& b) {
             // Motor index 0 drives the constraint's third rotation motor, on the Z axis given
             // first, so the weight spins about Z.
             UniversalJoint* j = w.createUniversalJoint(a, b, b.get_position(), Vector3(0.0f, 0.0f, 1.0f),
                                                        Vector3(0.0f, 1.0f, 0.0f));
             j->get_angularmotor().enable(0);
             j->get_angularmotor().setTargetSpeed(2.0f, 0);
             j->get_angularmotor().setMaxForce(10.0f, 0);
         },
         [](const btRigidBody& body) { return std::fabs(body.getAngularVelocity().z()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pair sits at y = 10, clear of the fixture's anchor and weight at y = 0.
        SharedPtr<Object> a = makeBox(PT_STATIC, Vector3(0.0f, 10.0f, 0.0f));
        SharedPtr<Object> b = makeBox(PT_DYNAMIC, Vector3(2.0f, 10.0f, 0.0f));
        proxyOf(b)->get_autodisable().disable();
        c.make(*world, *a, *b);
        steps(60);
        // Sixty steps with a force cap of 10 must bring the measured speed within 0.1 of the
        // target 2.
        EXPECT_NEAR(c.speed(*proxyOf(b)->getBody()), 2.0f, 0.1f);
        proxyOf(b)->clearBody();
        proxyOf(a)->clearBody();
    }
}

TEST_F(JointTest, JointBreaksPastItsThreshold)
{
    BallJoint* joint = world->createBallJoint(*anchor, *weight, Vector3(1.0f, 0.0f, 0.0f));
    // A high threshold leaves the joint enabled through 30 steps of the weight pulling on it.
    joint->setBreakingThreshold(1000.0f);
    steps(30);
    EXPECT_TRUE(joint->enabled());
    // Lowered below the pull of the hanging weight, the threshold breaks the joint during the next
    // steps, disabling it.
    joint->setBreakingThreshold(0.01f);
    EXPECT_FLOAT_EQ(joint->getBreakingThreshold(), 0.01f);
    steps(30);
    EXPECT_FALSE(joint->enabled());
    // Broken, the weight falls freely.
    EXPECT_LT(weight->get_position().z, -1.0f);
}

TEST_F(JointTest, RemovingEitherEntityRemovesTheConstraint)
{
    // The SharedPtr keeps the joint object alive after both entities go, so its state can be
    // checked afterwards.
    SharedPtr<HingeJoint> held(world->createHingeJoint(*anchor, *weight, Vector3(), Vector3(0.0f, 1.0f, 0.0f)));
    EXPECT_EQ(constraintCount(), 1);
    // The world lists moved entities until its next step: step for them to go.
    anchor.reset();
    steps(1);
    // Rebuilt on the remaining body, anchored to the world.
    EXPECT_EQ(constraintCount(), 1);
    // Entity A's place is now empty, while Bullet still counts one constraint.
    EXPECT_EQ(held->getEntityA(), nullptr);
    steps(30);
    weight.reset();
    steps(1);
    // With both entities gone the constraint is dropped from Bullet and the joint keeps no
    // constraint pointer.
    EXPECT_EQ(constraintCount(), 0);
    EXPECT_EQ(held->getConstraint(), nullptr);
    // Further steps must run with the constraint-less joint still held.
    steps(5);

    // Operations on a joint without a constraint change nothing.
    held->setBreakingThreshold(3.0f);
    held->enable();
    held->setLowerAngLimit(0.2f);
    held->get_angularmotor().enable();
    held->get_angularmotor().setTargetSpeed(3.0f);
    // Every getter falls back to zero or false when there is no constraint, so the setters just
    // above left no trace.
    EXPECT_FALSE(held->enabled());
    EXPECT_EQ(held->getBreakingThreshold(), 0.0f);
    EXPECT_EQ(held->getLowerAngLimit(), 0.0f);
    EXPECT_FALSE(held->get_angularmotor().enabled());
    EXPECT_EQ(held->getAngle(), 0.0f);

    // Without a script's handle the joint goes with its second entity.
    SharedPtr<Object> a = makeBox(PT_STATIC, Vector3(0.0f, 5.0f, 0.0f));
    SharedPtr<Object> b = makeBox(PT_DYNAMIC, Vector3(2.0f, 5.0f, 0.0f));
    // Only a WeakPtr is kept, so the gear joint's lifetime is left to the world and its entities.
    WeakPtr<Joint> watched = SharedPtr<Joint>(
        world->createGearJoint(*a, *b, Vector3(1.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(constraintCount(), 1);
    b.reset();
    steps(1);
    EXPECT_EQ(constraintCount(), 0);
    // Losing entity B removes the constraint from Bullet, yet the joint object lives on until
    // entity A goes as well.
    EXPECT_FALSE(watched.expired());
    a.reset();
    steps(1);
    EXPECT_TRUE(watched.expired());
}

TEST_F(JointTest, JointOutlivesItsWorld)
{
    SharedPtr<SliderJoint> held(world->createSliderJoint(*anchor, *weight, Vector3(1.0f, 0.0f, 0.0f)));
    steps(5);
    // Destroying the world drops the joint's constraint, while the joint object lives on through
    // the SharedPtr.
    world.reset();
    EXPECT_EQ(held->getConstraint(), nullptr);
    held->setLowerLinLimit(1.0f);
    held->get_linearmotor().setMaxForce(1.0f);
    // The setters on the joint without a world are ignored, and the getter reads zero.
    EXPECT_EQ(held->getLowerLinLimit(), 0.0f);
    // The entities go last, after both world and constraint are gone.
    anchor.reset();
    weight.reset();
}

TEST_F(JointTest, ConnectingAnEntityToItselfIsFatal)
{
    // Joining an entity to itself is fatal, and the fatal path leaves no constraint behind.
    EXPECT_EQ(fatalText([&] { world->createBallJoint(*weight, *weight, Vector3()); }),
              "Joint connected twice to one body. Joint will have no effect");
    EXPECT_EQ(constraintCount(), 0);
    // The count stays at one, so the refused joint added no destruction observer to the weight.
    EXPECT_EQ(weight->destructionObserverCount(), 1u);
}

// Bullet's island building follows a constraint into the other world's bodies: every
// factory refuses a body of another world, on either side, before anything is made.
TEST_F(JointTest, BodiesOfTwoWorldsAreRefusedByEveryKind)
{
    using Make = std::function<void(World&, Entity&, Entity&)>;
    const Vector3 p(1.0f, 0.0f, 0.0f);
    const Vector3 z(0.0f, 0.0f, 1.0f);
    // Every factory overload, with the same pivot p and axis z, is run through all three
    // mismatches below.
    const std::pair<const char*, Make> kinds[] = {
        {"ball", [&](World& w, Entity& a, Entity& b) { w.createBallJoint(a, b, p); }},
        {"ball, two pivots", [&](World& w, Entity& a, Entity& b) { w.createBallJoint(a, b, p, p); }},
        {"hinge", [&](World& w, Entity& a, Entity& b) { w.createHingeJoint(a, b, p, z); }},
        {"hinge, two pivots", [&](World& w, Entity& a, Entity& b) { w.createHingeJoint(a, b, p, p, z, z); }},
        {"cone twist", [&](World& w, Entity& a, Entity& b) { w.createConeTwistJoint(a, b, p, z, z); }},
        {"gear", [&](World& w, Entity& a, Entity& b) { w.createGearJoint(a, b, z, z); }},
        {"slider", [&](World& w, Entity& a, Entity& b) { w.createSliderJoint(a, b, z); }},
        {"slider at a pivot", [&](World& w, Entity& a, Entity& b) { w.createSliderJoint(a, b, p, z); }},
        {"generic", [&](World& w, Entity& a, Entity& b) { w.createGenericJoint(a, b); }},
        {"generic with axes", [&](World& w, Entity& a, Entity& b) { w.createGenericJoint(a, b, z, p); }},
        {"spring", [&](World& w, Entity& a, Entity& b) { w.createSpringJoint(a, b); }},
        {"spring hinge", [&](World& w, Entity& a, Entity& b) { w.createSpringHingeJoint(a, b, p, z, p); }},
        {"universal", [&](World& w, Entity& a, Entity& b) { w.createUniversalJoint(a, b, p, z, p); }},
    };
    // A second world with one dynamic box entity of its own, which the fixture's world does not
    // know.
    SharedPtr<World> other(new World(nullptr));
    SharedPtr<Object> stranger(new Object());
    Proxy* proxy = other->createProxy(PT_DYNAMIC);
    stranger->set_proxy(proxy);
    proxy->addBox(1.0f, 1.0f, 1.0f);
    other->addProxy(proxy);
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        // The stranger on either side is refused, and so are two bodies of the fixture's world
        // passed to the other world's factory.
        EXPECT_EQ(fatalText([&] { make(*world, *weight, *stranger); }), "Cannot join bodies of two different worlds");
        EXPECT_EQ(fatalText([&] { make(*world, *stranger, *weight); }), "Cannot join bodies of two different worlds");
        EXPECT_EQ(fatalText([&] { make(*other, *weight, *anchor); }), "Cannot join bodies of two different worlds");
    }
    // Neither world gained a constraint, neither entity an observer, and neither proxy a joint.
    EXPECT_EQ(constraintCount(), 0);
    EXPECT_EQ(other->getDynamicsWorld()->getNumConstraints(), 0);
    EXPECT_EQ(weight->destructionObserverCount(), 1u);
    EXPECT_EQ(stranger->destructionObserverCount(), 1u);
    EXPECT_TRUE(proxyOf(weight)->getJoints().isEmpty());
    EXPECT_TRUE(proxy->getJoints().isEmpty());
    // Both worlds still step after the refusals.
    steps(5);
    other->update(other->getStep(), *stepped);
    stranger->set_proxy(nullptr);
}

TEST_F(JointTest, BallPivotsComeFromOneWorldPivot)
{
    // One world pivot at (1, 0, 0) gives each body a local pivot: (1, 0, 0) from the anchor at the
    // origin and (-1, 0, 0) from the weight at (2, 0, 0).
    BallJoint* joint = world->createBallJoint(*anchor, *weight, Vector3(1.0f, 0.0f, 0.0f));
    expectNearVector(joint->getPivot1(), Vector3(1.0f, 0.0f, 0.0f));
    expectNearVector(joint->getPivot2(), Vector3(-1.0f, 0.0f, 0.0f));
    // The offsets match each entity's position minus its local pivot along X: 0 - 1 = -1 for the
    // anchor and 2 - (-1) = 3 for the weight.
    expectNearVector(joint->getOffsetA(), Vector3(-1.0f, 0.0f, 0.0f));
    expectNearVector(joint->getOffsetB(), Vector3(3.0f, 0.0f, 0.0f));
}

TEST_F(JointTest, DegreeOfFreedomIndicesAboveTwoChangeNothing)
{
    GenericJoint* generic = world->createGenericJoint(*anchor, *weight);
    // Setting one bound leaves the other at its zero default.
    generic->setLowerLinLimit(-0.25f, 0);
    EXPECT_FLOAT_EQ(generic->getLowerLinLimit(0), -0.25f);
    EXPECT_FLOAT_EQ(generic->getUpperLinLimit(0), 0.0f);
    // An angular bound of 4 rad is stored wrapped by 2π, as 4 - 2π ≈ -2.28, both by the joint's
    // getter and in the Bullet constraint.
    generic->setLowerAngLimit(4.0f, 1);
    EXPECT_NEAR(generic->getLowerAngLimit(1), 4.0f - 6.2831855f, 1e-5f);
    btVector3 lower;
    generic->getGeneric()->getAngularLowerLimit(lower);
    EXPECT_NEAR(lower.y(), 4.0f - 6.2831855f, 1e-5f);

    // Index 3 is past the three axes: each setter ignores it, each getter returns zero, and no
    // axis 0 to 2 picks up its motor state or the force 7.
    generic->setLowerLinLimit(5.0f, 3);
    generic->setUpperAngLimit(1.0f, 3);
    generic->get_angularmotor().enable(3);
    generic->get_linearmotor().setMaxForce(7.0f, 3);
    generic->setSoftnessAng(0.1f, 3);
    EXPECT_EQ(generic->getLowerLinLimit(3), 0.0f);
    EXPECT_EQ(generic->getUpperAngLimit(3), 0.0f);
    EXPECT_FALSE(generic->get_angularmotor().enabled(3));
    EXPECT_EQ(generic->get_linearmotor().getMaxForce(3), 0.0f);
    EXPECT_EQ(generic->getSoftnessAng(3), 0.0f);
    expectNearVector(generic->getAxis(3), Vector3());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(generic->get_angularmotor().enabled(i));
        EXPECT_NE(generic->getGeneric()->getTranslationalLimitMotor()->m_maxMotorForce[i], 7.0f);
    }

    SharedPtr<Object> c = makeBox(PT_DYNAMIC, Vector3(0.0f, 4.0f, 0.0f));
    SpringJoint* spring = world->createSpringJoint(*anchor, *c);
    // Angular index i lands in settings entry 3 + i: disabling angular 1 clears entry 4, and
    // angular stiffness at index 2 lands in entry 5.
    spring->disableAng(1);
    spring->setStiffnessLin(5.0f, 3);
    EXPECT_FALSE(spring->enabledAng(1));
    EXPECT_FALSE(spring->getSettings()[4].enabled);
    EXPECT_TRUE(spring->enabledLin(1));
    // Linear index 3 is out of range and reads back as disabled with zero stiffness.
    EXPECT_FALSE(spring->enabledLin(3));
    EXPECT_EQ(spring->getStiffnessLin(3), 0.0f);
    spring->setStiffnessAng(3.0f, 2);
    EXPECT_EQ(spring->getSettings()[5].stiffness, 3.0f);
    // A rebuilt spring starts over.
    spring->rebuild();
    EXPECT_TRUE(spring->enabledAng(1));
    EXPECT_EQ(spring->getStiffnessAng(2), 0.0f);

    SharedPtr<Object> d = makeBox(PT_DYNAMIC, Vector3(0.0f, -4.0f, 0.0f));
    UniversalJoint* universal = world->createUniversalJoint(*anchor, *d, Vector3(0.0f, -4.0f, 0.0f),
                                                            Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(universal->getUniversal()->getRotationalLimitMotor(1)->m_hiLimit, 1.5607964f);
    EXPECT_FLOAT_EQ(universal->getUniversal()->getRotationalLimitMotor(2)->m_loLimit, -3.1315928f);
    universal->setLowerAngLimit(0.5f, 2);
    // The universal joint ignores angle index 2, which reads zero, while index 0 reads -1.5607964,
    // the negation of constraint motor 1's upper limit.
    EXPECT_EQ(universal->getLowerAngLimit(2), 0.0f);
    EXPECT_FLOAT_EQ(universal->getLowerAngLimit(0), -1.5607964f);
}

// The indexed motors differ only in which of the constraint's motors an index drives.
TEST_F(JointTest, MotorIndicesDriveTheirConstraintMotors)
{
    // All three joints share the fixture's pair; the test reads only each joint's own Bullet
    // constraint.
    GenericJoint* generic = world->createGenericJoint(*anchor, *weight);
    UniversalJoint* universal = world->createUniversalJoint(*anchor, *weight, weight->get_position(),
                                                            Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f));
    SpringHingeJoint* hinge = world->createSpringHingeJoint(*anchor, *weight, weight->get_position(),
                                                            Vector3(0.0f, 0.0f, 1.0f), Vector3(1.0f, 0.0f, 0.0f));
    struct Case
    {
        const char* name;
        /// Turns the motor of an index on or off.
        std::function<void(uint32_t, bool)> set;
        /// Whether the constraint's motor b runs.
        std::function<bool(int)> running;
        /// Index, and the constraint's motor it drives.
        std::vector<std::pair<uint32_t, int>> indices;
    };
    // For universal and spring hinge joints, index 0 drives constraint motor 2 and index 1 motor
    // 1, and index 5 also drives motor 1.
    const Case cases[] = {
        {"generic angular",
         [&](uint32_t i, bool on) {
             on ? generic->get_angularmotor().enable(i) : generic->get_angularmotor().disable(i);
         },
         [&](int b) { return generic->getGeneric()->getRotationalLimitMotor(b)->m_enableMotor; },
         {{0, 0}, {1, 1}, {2, 2}}},
        {"generic linear",
         [&](uint32_t i, bool on) {
             on ? generic->get_linearmotor().enable(i) : generic->get_linearmotor().disable(i);
         },
         [&](int b) { return generic->getGeneric()->getTranslationalLimitMotor()->m_enableMotor[b]; },
         {{0, 0}, {1, 1}, {2, 2}}},
        {"universal",
         [&](uint32_t i, bool on) {
             on ? universal->get_angularmotor().enable(i) : universal->get_angularmotor().disable(i);
         },
         [&](int b) { return universal->getUniversal()->getRotationalLimitMotor(b)->m_enableMotor; },
         {{0, 2}, {1, 1}, {5, 1}}},
        {"spring hinge",
         [&](uint32_t i, bool on) { on ? hinge->get_angularmotor().enable(i) : hinge->get_angularmotor().disable(i); },
         [&](int b) { return hinge->getHinge2()->getRotationalLimitMotor(b)->m_enableMotor; },
         {{0, 2}, {1, 1}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switching one index on must run its constraint motor and no other of the three, and
        // switching it off must stop that motor again, so each index starts from all motors off.
        for (auto [index, motor] : c.indices) {
            SCOPED_TRACE(index);
            c.set(index, true);
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(c.running(b), b == motor) << "constraint motor " << b;
            c.set(index, false);
            EXPECT_FALSE(c.running(motor));
        }
    }
}

TEST_F(JointTest, SpringHingeLimitsAndAnglesUseTheRightAxes)
{
    // Gravity is off so the angles read below come from setRotation alone.
    world->set_gravity(Vector3());
    SpringHingeJoint* joint = world->createSpringHingeJoint(*anchor, *weight, weight->get_position(),
                                                            Vector3(0.0f, 0.0f, 1.0f), Vector3(1.0f, 0.0f, 0.0f));
    btHinge2Constraint* hinge = joint->getHinge2();
    ASSERT_NE(hinge, nullptr);
    // Default: X free (lower above upper), Z within +-pi/4.
    EXPECT_FLOAT_EQ(hinge->getRotationalLimitMotor(0)->m_loLimit, 1.0f);
    EXPECT_FLOAT_EQ(hinge->getRotationalLimitMotor(2)->m_hiLimit, 0.7853982f);
    // Joint index 1 sets constraint motor 2's limits; the upper limit 7 is wrapped by 2π inside
    // Bullet, while the joint's getter keeps 7.
    joint->setLowerAngLimit(-0.2f, 1);
    joint->setUpperAngLimit(7.0f, 1);
    EXPECT_FLOAT_EQ(hinge->getRotationalLimitMotor(2)->m_loLimit, -0.2f);
    EXPECT_NEAR(hinge->getRotationalLimitMotor(2)->m_hiLimit, 7.0f - 6.2831855f, 1e-5f);
    // Motor 0's free setting is untouched, and index 2 is out of range, reading zero.
    EXPECT_FLOAT_EQ(hinge->getRotationalLimitMotor(0)->m_loLimit, 1.0f);
    EXPECT_FLOAT_EQ(joint->getUpperAngLimit(1), 7.0f);
    EXPECT_EQ(joint->getUpperAngLimit(2), 0.0f);

    // A 0.3 rad turn about Z, the first axis, shows in angle 1 only; its sign is not checked.
    weight->setRotation(Vector3(0.0f, 0.0f, 1.0f), 0.3f);
    EXPECT_NEAR(std::fabs(joint->getAngle1()), 0.3f, 1e-4f);
    EXPECT_NEAR(joint->getAngle2(), 0.0f, 1e-4f);
    // The new rotation replaces the old one: 0.4 rad about X, the second axis, shows in angle 2
    // only.
    weight->setRotation(Vector3(1.0f, 0.0f, 0.0f), 0.4f);
    EXPECT_NEAR(joint->getAngle1(), 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(joint->getAngle2()), 0.4f, 1e-4f);
}

TEST_F(JointTest, ConeTwistSpansStayUnclampedAndSurviveARebuild)
{
    ConeTwistJoint* joint = world->createConeTwistJoint(*anchor, *weight, Vector3(1.0f, 0.0f, 0.0f),
                                                        Vector3(1.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f));
    // With no spans given, swing span 1 and the twist span read FLT_MAX rather than a clamped
    // value.
    EXPECT_EQ(joint->getSwingSpan1(), FLT_MAX);
    EXPECT_EQ(joint->getTwistSpan(), FLT_MAX);
    joint->setSwingSpan2(0.5f);
    joint->setDamping(0.2f);
    joint->get_angularmotor().setMaxForce(4.0f);
    // The rebuild keeps swing span 2, the untouched swing span 1, the damping and the motor's max
    // force.
    joint->rebuild();
    EXPECT_FLOAT_EQ(joint->getSwingSpan2(), 0.5f);
    EXPECT_EQ(joint->getSwingSpan1(), FLT_MAX);
    EXPECT_FLOAT_EQ(joint->getDamping(), 0.2f);
    EXPECT_EQ(joint->get_angularmotor().getMaxForce(), 4.0f);
}

TEST_F(JointTest, HingeKeepsItsFactorsButNotItsLimitsAcrossARebuild)
{
    HingeJoint* joint = world->createHingeJoint(*anchor, *weight, Vector3(), Vector3(0.0f, 1.0f, 0.0f));
    joint->setSoftness(0.5f);
    joint->setLowerAngLimit(-0.3f);
    EXPECT_FLOAT_EQ(joint->getLowerAngLimit(), -0.3f);
    joint->rebuild();
    // The limit set before the rebuild is gone afterwards, while the softness survives.
    EXPECT_NE(joint->getLowerAngLimit(), -0.3f);
    EXPECT_FLOAT_EQ(joint->getSoftness(), 0.5f);

    // A new scale of entity A moves pivot 1 by the offset it had.
    anchor->setScale(2.0f);
    expectNearVector(joint->getPivot1(), Vector3());
    // With a zero offset, the scale of 2 alone left pivot 1 in place; moved to x = 1 and rescaled,
    // the anchor takes pivot 1 with it to (1, 0, 0).
    anchor->setPosition(1.0f, 0.0f, 0.0f);
    anchor->setScale(1.0f);
    expectNearVector(joint->getPivot1(), Vector3(1.0f, 0.0f, 0.0f));
}
