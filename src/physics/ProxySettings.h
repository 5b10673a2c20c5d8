#pragma once

class btRigidBody;

namespace qalder {

/// Reads and sets a body's linear and angular damping for scripts (script type "Damping").
/// Embedded in its proxy, which it must not outlive; reached by reference only.
class Damping
{
public:
    virtual ~Damping() = default;

    virtual void setLinScale(float damping) = 0;
    virtual float getLinScale() const = 0;
    virtual void setAngScale(float damping) = 0;
    virtual float getAngScale() const = 0;
    virtual void setScale(float linear, float angular) = 0;
};

/// Whether a body may fall asleep, and its sleeping thresholds (script type "AutoDisable").
/// Embedded in its proxy; the body is null while the proxy has none.
class AutoDisable
{
public:
    /// Lets the body fall asleep (forces it active now).
    void enable();
    /// Keeps the body awake for good.
    void disable();
    bool enabled() const { return enabled_; }
    void setLinThreshold(float threshold);
    /// 0 without a body.
    float getLinThreshold() const;
    void setAngThreshold(float threshold);
    float getAngThreshold() const;

    void setBody(btRigidBody* body) { body_ = body; }
    btRigidBody* getBody() const { return body_; }
    /// The flag alone, for copies and type changes that apply it themselves.
    void setEnabledFlag(bool enabled) { enabled_ = enabled; }

private:
    btRigidBody* body_ = nullptr;
    bool enabled_ = false;
};

} // namespace qalder
