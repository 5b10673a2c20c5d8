#pragma once

#include <cstdint>

namespace qalder {

/// The fields of one motor of a live constraint; all null where the index has no motor.
struct MotorSlot
{
    bool* enabled = nullptr;
    float* targetSpeed = nullptr;
    float* maxForce = nullptr;
};

/// A joint's motors for scripts, one per degree of freedom, embedded in the joint and working
/// on its live constraint only. `Slots::of(constraint, i)` says which of the constraint's
/// motors index i drives: the kinds of joint differ in nothing else. Without a constraint, or
/// for an index without a motor, nothing changes and every value reads 0.
template <class Slots> class IndexedMotor
{
public:
    using Constraint = typename Slots::Constraint;

    void enable(uint32_t i = 0) { set(slot(i).enabled, true); }
    void disable(uint32_t i = 0) { set(slot(i).enabled, false); }
    bool enabled(uint32_t i = 0) const { return get(slot(i).enabled, false); }
    void setTargetSpeed(float speed, uint32_t i = 0) { set(slot(i).targetSpeed, speed); }
    float getTargetSpeed(uint32_t i = 0) const { return get(slot(i).targetSpeed, 0.0f); }
    /// Bullet turns the maximum force into the step's impulse itself.
    void setMaxForce(float force, uint32_t i = 0) { set(slot(i).maxForce, force); }
    float getMaxForce(uint32_t i = 0) const { return get(slot(i).maxForce, 0.0f); }

    Constraint* constraint = nullptr;

private:
    MotorSlot slot(uint32_t i) const { return constraint ? Slots::of(constraint, i) : MotorSlot{}; }
    template <class T> static void set(T* field, T value)
    {
        if (field)
            *field = value;
    }
    template <class T> static T get(const T* field, T none) { return field ? *field : none; }
};

} // namespace qalder
