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
using ScriptRegistrar::objectBehaviour;
using ScriptRegistrar::objectMethod;

void declareObjectTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Object");
    ScriptApi::declareRefType(engine, "ObjectFactory");
}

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

static asIScriptObject* ObjectGetUserRef(const Object* object)
{
    auto* handle = dynamic_cast<ASScriptHandle*>(object->get_userRef().get());
    return handle ? handle->acquire() : nullptr;
}

void registerObjectMemberSet(asIScriptEngine* engine, const char* type)
{
    registerEntityMemberSet(engine, type);
    objectMethod(engine, type, "qObjectType get_objectType()", asMETHOD(Object, get_objectType), asCALL_THISCALL);
    objectMethod(engine, type, "void set_model(Model@+)", asMETHOD(Object, set_model), asCALL_THISCALL);
    objectMethod(engine, type, "Model@+ get_model() const", asMETHOD(Object, get_model), asCALL_THISCALL);
    // Slot: "void set_animator(Animator@+)", "Animator@+ get_animator() const",
    // "void set_ragdoll(Ragdoll@+)", "Ragdoll@+ get_ragdoll() const" and "Skeleton@+ get_skeleton()"
    // with the animation bindings.
    objectMethod(engine, type, "Scene@+ get_scene()", asMETHOD(Object, get_scene), asCALL_THISCALL);
    objectMethod(engine, type, "qUInt getLocatorCount()", asMETHOD(Object, getLocatorCount), asCALL_THISCALL);
    objectMethod(engine, type, "Locator@+ getLocator(const String &in)", asFUNCTION(ObjectGetLocatorByName),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Locator@+ getLocator(qUInt n)", asFUNCTION(ObjectGetLocatorByIndex),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void set_userRef(iRefObj@)", asFUNCTION(ObjectSetUserRef), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "iRefObj@ get_userRef()", asFUNCTION(ObjectGetUserRef), asCALL_CDECL_OBJLAST);
}

static Object* ObjectFactoryDefault()
{
    return handOut(new Object(Object::OT_DEFAULT));
}

// A deep copy: its own model, skeleton and volume.
static Object* ObjectCopyFactory(const Object& other)
{
    return handOut(new Object(other, true));
}

static void registerObject(asIScriptEngine* engine)
{
    objectBehaviour(engine, "Object", asBEHAVE_FACTORY, "Object@ f()", asFUNCTION(ObjectFactoryDefault), asCALL_CDECL);
    objectBehaviour(engine, "Object", asBEHAVE_FACTORY, "Object @f(const Object &in)", asFUNCTION(ObjectCopyFactory),
                    asCALL_CDECL);
    registerObjectMemberSet(engine, "Object");
    ScriptApi::registerCastPair<Object, Entity>(engine, "Object", "Entity");
}

static ObjectFactory* ObjectFactoryFactory()
{
    return handOut(new ObjectFactory());
}

static ObjectFactory* ObjectFactoryWithPool(ResourcePool* pool)
{
    SharedPtr<ResourcePool> held = ScriptApi::takeHandle(pool);
    return handOut(new ObjectFactory(held.get()));
}

static Object* ObjectFactoryLoad(const String& file, ObjectFactory* factory)
{
    return handOut(factory->Load(file));
}

static Object* ObjectFactoryLoadWithMaterial(const String& file, const String& material, ObjectFactory* factory)
{
    return handOut(factory->Load(file, material));
}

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

static Object* ObjectFactoryCreatePoster(String* image, qMaterialType type, qDrawMode mode, ObjectFactory* factory)
{
    SharedPtr<String> held = ScriptApi::takeHandle(image);
    if (!ScriptApi::requireHandle(image, "Cannot make a poster without an image name"))
        return nullptr;
    return handOut(factory->createPoster(*held, type, mode));
}

static void registerObjectFactory(asIScriptEngine* engine)
{
    const char* type = "ObjectFactory";
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "ObjectFactory@ f()", asFUNCTION(ObjectFactoryFactory),
                    asCALL_CDECL);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "ObjectFactory@ f(ResourcePool@)",
                    asFUNCTION(ObjectFactoryWithPool), asCALL_CDECL);
    ScriptApi::registerRefCounting(engine, type);
    objectMethod(engine, type, "Object@ load(const String &in)", asFUNCTION(ObjectFactoryLoad), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Object@ load(const String &in, const String &in)",
                 asFUNCTION(ObjectFactoryLoadWithMaterial), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Object@ createCube()", asFUNCTION(ObjectFactoryCreateCube), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Object@ createSphere(qUInt complexity = 3)", asFUNCTION(ObjectFactoryCreateSphere),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Object@ createCone(qFloat radius = 1.0, qFloat length = 1.0, qUInt complexity = 15)",
                 asFUNCTION(ObjectFactoryCreateCone), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Object@ createCapsule(qFloat radius = 1.0, qFloat length = 1.0, qUInt complexity = 15)",
                 asFUNCTION(ObjectFactoryCreateCapsule), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "Object@ createCylinder(qFloat radius = 1.0, qFloat length = 1.0, qUInt complexity = 15)",
                 asFUNCTION(ObjectFactoryCreateCylinder), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "Object@ createPoster(const String@ image, qMaterialType typ = MT_TRANSPARENT, "
                 "qDrawMode = DM_EMISSIVE)",
                 asFUNCTION(ObjectFactoryCreatePoster), asCALL_CDECL_OBJLAST);
}

void registerObjectMembers(asIScriptEngine* engine)
{
    registerObject(engine);
    registerObjectFactory(engine);
}

} // namespace qalder
