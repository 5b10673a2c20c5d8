#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "physics/Proxy.h"
#include "scene/Entity.h"
#include "scene/EntityProxy.h"
#include "scene/Link.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

namespace qalder {

// Plain entities and the member set that every entity type shares.

using ScriptRegistrar::objectBehaviour;
using ScriptRegistrar::objectMethod;

void declareEntityTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Entity");
}

// Scripts write through the reference without a notification, as into any other reference
// the engine hands out.
static Vector3& EntityGetScale(Entity* entity)
{
    return const_cast<Vector3&>(entity->get_scale());
}

// With a live physics body its velocities are the real ones; the entity's own are kept for
// when it has none.
static void EntitySetLinVel(const Vector3& velocity, Entity* entity)
{
    if (EntityProxy* proxy = entity->get_proxy())
        proxy->setLinVel(velocity);
    else
        entity->set_linVel(velocity);
}

static Vector3 EntityGetLinVel(const Entity* entity)
{
    if (EntityProxy* proxy = entity->get_proxy())
        return proxy->getLinVel();
    return entity->get_linVel();
}

static void EntitySetAngVel(const Vector3& velocity, Entity* entity)
{
    if (EntityProxy* proxy = entity->get_proxy())
        proxy->setAngVel(velocity);
    else
        entity->set_angVel(velocity);
}

static Vector3 EntityGetAngVel(const Entity* entity)
{
    if (EntityProxy* proxy = entity->get_proxy())
        return proxy->getAngVel();
    return entity->get_angVel();
}

// Looking at nothing is a script error, not a silent no-op; the call stays virtual.
static void EntityLookAt(const Entity* target, const Vector3& up, Entity* entity)
{
    if (ScriptApi::requireHandle(target, "Cannot look at a null entity"))
        entity->lookAt(target, up);
}

// Scripts know only physics proxies: another kind reads as none.
static Proxy* EntityGetProxy(const Entity* entity)
{
    return dynamic_cast<Proxy*>(entity->get_proxy());
}

static void EntitySetProxy(Proxy* proxy, Entity* entity)
{
    entity->set_proxy(proxy);
}

static void registerTransformMembers(asIScriptEngine* engine, const char* type)
{
    objectMethod(engine, type, "void setRotation(const Vector3 &in, qFloat)",
                 asMETHODPR(Entity, setRotation, (const Vector3&, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setRotation(qFloat, qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, setRotation, (float, float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setRotation(const Quaternion &in)",
                 asMETHODPR(Entity, setRotation, (const Quaternion&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void rotate(const Vector3 &in, qFloat)",
                 asMETHODPR(Entity, rotate, (const Vector3&, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void rotate(qFloat, qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, rotate, (float, float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void rotate(const Quaternion &in)",
                 asMETHODPR(Entity, rotate, (const Quaternion&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relRotate(const Vector3 &in, qFloat)",
                 asMETHODPR(Entity, relRotate, (const Vector3&, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relRotate(qFloat, qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, relRotate, (float, float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relRotate(const Quaternion &in)",
                 asMETHODPR(Entity, relRotate, (const Quaternion&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setPosition(const Vector3 &in)",
                 asMETHODPR(Entity, setPosition, (const Vector3&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setPosition(qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, setPosition, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void translate(const Vector3 &in)",
                 asMETHODPR(Entity, translate, (const Vector3&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void translate(qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, translate, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relTranslate(const Vector3 &in)",
                 asMETHODPR(Entity, relTranslate, (const Vector3&), void), asCALL_THISCALL);
    objectMethod(engine, type, "void relTranslate(qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, relTranslate, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setScale(const Vector3 &in)", asMETHODPR(Entity, setScale, (const Vector3&), void),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setScale(qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, setScale, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void setScale(qFloat)", asMETHODPR(Entity, setScale, (float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void scale(const Vector3 &in)", asMETHODPR(Entity, scale, (const Vector3&), void),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void scale(qFloat, qFloat, qFloat)",
                 asMETHODPR(Entity, scale, (float, float, float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void scale(qFloat)", asMETHODPR(Entity, scale, (float), void), asCALL_THISCALL);
    objectMethod(engine, type, "void set_position(const Vector3 &in)", asMETHOD(Entity, set_position), asCALL_THISCALL);
    objectMethod(engine, type, "const Vector3& get_position() const", asMETHOD(Entity, get_position), asCALL_THISCALL);
    objectMethod(engine, type, "const Quaternion& get_quaternion() const", asMETHOD(Entity, get_quaternion),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_quaternion(const Quaternion& in)", asMETHOD(Entity, set_quaternion),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_scale(const Vector3 &in)", asMETHOD(Entity, set_scale), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3& get_scale() const", asFUNCTION(EntityGetScale), asCALL_CDECL_OBJLAST);
}

void registerEntityMemberSet(asIScriptEngine* engine, const char* type)
{
    ScriptApi::registerRefCounting(engine, type);
    registerTransformMembers(engine, type);
    objectMethod(engine, type, "void lookAt(const Entity@+ entity, const Vector3& in = Vector3(0,0,1))",
                 asFUNCTION(EntityLookAt), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 get_direction()", asMETHOD(Entity, get_direction), asCALL_THISCALL);
    objectMethod(engine, type, "Link@+ get_link()", asMETHOD(Entity, get_link), asCALL_THISCALL);
    objectMethod(engine, type, "void set_link(Link@+)", asMETHOD(Entity, set_link), asCALL_THISCALL);
    objectMethod(engine, type, "Proxy@+ get_proxy() const", asFUNCTION(EntityGetProxy), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void set_proxy(Proxy@+)", asFUNCTION(EntitySetProxy), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "qEntityType get_entityType()", asMETHOD(Entity, get_entityType), asCALL_THISCALL);
    objectMethod(engine, type, "void set_linVel(const Vector3 &in)", asFUNCTION(EntitySetLinVel), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 get_linVel() const", asFUNCTION(EntityGetLinVel), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void set_angVel(const Vector3 &in)", asFUNCTION(EntitySetAngVel), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Vector3 get_angVel() const", asFUNCTION(EntityGetAngVel), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "const Transform& get_xForm()", asMETHOD(Entity, get_xForm), asCALL_THISCALL);
    objectMethod(engine, type, "void set_xForm(const Transform& in)", asMETHOD(Entity, set_xForm), asCALL_THISCALL);
}

static Entity* EntityFactory()
{
    return ScriptApi::handOut(new Entity(ET_UNKNOWN));
}

static Entity* EntityTypedFactory(qEntityType type)
{
    return ScriptApi::handOut(new Entity(type));
}

void registerEntityFactories(asIScriptEngine* engine)
{
    objectBehaviour(engine, "Entity", asBEHAVE_FACTORY, "Entity @f()", asFUNCTION(EntityFactory), asCALL_CDECL);
    objectBehaviour(engine, "Entity", asBEHAVE_FACTORY, "Entity @f(qEntityType)", asFUNCTION(EntityTypedFactory),
                    asCALL_CDECL);
    registerEntityMemberSet(engine, "Entity");
}

} // namespace qalder
