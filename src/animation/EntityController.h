#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

namespace qalder {

class Blender;
class Entity;

/// A PID controller, kp x e + ki x integral(e) + kd x de/dt, on vectors or on the four
/// components of quaternions (without normalising).
template <class V> class Pid
{
public:
    V step(float dt, const V& setpoint, const V& measured);

    V lastError;
    V integral;
    float kp = 0.0f;
    float ki = 0.0f;
    float kd = 0.0f;
};

using PidController = Pid<Vector3>;
using QuaternionPidController = Pid<Quaternion>;

/// Pushes an entity towards the target pose of a blender once per physics step while it is on:
/// a dynamic body by a force and a torque (PID-corrected, limited), anything else by the
/// velocities that reach the target within the step. The gains and limits are free to change;
/// entity and blender are the owner's (an Animator's), not counted.
class EntityController
{
public:
    EntityController() = default;
    virtual ~EntityController() = default;

    /// Follows blender's target pose with entity: both, or neither to follow nothing.
    void attach(Entity* entity, Blender* blender);
    /// On until reset.
    void enable() { enabled_ = true; }
    void update(float dt);
    /// Zeroes the velocities, force and torque it gave and switches off.
    void reset();

    bool isEnabled() const { return enabled_; }
    Entity* getEntity() const { return entity_; }
    Blender* getBlender() const { return blender_; }

    float maxforce = 50.0f;
    float maxtorque = 50.0f;
    QuaternionPidController orientationPid;
    PidController positionPid;

private:
    void updatePosition(float dt);
    void updateRotation(float dt);

    Vector3 prevTargetPosition_;
    Quaternion prevTargetRotation_;
    bool enabled_ = false;
    Entity* entity_ = nullptr;
    Blender* blender_ = nullptr;
    /// The parts pushed since the last reset: the blender forgets its parts every frame.
    uint8_t pushed_ = 0;
};

} // namespace qalder
