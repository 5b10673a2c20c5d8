/*
 * Registers the asset types with the script engine. The pool lets scripts fetch materials, models,
 * fonts, sounds and animations by id. Materials, models and surfaces can be edited, three
 * animation types share one member template, and four global functions return primitive models.
 * declareResourceTypes names the types and the interpolation, material and draw-mode enums, and
 * registerResourceMembers binds members in a fixed order. Results declared with a plain @ go
 * through handOut. Handles passed into Material@ or Animation@ parameters go through takeHandle,
 * which puts the script's reference into a SharedPtr.
 */
#include "animation/ObjectAnimation.h"
#include "animation/SubAnimation.h"
#include "core/String.h"
#include "resources/Animation.h"
#include "resources/BitmapFont.h"
#include "resources/Material.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "resources/Sound.h"
#include "resources/Surface.h"
#include "scene/Locator.h"
#include "scene/PrimitiveModels.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>

namespace qalder {

// The assets: the pool that loads and caches them, materials, models with their surfaces,
// fonts, sounds, animations, and the global functions that build primitive models.

using ScriptApi::handOut;
using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;

void declareResourceTypes(asIScriptEngine* engine)
{
    // Declaring every name first lets signatures such as Model's getSurface or Surface's
    // getMaterial name types whose members are bound later.
    ScriptApi::declareRefType(engine, "ResourcePool");
    ScriptApi::declareRefType(engine, "Resource");
    ScriptApi::declareRefType(engine, "Material");
    ScriptApi::declareRefType(engine, "Model");
    ScriptApi::declareRefType(engine, "Surface");
    ScriptApi::declareRefType(engine, "BitmapFont");
    ScriptApi::declareRefType(engine, "Sound");
    ScriptApi::declareRefType(engine, "Animation");
    ScriptApi::declareRefType(engine, "SubAnimation");
    ScriptApi::declareRefType(engine, "ObjectAnimation");

    // The enum values are the C++ constants themselves, so a value seen in a script equals the
    // value the engine uses.
    enumType(engine, "qInterpolationMethod");
    enumValue(engine, "qInterpolationMethod", "IM_LINEAR", IM_LINEAR);
    enumValue(engine, "qInterpolationMethod", "IM_CURVED_CONTROL", IM_CURVED_CONTROL);
    enumValue(engine, "qInterpolationMethod", "IM_CURVED", IM_CURVED);
    enumType(engine, "qMaterialType");
    enumValue(engine, "qMaterialType", "MT_OPAQUE", MT_OPAQUE);
    enumValue(engine, "qMaterialType", "MT_TRANSPARENT", MT_TRANSPARENT);
    enumValue(engine, "qMaterialType", "MT_TRANSLUCENT", MT_TRANSLUCENT);
    enumValue(engine, "qMaterialType", "qMT_SKIN", qMT_SKIN);
    enumType(engine, "qDrawMode");
    enumValue(engine, "qDrawMode", "DM_NORMAL", DM_NORMAL);
    enumValue(engine, "qDrawMode", "DM_ADDITIVE", DM_ADDITIVE);
    enumValue(engine, "qDrawMode", "DM_EMISSIVE", DM_EMISSIVE);
}

static ResourcePool* ResourcePoolFactory()
{
    return handOut(new ResourcePool());
}

static Material* ResourcePoolGetMaterial(const String& id, ResourcePool* pool)
{
    // Every pool getter has this shape: look the id up in the pool and wrap the result with
    // handOut. What happens for an unknown id is left to ResourcePool.
    return handOut(pool->getMaterial(id));
}

static Model* ResourcePoolGetModel(const String& id, ResourcePool* pool)
{
    return handOut(pool->getModel(id));
}

static BitmapFont* ResourcePoolGetBitmapFont(const String& id, ResourcePool* pool)
{
    return handOut(pool->getBitmapFont(id));
}

static Sound* ResourcePoolGetSound(const String& id, ResourcePool* pool)
{
    return handOut(pool->getSound(id));
}

static Animation* ResourcePoolGetAnimation(const String& id, ResourcePool* pool)
{
    return handOut(pool->getAnimation(id));
}

static void registerResourcePool(asIScriptEngine* engine)
{
    const char* type = "ResourcePool";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "ResourcePool@ f()", ResourcePoolFactory);
    r.method("Material@ getMaterial(const String &in)", ResourcePoolGetMaterial);
    r.method("Model@ getModel(const String &in)", ResourcePoolGetModel);
    r.method("BitmapFont@ getBitmapFont(const String &in)", ResourcePoolGetBitmapFont);
    r.method("Sound@ getSound(const String &in)", ResourcePoolGetSound);
    r.method("Animation@ getAnimation(const String &in)", ResourcePoolGetAnimation);
    r.method("bool hasResource(const String &in) const", &ResourcePool::hasResource);
}

static Material* MaterialFactory(qMaterialType type)
{
    return handOut(new Material(type));
}

// Material is not standard-layout, but has no virtual base: the offset is fixed.

static void registerMaterial(asIScriptEngine* engine)
{
    const char* type = "Material";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // Scripts may call Material() with no argument; the default in the declaration makes it
    // MT_OPAQUE.
    r.behaviour(asBEHAVE_FACTORY, "Material@ f(qMaterialType = MT_OPAQUE)", MaterialFactory);
    // color is bound as a plain field, so a script's writes change the material directly with no
    // setter in between.
    r.property<&Material::color>("Color color");
    r.method("qMaterialType get_type()", &Material::get_type);
    r.method("void set_type(qMaterialType type)", &Material::set_type);
    r.method("qDrawMode get_mode()", &Material::get_mode);
    r.method("void set_mode(qDrawMode mode)", &Material::set_mode);
    // The get_ and set_ names make type, mode and dualSided script properties, so material.mode =
    // DM_ADDITIVE calls set_mode.
    r.method("bool get_dualSided()", &Material::get_dualSided);
    r.method("void set_dualSided(bool dualsided)", &Material::set_dualSided);
}

static Model* ModelFactory()
{
    // A model built from a script starts with an empty String as its name.
    return handOut(new Model(String()));
}

static Model* ModelCopyFactory(const Model& other)
{
    // The script passes a Model by reference and gets a handle to a new copy made with Model's
    // copy constructor.
    return handOut(new Model(other));
}

static Surface* ModelGetSurface(uint32_t i, const Model* model)
{
    // Indices match the count that getSurfaceCount reads from the surfaces container; what comes
    // back for an index at or past that count is left to Model::getSurface.
    return handOut(model->getSurface(i));
}

static uint32_t ModelGetSurfaceCount(const Model* model)
{
    return model->surfaces.count();
}

// Every surface shares the material; the script's reference is released.
static void ModelSetMaterial(Material* material, Model* model)
{
    SharedPtr<Material> held = ScriptApi::takeHandle(material);
    // held keeps the material alive across setMaterial, and the model receives only the raw
    // pointer.
    model->setMaterial(held.get());
}

// Scripts pass the colour by value.
static void ModelSetColor(Color color, Model* model)
{
    model->setColor(color);
}

static uint32_t ModelGetLocatorCount(const Model* model)
{
    return model->locators.count();
}

static Locator* ModelGetLocatorByName(const String& name, const Model* model)
{
    // Locator results are declared Locator@+, so the raw pointer is returned without handOut and
    // AngelScript adds the reference.
    return model->getLocator(name);
}

static Locator* ModelGetLocatorByIndex(uint32_t n, const Model* model)
{
    return model->getLocator(n);
}

// Model and Surface are not standard-layout, but have no virtual base: offsets are fixed.

static void registerModel(asIScriptEngine* engine)
{
    const char* type = "Model";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "Model@ f()", ModelFactory);
    // Two factory overloads: Model() gives an empty model and Model(other) gives a copy.
    r.behaviour(asBEHAVE_FACTORY, "Model @f(const Model &in)", ModelCopyFactory);
    r.method("Surface@ getSurface(qUInt i)", ModelGetSurface);
    r.method("qUInt getSurfaceCount()", ModelGetSurfaceCount);
    r.method("void setColor(Color c)", ModelSetColor);
    r.method("void setMaterial(Material@ m)", ModelSetMaterial);
    r.method("void setDrawMode(qDrawMode mode)", &Model::setDrawMode);
    r.method("qUInt getLocatorCount()", ModelGetLocatorCount);
    r.method("Locator@+ getLocator(const String &in)", ModelGetLocatorByName);
    r.method("Locator@+ getLocator(qUInt n)", ModelGetLocatorByIndex);
    // visible is bound as a plain field that scripts read and write directly.
    r.property<&Model::visible>("bool visible");
}

// Triangles: the kind of every surface the engine makes.
static Surface* SurfaceFactory()
{
    return handOut(new Surface(PM_TRIANGLES));
}

static Material* SurfaceGetMaterial(const Surface* surface)
{
    // Unlike the locator getters, the result is a plain Material@, so handOut supplies the
    // reference.
    return handOut(surface->material);
}

static void SurfaceSetMaterial(Material* material, Surface* surface)
{
    // The reference taken from the script is assigned straight to the surface's material and
    // replaces whatever it held before.
    surface->material = ScriptApi::takeHandle(material);
}

// A new String with no reference yet: the auto-handle result gives the script the first.
static String* SurfaceGetName(const Surface* surface)
{
    return new String(surface->name);
}

static void registerSurface(asIScriptEngine* engine)
{
    const char* type = "Surface";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "Surface@ f()", SurfaceFactory);
    r.method("Material@ getMaterial()", SurfaceGetMaterial);
    // Both getMaterial/setMaterial and the get_/set_ pair call the same functions, so scripts can
    // call the methods or use surface.material as a property.
    r.method("Material@ get_material()", SurfaceGetMaterial);
    r.method("void setMaterial(Material@)", SurfaceSetMaterial);
    r.method("void set_material(Material@)", SurfaceSetMaterial);
    r.method("String@+ get_name()", SurfaceGetName);
    r.property<&Surface::useSpriteHack>("bool useSpriteHack");
}

// The name is a String inside the resource, without a counting header of its own: a script
// that took a reference to it would count memory in front of it. Scripts get copies instead.
static String* AnimationGetName(Animation* animation)
{
    // A window writes its name out on first read.
    if (auto* window = dynamic_cast<SubAnimation*>(animation))
        return new String(window->getAnimationName());
    // Plain animations read the field. Because the script gets a copy, a later rename of the
    // resource does not change a String the script already holds.
    return new String(animation->animationName);
}

static void AnimationSetName(const String& name, Animation* animation)
{
    // Renames follow the same split: a SubAnimation uses its setter, and every other Animation
    // writes animationName.
    if (auto* window = dynamic_cast<SubAnimation*>(animation))
        window->setAnimationName(name);
    else
        animation->animationName = name;
}

/// The members every animation resource type shows: its frame count, name and times.
template <class T> static void registerAnimationResourceMembers(asIScriptEngine* engine, const char* type)
{
    ScriptApi::TypeBinder r(engine, type);
    r.method("qUInt get_totalframes()", &T::get_totalframes);
    // The name accessors take Animation*, so one pair serves every T this template is used with,
    // and the dynamic_cast inside picks the SubAnimation path.
    r.method("String@+ get_name() const", AnimationGetName);
    r.method("void set_name(const String &in)", AnimationSetName);
    r.property<&T::timestep, T>("qFloat timestep");
    r.property<&T::totaltime, T>("qFloat totaltime");
}

// A null source gives a null handle: there is no window of nothing.
static SubAnimation* SubAnimationFactory(Animation* animation, uint32_t frame1, uint32_t frame2)
{
    // From here the SharedPtr owns the script's reference, so the reference is released when the
    // function returns, whichever branch it takes.
    SharedPtr<Animation> source = ScriptApi::takeHandle(animation);
    if (!source)
        return nullptr;
    // frame1 and frame2 go to the SubAnimation unchanged; no range check happens here.
    return handOut(new SubAnimation(source.get(), frame1, frame2));
}

static void registerSubAnimation(asIScriptEngine* engine)
{
    const char* type = "SubAnimation";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder(engine, type)
        .behaviour(asBEHAVE_FACTORY, "SubAnimation@ f(Animation@ anim, qUInt frame1, qUInt frame2)",
                   SubAnimationFactory);
    registerAnimationResourceMembers<SubAnimation>(engine, type);
    ScriptApi::registerAutoHandleCastPair<SubAnimation, Animation>(engine, type, "Animation");
}

static ObjectAnimation* ObjectAnimationFactory(const String& name, float frameRate)
{
    // frameRate defaults to 1.0 in the script declaration when a script gives only a name.
    return handOut(new ObjectAnimation(name, frameRate));
}

static qInterpolationMethod ObjectAnimationGetMethod(const ObjectAnimation* animation)
{
    return animation->interpolationMethod;
}

static void ObjectAnimationSetMethod(qInterpolationMethod method, ObjectAnimation* animation)
{
    animation->interpolationMethod = method;
}

template <class T> static void ObjectAnimationAddFrames2(const T& a, const T& b, ObjectAnimation* animation)
{
    // Frames are added in argument order, and the indices that addFrame returns are dropped.
    animation->addFrame(a);
    animation->addFrame(b);
}

// Each larger helper reuses the smaller one. AddFrames4(a,b,c,d) calls AddFrames3(a,b,c), which
// calls AddFrames2(a,b), and then c and d are added in turn.
template <class T> static void ObjectAnimationAddFrames3(const T& a, const T& b, const T& c, ObjectAnimation* animation)
{
    ObjectAnimationAddFrames2(a, b, animation);
    animation->addFrame(c);
}

template <class T>
static void ObjectAnimationAddFrames4(const T& a, const T& b, const T& c, const T& d, ObjectAnimation* animation)
{
    ObjectAnimationAddFrames3(a, b, c, animation);
    animation->addFrame(d);
}

static void registerObjectAnimation(asIScriptEngine* engine)
{
    const char* type = "ObjectAnimation";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "ObjectAnimation@ f(const String& name, qFloat frameRate = 1.0)",
                ObjectAnimationFactory);
    registerAnimationResourceMembers<ObjectAnimation>(engine, type);
    r.method("qInterpolationMethod get_interpolationmethod()", ObjectAnimationGetMethod);
    r.method("void set_interpolationmethod(qInterpolationMethod type)", ObjectAnimationSetMethod);
    r.method("qFloat get_framerate()", &ObjectAnimation::get_framerate);
    r.method("void set_framerate(qFloat f)", &ObjectAnimation::set_framerate);
    // The explicit function types pick one addFrame overload each: Vector3 only, Quaternion only,
    // or both together.
    r.method<uint32_t(const Vector3&)>("qUInt addFrame(const Vector3 &in)", &ObjectAnimation::addFrame);
    r.method<uint32_t(const Quaternion&)>("qUInt addFrame(const Quaternion &in)", &ObjectAnimation::addFrame);
    r.method<uint32_t(const Vector3&, const Quaternion&)>("qUInt addFrame(const Vector3 &in, const Quaternion &in)",
                                                          &ObjectAnimation::addFrame);
    // addFrames comes in two-, three- and four-argument forms for both Vector3 and Quaternion, and
    // every form reaches addFrame through the helpers above.
    r.method("void addFrames(const Vector3 &in, const Vector3 &in, const Vector3 &in, const Vector3 &in)",
             ObjectAnimationAddFrames4<Vector3>);
    r.method("void addFrames(const Quaternion &in, const Quaternion &in, const Quaternion &in, const Quaternion &in)",
             ObjectAnimationAddFrames4<Quaternion>);
    r.method("void addFrames(const Vector3 &in, const Vector3 &in, const Vector3 &in)",
             ObjectAnimationAddFrames3<Vector3>);
    r.method("void addFrames(const Quaternion &in, const Quaternion &in, const Quaternion &in)",
             ObjectAnimationAddFrames3<Quaternion>);
    r.method("void addFrames(const Vector3 &in, const Vector3 &in)", ObjectAnimationAddFrames2<Vector3>);
    r.method("void addFrames(const Quaternion &in, const Quaternion &in)", ObjectAnimationAddFrames2<Quaternion>);
    r.method<void(const Vector3&, const Vector3&, float)>(
        "void addPath(const Vector3 &in, const Vector3 &in, qFloat time)", &ObjectAnimation::addPath);
    r.method<void(const Quaternion&, const Quaternion&, float)>(
        "void addPath(const Quaternion &in, const Quaternion &in, qFloat time)", &ObjectAnimation::addPath);
    r.method("void removeFrame(qUInt frameNr)", &ObjectAnimation::removeFrame);
    r.method("bool build(qInterpolationMethod m)", &ObjectAnimation::build);
    // Registers handle conversions between ObjectAnimation and Animation, as is done for
    // SubAnimation.
    ScriptApi::registerAutoHandleCastPair<ObjectAnimation, Animation>(engine, type, "Animation");
}

static Model* SphereModel()
{
    // Each primitive function builds a new model with fixed arguments, so scripts cannot choose
    // them, and hands the model out with its reference.
    return handOut(createSphereModel(5));
}

static Model* ConeModel()
{
    return handOut(createConeModel(0.7853982f, 20));
}

static Model* QuadModel()
{
    return handOut(createQuadModel());
}

static Model* CubeModel()
{
    return handOut(createCubeModel());
}

void registerResourceMembers(asIScriptEngine* engine)
{
    registerResourcePool(engine);
    // Resource, BitmapFont and Sound get reference counting only, so scripts can hold and pass
    // them but call no methods on them.
    ScriptApi::registerRefCounting(engine, "Resource");
    registerMaterial(engine);
    registerModel(engine);
    registerSurface(engine);
    ScriptApi::registerRefCounting(engine, "BitmapFont");
    ScriptApi::registerRefCounting(engine, "Sound");
    ScriptApi::registerRefCounting(engine, "Animation");
    // Animation's own members are bound before the two derived types and their casts are
    // registered.
    registerAnimationResourceMembers<Animation>(engine, "Animation");
    registerSubAnimation(engine);
    registerObjectAnimation(engine);
    ScriptApi::registerFunction(engine, "Model@ Sphere()", SphereModel);
    ScriptApi::registerFunction(engine, "Model@ Cone()", ConeModel);
    ScriptApi::registerFunction(engine, "Model@ Quad()", QuadModel);
    ScriptApi::registerFunction(engine, "Model@ Cube()", CubeModel);
}

} // namespace qalder
