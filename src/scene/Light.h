#pragma once

#include "core/Color.h"
#include "resources/LightType.h"
#include "scene/Object.h"

#include <cstdint>

namespace qalder {

/// A scene object (OT_LIGHT) whose model is its light volume and whose scale is its extent;
/// it casts shadows once a shadow map is set. Made as one of its kinds or by clone.
class Light : public Object
{
public:
    /// The Object copy (so OT_DEFAULT) with light type, colour and shadow flag.
    Light(const Light& other);
    Light& operator=(const Light&) = delete;
    ~Light() override = default;

    /// A plain Light copied from this one; the caller owns it.
    Object* clone() const override;

    const Color& get_color() const { return color_; }
    void set_color(const Color& color) { color_ = color; }
    qLightType get_type() const { return lightType_; }
    bool castsShadow() const { return castsShadow_; }

protected:
    explicit Light(qLightType type);
    void setLightType(qLightType type) { lightType_ = type; }
    void setCastsShadow() { castsShadow_ = true; }

private:
    qLightType lightType_;
    Color color_{1.0f, 1.0f, 1.0f, 1.0f};
    bool castsShadow_ = false;
};

/// Whether the object is kept apart from the partition, in its scene's light list.
bool isDirectionalLight(const Object* object);

} // namespace qalder
