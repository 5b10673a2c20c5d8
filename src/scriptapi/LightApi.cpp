/*
 * Exposes the engine's lights to AngelScript as reference types. declareLightTypes names the base
 * Light, the three kinds and the qLightType enum, and registerLightMembers later binds members to
 * those names. Each kind gets the shared member set, its own factories and settings, and cast
 * pairs to Light, Object and Entity. The spot and directional shadow-map setters check both sides
 * first and turn a bad size into a script exception before the light is touched.
 */
#include "core/Color.h"
#include "core/String.h"
#include "scene/DirectionalLight.h"
#include "scene/Entity.h"
#include "scene/Light.h"
#include "scene/Object.h"
#include "scene/PointLight.h"
#include "scene/ShadowMap.h"
#include "scene/SpotLight.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

namespace qalder {

// The four kinds of light, the member set they share and their shadow maps.

using ScriptApi::handOut;
using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;

// Registers names only. The member bindings in registerLightMembers use declaration strings that
// name these types, so this has to run first.
void declareLightTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Light");
    ScriptApi::declareRefType(engine, "PointLight");
    ScriptApi::declareRefType(engine, "SpotLight");
    ScriptApi::declareRefType(engine, "DirectionalLight");
    enumType(engine, "qLightType");
    enumValue(engine, "qLightType", "LT_DIRECTIONAL", LT_DIRECTIONAL);
    enumValue(engine, "qLightType", "LT_POINT", LT_POINT);
    enumValue(engine, "qLightType", "LT_SPOT", LT_SPOT);
}

// A free function bound as a method: the engine passes the light as its object, and the script
// receives a Color value copied from get_color.
static Color LightGetColor(const Light* light)
{
    return light->get_color();
}

/// The object member set, then colour and light type.
template <class T> static void registerLightMemberSet(asIScriptEngine* engine, const char* type)
{
    // When sharesMembersOf reports false for this type, the whole set is left out, object members
    // included, and the caller goes on with its own members.
    if (!ScriptApi::sharesMembersOf<Light, T>(engine, type))
        return;
    registerObjectMembers<T>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // These are bound through Light's own members whatever T is, so every kind uses one
    // implementation of colour and type.
    r.method("void set_color(const Color& in)", &Light::set_color);
    r.method("Color get_color() const", LightGetColor);
    r.method("qLightType get_type()", &Light::get_type);
}

/// "Light@ opImplCast()" and the Object and Entity pairs of one light kind.
template <class T> static void registerLightCasts(asIScriptEngine* engine, const char* type)
{
    ScriptApi::registerCastPair<T, Light>(engine, type, "Light");
    ScriptApi::registerCastPair<T, Object>(engine, type, "Object");
    ScriptApi::registerCastPair<T, Entity>(engine, type, "Entity");
}

static PointLight* PointLightFactory()
{
    return handOut(new PointLight());
}

static PointLight* PointLightRangeFactory(float range)
{
    return handOut(new PointLight(range));
}

static void registerPointLight(asIScriptEngine* engine)
{
    const char* type = "PointLight";
    registerLightMemberSet<PointLight>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // "PointLight()" builds with the light's defaults and "PointLight(r)" passes r as the range.
    r.behaviour(asBEHAVE_FACTORY, "PointLight @f()", PointLightFactory);
    r.behaviour(asBEHAVE_FACTORY, "PointLight @f(qFloat)", PointLightRangeFactory);
    r.method("void set_range(qFloat)", &PointLight::set_range);
    r.method("qFloat get_range()", &PointLight::get_range);
    registerLightCasts<PointLight>(engine, type);
}

/// False, after making the script call fail with a text naming it, unless both sides are
/// shadow-map sizes: the driver aborts on some others and cannot make a target of the rest.
static bool checkShadowMapSize(const char* call, qTextureRes width, qTextureRes height)
{
    // Width is checked before height, and the first failing side ends the call, so each message
    // names one side. For example, if isShadowMapSide rejects a width of 1000, the text begins
    // "SpotLight.setShadowMap: the width 1000 is not a shadow-map size (TX_1 to TX_8192" and the
    // height is never looked at.
    const char* const names[] = {"width", "height"};
    const int32_t sides[] = {width, height};
    for (int i = 0; i < 2; ++i) {
        if (isShadowMapSide(sides[i]))
            continue;
        String text(call, String(": the ", names[i], " "), String(sides[i]),
                    " is not a shadow-map size (TX_1 to TX_8192");
        // The GPU limit is added only when getLargestShadowMapSide gives a nonzero value below
        // TX_8192. A zero result adds nothing, and the message simply closes with ')'.
        if (int32_t largest = getLargestShadowMapSide(); largest != 0 && largest < TX_8192)
            text += String(", at most ", String(largest), " on this GPU");
        text += ')';
        ScriptApi::setScriptException(text.c_str());
        return false;
    }
    return true;
}

// The light comes last, as the object the script method is called on. If the size is rejected, the
// exception is set and the light's shadow map stays as it was.
static void SpotLightSetShadowMap(qTextureRes width, qTextureRes height, SpotLight* light)
{
    if (checkShadowMapSize("SpotLight.setShadowMap", width, height))
        light->setShadowMap(width, height);
}

static void DirectionalLightSetShadowMap(qTextureRes width, qTextureRes height, DirectionalLight* light)
{
    if (checkShadowMapSize("DirectionalLight.setShadowMap", width, height))
        light->setShadowMap(width, height);
}

static SpotLight* SpotLightFactory(float angle)
{
    return handOut(new SpotLight(angle));
}

static SpotLight* SpotLightRangeFactory(float angle, float range, float innerAngle)
{
    return handOut(new SpotLight(angle, range, innerAngle));
}

static void registerSpotLight(asIScriptEngine* engine)
{
    const char* type = "SpotLight";
    registerLightMemberSet<SpotLight>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The one-argument factory takes only the angle. The longer form needs angle and range, and
    // innerAngle defaults to 0, so SpotLight(45, 10) reaches SpotLightRangeFactory(45, 10, 0).
    r.behaviour(asBEHAVE_FACTORY, "SpotLight @f(qFloat)", SpotLightFactory);
    r.behaviour(asBEHAVE_FACTORY, "SpotLight @f(qFloat, qFloat, qFloat innerAngle = 0.0f)", SpotLightRangeFactory);
    r.method("void set_range(qFloat)", &SpotLight::set_range);
    r.method("qFloat get_range()", &SpotLight::get_range);
    r.method("void set_angle(qFloat)", &SpotLight::set_angle);
    r.method("qFloat get_angle()", &SpotLight::get_angle);
    r.method("void set_innerAngle(qFloat)", &SpotLight::set_innerAngle);
    r.method("qFloat get_innerAngle()", &SpotLight::get_innerAngle);
    r.method("void setShadowMap(qTextureRes width, qTextureRes height)", SpotLightSetShadowMap);
    registerLightCasts<SpotLight>(engine, type);
}

static DirectionalLight* DirectionalLightFactory()
{
    return handOut(new DirectionalLight());
}

static void registerDirectionalLight(asIScriptEngine* engine)
{
    const char* type = "DirectionalLight";
    registerLightMemberSet<DirectionalLight>(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "DirectionalLight @f()", DirectionalLightFactory);
    r.method("void setShadowMap(qTextureRes width, qTextureRes height)", DirectionalLightSetShadowMap);
    registerLightCasts<DirectionalLight>(engine, type);
}

void registerLightMembers(asIScriptEngine* engine)
{
    // Light gets only the shared member set and no factory; each kind then adds its own factories
    // and casts.
    registerLightMemberSet<Light>(engine, "Light");
    registerPointLight(engine);
    registerSpotLight(engine);
    registerDirectionalLight(engine);
}

} // namespace qalder
