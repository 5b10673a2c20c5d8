/*
 * A Light is copied through Object's proxy-copying constructor, keeping its light type, colour and
 * shadow flag. isDirectionalLight checks the object type before it casts.
 */
#include "scene/Light.h"

namespace qalder {

Light::Light(qLightType type) : Object(OT_LIGHT), lightType_(type) {}

Light::Light(const Light& other)
    : Object(other, true), lightType_(other.lightType_), color_(other.color_), castsShadow_(other.castsShadow_)
{
}

Object* Light::clone() const
{
    return new Light(*this);
}

bool isDirectionalLight(const Object* object)
{
    // The object-type check skips the dynamic_cast for anything that is not a light.
    if (object == nullptr || object->get_objectType() != Object::OT_LIGHT)
        return false;
    auto* light = dynamic_cast<const Light*>(object);
    return light && light->get_type() == LT_DIRECTIONAL;
}

} // namespace qalder
