/*
 * Checks how an entity controller moves its owner toward a blender's target. A dynamic body gets a
 * force and torque capped by maxforce. An owner with no body, a kinematic body or a character gets
 * the velocity that closes the gap in one step. An animator's own controller brings a character
 * and a dynamic body to an animation's held position. aim() loads one target into the blender,
 * finishes it, then attaches and enables the controller, in that order, before each update.
 */
#include "animation/EntityController.h"

#include "animation/Animator.h"
#include "animation/Blender.h"
#include "animation/ObjectAnimation.h"
#include "physics/KinematicCharacterProxy.h"
#include "tests/physics/PhysicsTestUtil.h"

#include <gtest/gtest.h>

namespace qalder::test {

namespace {

class EntityControllerTest : public PhysicsFixture
{
protected:
    // Gravity is off so that the forces, velocities and positions checked come only from the
    // controller.
    void SetUp() override { world->set_gravity(Vector3()); }

    /// A controller on the entity that follows a blender aiming at target.
    void aim(Entity* entity, const Vector3& target, const Quaternion& rotation = Quaternion(), uint8_t parts = 2)
    {
        // Only the parts of this aim: those of an earlier one would be pushed too.
        blender.parts = 0;
        // parts picks what the controller follows: the default for the position aims here, and 1
        // for the rotation aim, which yields a torque.
        blender.accumulate(target, rotation, Vector3(1.0f, 1.0f, 1.0f), 1.0f, parts);
        blender.finish();
        controller.attach(entity, &blender);
        controller.enable();
    }

    Blender blender;
    EntityController controller;
};

} // namespace

TEST_F(EntityControllerTest, DynamicBodyGetsALimitedForceAndTorque)
{
    const float dt = 1.0f / 60.0f;
    // The box starts at the origin and at rest, so current and v are both zero in the formula
    // below.
    SharedPtr<Object> box = makeBox(PT_DYNAMIC, Vector3());
    Proxy* body = proxyOf(box);
    body->set_mass(2.0f);

    // With all gains 0: mass x (target - current - v dt) / dt^2, here 2 x 0.01 x 3600 = 72.
    aim(box.get(), Vector3(0.01f, 0.0f, 0.0f));
    controller.maxforce = 1000.0f;
    controller.update(dt);
    expectNearVector(body->get_force(), Vector3(72.0f, 0.0f, 0.0f), 1e-2f);
    // The aim is unchanged and only the cap drops, so the 72 found above is cut to 50.
    controller.maxforce = 50.0f;
    controller.update(dt);
    expectNearVector(body->get_force(), Vector3(50.0f, 0.0f, 0.0f), 1e-3f);

    // A quarter turn about +Z. The torque is held to the same cap of 50 and points along +Z, the
    // way of the turn.
    aim(box.get(), Vector3(), Quaternion(Vector3(0.0f, 0.0f, 1.0f), 1.5707964f), 1);
    controller.update(dt);
    EXPECT_NEAR(body->get_torque().length(), 50.0f, 1e-3f);
    EXPECT_GT(body->get_torque().z, 0.0f);

    // Switching off takes back what was pushed, although the frame cleared the parts.
    blender.parts = 0;
    controller.reset();
    EXPECT_FALSE(controller.isEnabled());
    expectNearVector(body->get_force(), Vector3());
    expectNearVector(body->get_torque(), Vector3());
}

TEST_F(EntityControllerTest, OtherOwnersGetTheVelocityThatReachesTheTarget)
{
    // With dt 0.5, the gap (1, 2, 0) is closed by the velocity (2, 4, 0) checked below.
    const float dt = 0.5f;
    struct Case
    {
        const char* name;
        SharedPtr<Object> owner;
    };
    Case cases[] = {
        {"no body", SharedPtr<Object>(new Object())},
        {"kinematic body", makeBox(PT_KINEMATIC, Vector3())},
        {"character", makeCharacter(Vector3())},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        aim(c.owner.get(), Vector3(1.0f, 2.0f, 0.0f));
        controller.update(dt);
        EntityProxy* proxy = c.owner->get_proxy();
        // An owner with a proxy keeps its velocity there. The bare object keeps it on itself.
        Vector3 velocity = proxy != nullptr ? proxy->getLinVel() : c.owner->get_linVel();
        expectNearVector(velocity, Vector3(2.0f, 4.0f, 0.0f));
        // Where a body exists, it is driven by velocity here, not by force, so the force stays
        // zero.
        if (Proxy* body = proxyOf(c.owner))
            expectNearVector(body->get_force(), Vector3());
    }
}

TEST_F(EntityControllerTest, AnimatedOwnersConvergeOnTheAnimationsTarget)
{
    // A single key, so the animation aims at (2, 1, 0) for its whole time.
    SharedPtr<ObjectAnimation> hold(new ObjectAnimation("hold", 1.0f));
    hold->addFrame(Vector3(2.0f, 1.0f, 0.0f));
    ASSERT_TRUE(hold->build(IM_LINEAR));
    struct Case
    {
        const char* name;
        SharedPtr<Object> owner;
        float maxforce;
    };
    Case cases[] = {
        {"character", makeCharacter(Vector3()), 50.0f},
        {"dynamic body", makeBox(PT_DYNAMIC, Vector3()), 1.0e6f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (Proxy* body = proxyOf(c.owner); body != nullptr && body->get_type() == PT_DYNAMIC)
            body->set_mass(1.0f);
        SharedPtr<Animator> animator(new Animator());
        c.owner->set_animator(animator.get());
        animator->getEntityController().maxforce = c.maxforce;
        animator->play(hold.get());
        // Each step runs in order: the animator sets the controller's push, the world moves the
        // owner, and interpolate(1.0f) follows.
        for (int i = 0; i < 30; ++i) {
            animator->update(world->getStep());
            world->update(world->getStep(), *stepped);
            animator->interpolate(1.0f);
        }
        expectNearVector(c.owner->get_position(), Vector3(2.0f, 1.0f, 0.0f), 1e-2f);
        // Out of the way of the next case, which aims at the same place.
        c.owner->set_proxy(nullptr);
    }
}

} // namespace qalder::test
