/*
 * Pushes an entity towards a blender's target pose once per physics step, only while it is enabled
 * and attached, and only for the parts the blender gathered. A dynamic rigid body gets a
 * PID-corrected force or torque, capped by the limits. Anything else gets velocities that close
 * the gap within one step. The parts pushed are remembered, so reset can zero those outputs after
 * the blender has forgotten them.
 */
#include "animation/EntityController.h"

#include "animation/Blender.h"
#include "animation/Interpolation.h"
#include "core/Assert.h"
#include "physics/CharacterProxy.h"
#include "physics/Proxy.h"
#include "scene/Entity.h"
#include "scene/EntityProxy.h"

namespace qalder {

namespace {

// Component-wise sums, so one Pid template serves both vectors and quaternions; quaternions are
// left unnormalised.
Quaternion add(const Quaternion& a, const Quaternion& b)
{
    return Quaternion(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

Vector3 add(const Vector3& a, const Vector3& b)
{
    return a + b;
}

/// The rigid body a force can push, or null.
Proxy* dynamicBody(EntityProxy* proxy)
{
    Proxy* body = dynamic_cast<Proxy*>(proxy);
    return body != nullptr && body->get_type() == PT_DYNAMIC ? body : nullptr;
}

// Keeps the direction and shortens the vector to the limit. For example, (30,40,0) with a limit of
// 10 becomes (6,8,0).
Vector3 limited(const Vector3& v, float limit)
{
    return v.length2() > limit * limit ? v.normalized() * limit : v;
}

} // namespace

template <class V> V Pid<V>::step(float dt, const V& setpoint, const V& measured)
{
    V error = setpoint - measured;
    integral = add(integral, error * dt);
    // dt must be nonzero: the derivative, and the callers' velocities and forces, divide by it.
    V derivative = (error - lastError) * (1.0f / dt);
    lastError = error;
    return add(add(error * kp, integral * ki), derivative * kd);
}

// The template is defined in this file, so these two instantiations are the only ones available to
// other files.
template class Pid<Vector3>;
template class Pid<Quaternion>;

void EntityController::attach(Entity* entity, Blender* blender)
{
    Q_ASSERT((entity == nullptr) == (blender == nullptr));
    entity_ = entity;
    blender_ = blender;
}

void EntityController::update(float dt)
{
    if (!enabled_ || entity_ == nullptr)
        return;
    if (blender_->parts & LT_TRANSLATION)
        updatePosition(dt);
    if (blender_->parts & LT_ROTATION)
        updateRotation(dt);
    // Kept until reset, so reset can zero these parts even after the frame's easing has cleared
    // them.
    pushed_ |= blender_->parts & (LT_TRANSLATION | LT_ROTATION);
}

void EntityController::updatePosition(float dt)
{
    // A character has no rigid body: its proxy's current position serves all kinds alike.
    EntityProxy* proxy = entity_->get_proxy();
    Vector3 current = proxy != nullptr ? proxy->getBodyPosition() - proxy->getPositionOffset()
                                       : entity_->get_position();
    Vector3 target = blender_->getTargetPose().get_position();
    if (Proxy* body = dynamicBody(proxy)) {
        // The PID measures how far the body fell short of the previous step's target, and the new
        // target is then raised by the correction.
        Vector3 correction = positionPid.step(dt, prevTargetPosition_, current);
        prevTargetPosition_ = target;
        Vector3 velocity = (target + correction - current) / dt;
        // The change in velocity over one step, times the mass. With mass 2, dt 0.01 and a change
        // of (1,0,0), the force is (200,0,0), which is capped to (50,0,0).
        Vector3 force = (velocity - body->getLinVel()) / dt * body->get_mass();
        body->set_force(limited(force, maxforce));
        return;
    }
    Vector3 velocity = (target - current) / dt;
    // A character's controller takes a set linear velocity as the distance of one step, which
    // would overshoot by the step rate every step: it walks at the velocity instead.
    if (CharacterProxy* character = dynamic_cast<CharacterProxy*>(proxy))
        character->move(velocity);
    else if (proxy != nullptr)
        proxy->setLinVel(velocity);
    else
        entity_->set_linVel(velocity);
}

void EntityController::updateRotation(float dt)
{
    EntityProxy* proxy = entity_->get_proxy();
    Quaternion current = proxy != nullptr ? proxy->getWorldRotation() : entity_->get_quaternion();
    Quaternion target = blender_->getTargetPose().get_quaternion();
    if (Proxy* body = dynamicBody(proxy)) {
        Quaternion correction = orientationPid.step(dt, prevTargetRotation_, current);
        // A four-component sum, left unnormalised, like the PID output.
        Quaternion goal = add(target, correction);
        prevTargetRotation_ = target;
        Vector3 velocity = angularVelocity(current, goal, dt);
        Vector3 torque = (velocity - body->getAngVel()) / dt * body->getLocalInertia();
        body->set_torque(limited(torque, maxtorque));
        return;
    }
    Vector3 velocity = angularVelocity(current, target, dt);
    if (proxy != nullptr)
        proxy->setAngVel(velocity);
    else
        entity_->set_angVel(velocity);
}

void EntityController::reset()
{
    enabled_ = false;
    if (entity_ == nullptr)
        return;
    // A body keeps its force and torque until told otherwise: zero whatever was pushed, also
    // when the blender's parts were already cleared by the frame's easing.
    uint8_t parts = pushed_ | blender_->parts;
    pushed_ = 0;
    EntityProxy* proxy = entity_->get_proxy();
    Proxy* body = dynamicBody(proxy);
    if (parts & LT_TRANSLATION) {
        // With no proxy, the entity's velocity is zeroed. A dynamic body has its force zeroed, and
        // a character stops walking. Other proxies keep their velocity.
        if (proxy == nullptr)
            entity_->set_linVel(Vector3());
        else if (body != nullptr)
            body->set_force(Vector3());
        else if (CharacterProxy* character = dynamic_cast<CharacterProxy*>(proxy))
            character->move(Vector3());
    }
    if (parts & LT_ROTATION) {
        // Only the bare entity and a dynamic body are zeroed. Any other proxy keeps its angular
        // velocity.
        if (proxy == nullptr)
            entity_->set_angVel(Vector3());
        else if (body != nullptr)
            body->set_torque(Vector3());
    }
}

} // namespace qalder
