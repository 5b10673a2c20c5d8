/*
 * Exposes scene objects, and the factory that builds them, to scripts. MemberSets::object adds the
 * object members on top of the entity set. The untemplated registerObjectMembers then registers
 * the concrete Object type with its factories and Entity casts, followed by ObjectFactory. Each
 * wrapper takes the bound object as its last parameter, forwards to Object or ObjectFactory, and
 * hands new objects out through handOut. The animator, ragdoll and skeleton getters downcast the
 * scene's interface pointers, so a script sees null when the stored object is not of the expected
 * class.
 */
#include "animation/Animator.h"
#include "animation/Ragdoll.h"
#include "animation/Skeleton.h"
#include "core/String.h"
#include "resources/Material.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "scene/Locator.h"
#include "scene/Object.h"
#include "scene/ObjectFactory.h"
#include "scene/Scene.h"
#include "script/ASScriptHandle.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

namespace qalder {

// Objects, the member set every object type shares, and the factory that makes objects from
// files and primitives.

using ScriptApi::handOut;

// Declares names only, so other registrations can refer to Object and ObjectFactory before their
// members exist.
void declareObjectTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Object");
    ScriptApi::declareRefType(engine, "ObjectFactory");
}

// The two script overloads of getLocator differ only in parameter type: a String looks a locator
// up by name, a qUInt by position.
static Locator* ObjectGetLocatorByName(const String& name, const Object* object)
{
    return object->getLocator(name);
}

static Locator* ObjectGetLocatorByIndex(uint32_t n, const Object* object)
{
    return object->getLocator(n);
}

// The handle wraps the reference the script passed; a null one still replaces the previous.
static void ObjectSetUserRef(asIScriptObject* reference, Object* object)
{
    object->set_userRef(SharedPtr<qRefBase>(new ASScriptHandle(reference)));
}

// Returns null when no reference is stored, or when the stored one is some other kind of qRefBase
// rather than an ASScriptHandle.
static asIScriptObject* ObjectGetUserRef(const Object* object)
{
    auto* handle = dynamic_cast<ASScriptHandle*>(object->get_userRef().get());
    return handle ? handle->acquire() : nullptr;
}

// Scripts see the animation system's classes behind the scene's interfaces.
static void ObjectSetAnimator(Animator* animator, Object* object)
{
    object->set_animator(animator);
}

// dynamic_cast yields null both when the object has no animator and when it holds one that is not
// an Animator.
static Animator* ObjectGetAnimator(const Object* object)
{
    return dynamic_cast<Animator*>(object->get_animator());
}

// The scene keeps ragdolls behind its own interface; scripts see the animation system's class.
static void ObjectSetRagdoll(Ragdoll* ragdoll, Object* object)
{
    object->set_ragdoll(ragdoll);
}

static Ragdoll* ObjectGetRagdoll(const Object* object)
{
    // Null when there is no ragdoll, or when the ragdoll is another implementation of the scene's
    // interface.
    return dynamic_cast<Ragdoll*>(object->get_ragdoll());
}

// Unlike the other getters this one is not const, and it is registered without const to match.
static Skeleton* ObjectGetSkeleton(Object* object)
{
    return dynamic_cast<Skeleton*>(object->get_skeleton());
}

// Entity members are registered first, so the Object-specific names join the same type. The @+
// returns let the script engine add the handle's reference itself.
void MemberSets::object(asIScriptEngine* engine, const char* type)
{
    MemberSets::entity(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.method("qObjectType get_objectType()", &Object::get_objectType);
    r.method("void set_model(Model@+)", &Object::set_model);
    r.method("Model@+ get_model() const", &Object::get_model);
    r.method("void set_animator(Animator@+)", ObjectSetAnimator);
    r.method("Animator@+ get_animator() const", ObjectGetAnimator);
    r.method("void set_ragdoll(Ragdoll@+)", ObjectSetRagdoll);
    r.method("Ragdoll@+ get_ragdoll() const", ObjectGetRagdoll);
    r.method("Skeleton@+ get_skeleton()", ObjectGetSkeleton);
    r.method("Scene@+ get_scene()", &Object::get_scene);
    r.method("qUInt getLocatorCount()", &Object::getLocatorCount);
    r.method("Locator@+ getLocator(const String &in)", ObjectGetLocatorByName);
    r.method("Locator@+ getLocator(qUInt n)", ObjectGetLocatorByIndex);
    r.method("void set_userRef(iRefObj@)", ObjectSetUserRef);
    r.method("iRefObj@ get_userRef()", ObjectGetUserRef);
}

// Builds a plain object of type OT_DEFAULT.
static Object* ObjectFactoryDefault()
{
    return handOut(new Object(Object::OT_DEFAULT));
}

// A deep copy: its own model, skeleton and volume.
static Object* ObjectCopyFactory(const Object& other)
{
    return handOut(new Object(other, true));
}

// Registers both factories, the shared members through registerObjectMembers<Object>, and the cast
// pair between Object and Entity.
static void registerObject(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder r(engine, "Object");
    r.behaviour(asBEHAVE_FACTORY, "Object@ f()", ObjectFactoryDefault);
    r.behaviour(asBEHAVE_FACTORY, "Object @f(const Object &in)", ObjectCopyFactory);
    registerObjectMembers<Object>(engine, "Object");
    ScriptApi::registerCastPair<Object, Entity>(engine, "Object", "Entity");
}

static ObjectFactory* ObjectFactoryFactory()
{
    return handOut(new ObjectFactory());
}

// The pool handle from script is taken into held, and the new factory receives only the raw
// pointer.
static ObjectFactory* ObjectFactoryWithPool(ResourcePool* pool)
{
    SharedPtr<ResourcePool> held = ScriptApi::takeHandle(pool);
    return handOut(new ObjectFactory(held.get()));
}

static Object* ObjectFactoryLoad(const String& file, ObjectFactory* factory)
{
    return handOut(factory->Load(file));
}

// The material name goes to Load as its second argument, beside the file.
static Object* ObjectFactoryLoadWithMaterial(const String& file, const String& material, ObjectFactory* factory)
{
    return handOut(factory->Load(file, material));
}

// The primitive builders are static on ObjectFactory, so the bound factory argument goes unused
// and every factory gives the same shapes.
static Object* ObjectFactoryCreateCube(ObjectFactory*)
{
    return handOut(ObjectFactory::createCube());
}

static Object* ObjectFactoryCreateSphere(uint32_t complexity, ObjectFactory*)
{
    return handOut(ObjectFactory::createSphere(complexity));
}

static Object* ObjectFactoryCreateCone(float radius, float length, uint32_t complexity, ObjectFactory*)
{
    return handOut(ObjectFactory::createCone(radius, length, complexity));
}

static Object* ObjectFactoryCreateCapsule(float radius, float length, uint32_t complexity, ObjectFactory*)
{
    return handOut(ObjectFactory::createCapsule(radius, length, complexity));
}

static Object* ObjectFactoryCreateCylinder(float radius, float length, uint32_t complexity, ObjectFactory*)
{
    return handOut(ObjectFactory::createCylinder(radius, length, complexity));
}

// image is a nullable String handle. A null one sets a script exception and returns no object.
static Object* ObjectFactoryCreatePoster(String* image, qMaterialType type, qDrawMode mode, ObjectFactory* factory)
{
    SharedPtr<String> held = ScriptApi::takeHandle(image);
    if (!ScriptApi::requireHandle(image, "Cannot make a poster without an image name"))
        return nullptr;
    return handOut(factory->createPoster(*held, type, mode));
}

// The factories are registered before reference counting. From script, a sphere defaults to
// complexity 3, and cones, capsules and cylinders default to radius 1, length 1 and complexity 15.
static void registerObjectFactory(asIScriptEngine* engine)
{
    const char* type = "ObjectFactory";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "ObjectFactory@ f()", ObjectFactoryFactory);
    r.behaviour(asBEHAVE_FACTORY, "ObjectFactory@ f(ResourcePool@)", ObjectFactoryWithPool);
    ScriptApi::registerRefCounting(engine, type);
    r.method("Object@ load(const String &in)", ObjectFactoryLoad);
    r.method("Object@ load(const String &in, const String &in)", ObjectFactoryLoadWithMaterial);
    r.method("Object@ createCube()", ObjectFactoryCreateCube);
    r.method("Object@ createSphere(qUInt complexity = 3)", ObjectFactoryCreateSphere);
    r.method("Object@ createCone(qFloat radius = 1.0, qFloat length = 1.0, qUInt complexity = 15)",
             ObjectFactoryCreateCone);
    r.method("Object@ createCapsule(qFloat radius = 1.0, qFloat length = 1.0, qUInt complexity = 15)",
             ObjectFactoryCreateCapsule);
    r.method("Object@ createCylinder(qFloat radius = 1.0, qFloat length = 1.0, qUInt complexity = 15)",
             ObjectFactoryCreateCylinder);
    // A poster defaults to a transparent material drawn in emissive mode.
    r.method("Object@ createPoster(const String@ image, qMaterialType typ = MT_TRANSPARENT, "
             "qDrawMode = DM_EMISSIVE)",
             ObjectFactoryCreatePoster);
}

// Registers Object first, then ObjectFactory, whose methods return Object handles.
void registerObjectMembers(asIScriptEngine* engine)
{
    registerObject(engine);
    registerObjectFactory(engine);
}

} // namespace qalder
