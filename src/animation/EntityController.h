#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

namespace qalder {

class Blender;
class Entity;

/// A PID controller on vectors: kp x e + ki x integral(e) + kd x de/dt.
class PidController
{
public:
    Vector3 step(float dt, const Vector3& setpoint, const Vector3& measured);

    Vector3 lastError;
    Vector3 integral;
    float kp = 0.0f;
    float ki = 0.0f;
    float kd = 0.0f;
};

/// The same on the four components of quaternions, without normalising.
class QuaternionPidController
{
public:
    Quaternion step(float dt, const Quaternion& setpoint, const Quaternion& measured);

    Quaternion lastError;
    Quaternion integral;
    float kp = 0.0f;
    float ki = 0.0f;
    float kd = 0.0f;
};

/// Pushes an Animator's owner towards the target pose of the Animator's blender once per
/// physics step while an animation drives the owner: a dynamic body by a force and a torque
/// (PID-corrected, limited), anything else by the velocities that reach the target within the
/// step. Owned by the Animator; entity and blender are its, not counted.
class EntityController
{
public:
    EntityController() = default;
    virtual ~EntityController() = default;

    void update(float dt);
    /// Zeroes the velocities, force and torque it gave and switches off.
    void reset();

    Vector3 prevTargetPosition;
    Quaternion prevTargetRotation;
    bool enabled = false;
    Entity* entity = nullptr;
    Blender* blender = nullptr;
    float maxforce = 50.0f;
    float maxtorque = 50.0f;
    QuaternionPidController orientationPid;
    PidController positionPid;

private:
    void updatePosition(float dt);
    void updateRotation(float dt);

    /// The parts pushed since the last reset: the blender forgets its parts every frame.
    uint8_t pushed_ = 0;
};

} // namespace qalder
