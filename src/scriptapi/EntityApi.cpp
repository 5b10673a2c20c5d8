/*
 * Binds plain entities and the member set every entity type shares: reference counting, transform
 * setters, looking at a target, link and physics proxy, and velocities. Velocity accessors prefer
 * a live physics proxy and fall back to the entity's own fields. registerEntityFactories adds the
 * two factories for Entity itself and then applies the generic entity members.
 */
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

void declareEntityTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Entity");
}

// Scripts write through the reference without a notification, as into any other reference
// the engine hands out.
static Vector3& EntityGetScale(Entity* entity)
{
    // The const is cast away so the returned reference lets scripts write the entity's scale in
    // place.
    return const_cast<Vector3&>(entity->get_scale());
}

// With a live physics body its velocities are the real ones; the entity's own are kept for
// when it has none.
static void EntitySetLinVel(const Vector3& velocity, Entity* entity)
{
    // A proxy receives the velocity in place of the entity, so the entity's own field stays as it
    // was while a proxy exists.
    if (EntityProxy* proxy = entity->get_proxy())
        proxy->setLinVel(velocity);
    else
        entity->set_linVel(velocity);
}

static Vector3 EntityGetLinVel(const Entity* entity)
{
    // The getters mirror the setters, so a script reads back the same source it wrote to.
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
    // The dynamic_cast yields null for any proxy that is not a physics Proxy, so scripts see a
    // null handle.
    return dynamic_cast<Proxy*>(entity->get_proxy());
}

static void EntitySetProxy(Proxy* proxy, Entity* entity)
{
    // Null is passed on as is, leaving its meaning to Entity::set_proxy.
    entity->set_proxy(proxy);
}

static void registerTransformMembers(asIScriptEngine* engine, const char* type)
{
    ScriptApi::TypeBinder r(engine, type);
    // The explicit signature picks one C++ overload of each name for each script overload; without
    // it the member pointer would be ambiguous.
    r.method<void(const Vector3&, float)>("void setRotation(const Vector3 &in, qFloat)", &Entity::setRotation);
    r.method<void(float, float, float, float)>("void setRotation(qFloat, qFloat, qFloat, qFloat)",
                                               &Entity::setRotation);
    r.method<void(const Quaternion&)>("void setRotation(const Quaternion &in)", &Entity::setRotation);
    r.method<void(const Vector3&, float)>("void rotate(const Vector3 &in, qFloat)", &Entity::rotate);
    r.method<void(float, float, float, float)>("void rotate(qFloat, qFloat, qFloat, qFloat)", &Entity::rotate);
    r.method<void(const Quaternion&)>("void rotate(const Quaternion &in)", &Entity::rotate);
    r.method<void(const Vector3&, float)>("void relRotate(const Vector3 &in, qFloat)", &Entity::relRotate);
    r.method<void(float, float, float, float)>("void relRotate(qFloat, qFloat, qFloat, qFloat)", &Entity::relRotate);
    r.method<void(const Quaternion&)>("void relRotate(const Quaternion &in)", &Entity::relRotate);
    r.method<void(const Vector3&)>("void setPosition(const Vector3 &in)", &Entity::setPosition);
    r.method<void(float, float, float)>("void setPosition(qFloat, qFloat, qFloat)", &Entity::setPosition);
    r.method<void(const Vector3&)>("void translate(const Vector3 &in)", &Entity::translate);
    r.method<void(float, float, float)>("void translate(qFloat, qFloat, qFloat)", &Entity::translate);
    r.method<void(const Vector3&)>("void relTranslate(const Vector3 &in)", &Entity::relTranslate);
    r.method<void(float, float, float)>("void relTranslate(qFloat, qFloat, qFloat)", &Entity::relTranslate);
    r.method<void(const Vector3&)>("void setScale(const Vector3 &in)", &Entity::setScale);
    r.method<void(float, float, float)>("void setScale(qFloat, qFloat, qFloat)", &Entity::setScale);
    r.method<void(float)>("void setScale(qFloat)", &Entity::setScale);
    r.method<void(const Vector3&)>("void scale(const Vector3 &in)", &Entity::scale);
    r.method<void(float, float, float)>("void scale(qFloat, qFloat, qFloat)", &Entity::scale);
    r.method<void(float)>("void scale(qFloat)", &Entity::scale);
    // The set_/get_ pairs appear to scripts as the position, quaternion and scale properties.
    r.method("void set_position(const Vector3 &in)", &Entity::set_position);
    r.method("const Vector3& get_position() const", &Entity::get_position);
    r.method("const Quaternion& get_quaternion() const", &Entity::get_quaternion);
    r.method("void set_quaternion(const Quaternion& in)", &Entity::set_quaternion);
    r.method("void set_scale(const Vector3 &in)", &Entity::set_scale);
    // Declared const to scripts even though it returns a writable reference.
    r.method("Vector3& get_scale() const", EntityGetScale);
}

void MemberSets::entity(asIScriptEngine* engine, const char* type)
{
    ScriptApi::registerRefCounting(engine, type);
    registerTransformMembers(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The up vector defaults to (0,0,1) when a script omits it.
    r.method("void lookAt(const Entity@+ entity, const Vector3& in = Vector3(0,0,1))", EntityLookAt);
    r.method("Vector3 get_direction()", &Entity::get_direction);
    r.method("Link@+ get_link()", &Entity::get_link);
    r.method("void set_link(Link@+)", &Entity::set_link);
    r.method("Proxy@+ get_proxy() const", EntityGetProxy);
    r.method("void set_proxy(Proxy@+)", EntitySetProxy);
    r.method("qEntityType get_entityType()", &Entity::get_entityType);
    r.method("void set_linVel(const Vector3 &in)", EntitySetLinVel);
    r.method("Vector3 get_linVel() const", EntityGetLinVel);
    r.method("void set_angVel(const Vector3 &in)", EntitySetAngVel);
    r.method("Vector3 get_angVel() const", EntityGetAngVel);
    r.method("const Transform& get_xForm()", &Entity::get_xForm);
    r.method("void set_xForm(const Transform& in)", &Entity::set_xForm);
}

static Entity* EntityFactory()
{
    // The argument-free factory makes an entity of type ET_UNKNOWN.
    return ScriptApi::handOut(new Entity(ET_UNKNOWN));
}

static Entity* EntityTypedFactory(qEntityType type)
{
    return ScriptApi::handOut(new Entity(type));
}

void registerEntityFactories(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder r(engine, "Entity");
    r.behaviour(asBEHAVE_FACTORY, "Entity @f()", EntityFactory);
    r.behaviour(asBEHAVE_FACTORY, "Entity @f(qEntityType)", EntityTypedFactory);
    // The factories are bound before the generic entity members, which apply to Entity the same
    // set the other entity types get.
    registerEntityMembers<Entity>(engine, "Entity");
}

} // namespace qalder
