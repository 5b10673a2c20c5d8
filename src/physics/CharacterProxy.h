#pragma once

#include "physics/Proxy.h"

namespace qalder {

/// The physics body of a walking character for scripts: refuses the rigid-body operations
/// that make no sense for one (each a fatal error) and declares the character's own. It
/// never has a rigid body; KinematicCharacterProxy gives it a ghost and a controller.
class CharacterProxy : public Proxy
{
public:
    /// Refuses every operation.
    class Damping : public qalder::Damping
    {
    public:
        void setLinScale(float damping) override;
        float getLinScale() const override;
        void setAngScale(float damping) override;
        float getAngScale() const override;
        void setScale(float linear, float angular) override;
    };

    /// Kinematic, without a body.
    explicit CharacterProxy(World* world);

    void set_type(qProxyType type) override;
    void enableCollisionResponse() override;
    void disableCollisionResponse() override;
    bool collisionResponseEnabled() const override;
    void disable() override;
    void enable() override;
    bool enabled() const override;
    AutoDisable& get_autodisable() override;
    void set_autodisable(const AutoDisable& value) override;
    qalder::Damping& get_damping() override { return characterDamping_; }
    void set_damping(const qalder::Damping& value) override;
    void set_bounciness(float restitution) override;
    void set_friction(float friction) override;
    void set_rollingFriction(float friction) override;
    void set_angularFactor(const Vector3& factor) override;
    void set_linearFactor(const Vector3& factor) override;
    void setRelForce(const Vector3& force, const Vector3& relativePosition) override;
    void set_force(const Vector3& force) override;
    void set_torque(const Vector3& torque) override;
    void applyImpulse(const Vector3& impulse, const Vector3& relativePosition = Vector3()) override;
    void applyTorqueImpulse(const Vector3& impulse) override;
    void set_mass(float mass) override;
    /// The world's gravity at this moment; later changes of the world's gravity do not reach
    /// the character.
    void enableWorldGravity() override;
    void disableWorldGravity() override;
    bool worldGravityEnabled() const override { return worldGravity_; }

    virtual void set_up(const Vector3& up) = 0;
    virtual Vector3 get_up() const = 0;
    virtual void set_stepheight(float height) = 0;
    virtual float get_stepheight() const = 0;
    virtual void set_jumpspeed(float speed) = 0;
    virtual float get_jumpspeed() const = 0;
    virtual void set_terminalspeed(float speed) = 0;
    virtual float get_terminalspeed() const = 0;
    /// Radians.
    virtual void set_maxslope(float slope) = 0;
    virtual float get_maxslope() const = 0;
    virtual void set_maxpenetration(float depth) = 0;
    virtual float get_maxpenetration() const = 0;
    virtual bool onGround() const = 0;
    /// A zero vector jumps along up with the jump speed.
    virtual void jump(const Vector3& velocity = Vector3()) = 0;
    /// Walks at that velocity every step until told otherwise; zero stops the walking.
    virtual void move(const Vector3& velocity) = 0;
    /// Fatal, as the other form.
    virtual void set_damping(float linear, float angular);

private:
    Damping characterDamping_;
    bool worldGravity_ = true;
};

} // namespace qalder
