#pragma once

#include "scene/Light.h"

namespace qalder {

/// A light whose volume is a sphere; its range is its uniform scale.
class PointLight : public Light
{
public:
    PointLight();
    /// Scales to the range (observers hear 4).
    explicit PointLight(float range);
    PointLight(const PointLight& other) : Light(other) {}
    ~PointLight() override = default;

    Object* clone() const override;

    virtual void set_range(float range) { setScale(range); }
    virtual float get_range() const { return get_scale().x; }
};

} // namespace qalder
