#include "math/Transform.h"
#include "math/Vector3.h"
#include "physics/CharacterProxy.h"
#include "physics/CollisionInfo.h"
#include "physics/Geom.h"
#include "physics/KinematicCharacterProxy.h"
#include "physics/PlatformProxy.h"
#include "physics/Proxy.h"
#include "physics/ProxySettings.h"
#include "physics/World.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "scene/Object.h"
#include "scene/PickingFunction.h"
#include "script/ASDelegate.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>

namespace qalder {

// The physics world, its proxies with their settings, convex hulls and collision events.

using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;
using ScriptRegistrar::objectMethod;

void declarePhysicsTypes(asIScriptEngine* engine)
{
    ScriptApi::declareNoHandleType(engine, "CollidedEvent");
    ScriptApi::declareNoHandleType(engine, "CollidingEvent");
    ScriptApi::declareNoHandleType(engine, "CollisionEndedEvent");
    ScriptApi::declareRefType(engine, "CollisionInfo");
    ScriptApi::declareRefType(engine, "Proxy");
    ScriptApi::declareRefType(engine, "PlatformProxy");
    ScriptApi::declareRefType(engine, "CharacterProxy");
    ScriptApi::declareRefType(engine, "Joint");
    ScriptApi::declareRefType(engine, "World");
    ScriptApi::declareNoHandleType(engine, "Damping");
    ScriptApi::declareNoHandleType(engine, "AutoDisable");
    ScriptApi::declareRefType(engine, "ConvexHullGeom");
    declareJointTypes(engine);
    ScriptRegistrar::typedefType(engine, "qCollisionGroupBitmask", "uint32");
    enumType(engine, "qProxyType");
    enumValue(engine, "qProxyType", "PT_STATIC", PT_STATIC);
    enumValue(engine, "qProxyType", "PT_DYNAMIC", PT_DYNAMIC);
    enumValue(engine, "qProxyType", "PT_KINEMATIC", PT_KINEMATIC);
}

// Proxy is not standard-layout, but has no virtual base: the offsets are fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static int CollidedOffset()
{
    return static_cast<int>(offsetof(Proxy, collided));
}
static int CollidingOffset()
{
    return static_cast<int>(offsetof(Proxy, colliding));
}
static int CollisionEndedOffset()
{
    return static_cast<int>(offsetof(Proxy, collisionEnded));
}
#pragma GCC diagnostic pop

static ConvexHullGeom* ProxyAddConvexHullFromSurface(Surface* surface, const Transform& placement, Proxy* proxy)
{
    if (!ScriptApi::requireHandle(surface, "Cannot build a convex hull from a null surface"))
        return nullptr;
    return proxy->addConvexHull(static_cast<const Surface*>(surface), placement);
}

static ConvexHullGeom* ProxyAddConvexHullFromModel(Model* model, const Transform& placement, Proxy* proxy)
{
    if (!ScriptApi::requireHandle(model, "Cannot build a convex hull from a null model"))
        return nullptr;
    return proxy->addConvexHull(static_cast<const Model*>(model), placement);
}

static void ProxyAddTriangleMeshFromSurface(Surface* surface, const Transform& placement, Proxy* proxy)
{
    if (ScriptApi::requireHandle(surface, "Cannot build a triangle mesh from a null surface"))
        proxy->addTriangleMesh(static_cast<const Surface*>(surface), placement);
}

static void ProxyAddTriangleMeshFromModel(Model* model, const Transform& placement, Proxy* proxy)
{
    if (ScriptApi::requireHandle(model, "Cannot build a triangle mesh from a null model"))
        proxy->addTriangleMesh(static_cast<const Model*>(model), placement);
}

static Vector3 ProxyGetRelForce(Vector3& relativePosition, const Proxy* proxy)
{
    return proxy->getRelForce(relativePosition);
}

static void CharacterSetDamping(const Damping& value, CharacterProxy* character)
{
    character->set_damping(value.getLinScale(), value.getAngScale());
}

static void registerProxyMemberSet(asIScriptEngine* engine, const char* type, bool character)
{
    ScriptApi::registerRefCounting(engine, type);
    ScriptRegistrar::objectProperty(engine, type, "CollidedEvent collided", CollidedOffset());
    ScriptRegistrar::objectProperty(engine, type, "CollidingEvent colliding", CollidingOffset());
    ScriptRegistrar::objectProperty(engine, type, "CollisionEndedEvent collisionEnded", CollisionEndedOffset());
    objectMethod(engine, type, "void addSphere(qFloat radius, qFloat density = 1.0, const Transform& in = Transform())",
                 asMETHOD(Proxy, addSphere), asCALL_THISCALL);
    objectMethod(engine, type,
                 "void addBox(qFloat x, qFloat y, qFloat z, qFloat density = 1.0, const Transform& in = Transform())",
                 asMETHOD(Proxy, addBox), asCALL_THISCALL);
    objectMethod(
        engine, type,
        "void addCylinder(qFloat radius, qFloat length, qFloat density = 1.0, const Transform& in = Transform())",
        asMETHOD(Proxy, addCylinder), asCALL_THISCALL);
    objectMethod(
        engine, type,
        "void addCapsule(qFloat radius, qFloat length, qFloat density = 1.0, const Transform& in = Transform())",
        asMETHOD(Proxy, addCapsule), asCALL_THISCALL);
    objectMethod(engine, type,
                 "void addCone(qFloat radius, qFloat length, qFloat density = 1.0, const Transform& in = Transform())",
                 asMETHOD(Proxy, addCone), asCALL_THISCALL);
    objectMethod(engine, type, "ConvexHullGeom@+ addConvexHull(const Transform& in = Transform())",
                 asMETHODPR(Proxy, addConvexHull, (const Transform&), ConvexHullGeom*), asCALL_THISCALL);
    objectMethod(engine, type, "ConvexHullGeom@+ addConvexHull(Surface@+ surface, const Transform& in = Transform())",
                 asFUNCTION(ProxyAddConvexHullFromSurface), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "ConvexHullGeom@+ addConvexHull(Model@+ model, const Transform& in = Transform())",
                 asFUNCTION(ProxyAddConvexHullFromModel), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void addTriangleMesh(Surface@+ surface, const Transform& in = Transform())",
                 asFUNCTION(ProxyAddTriangleMeshFromSurface), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void addTriangleMesh(Model@+ model, const Transform& in = Transform())",
                 asFUNCTION(ProxyAddTriangleMeshFromModel), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void addPlane(const Vector3& in, qFloat distance)", asMETHOD(Proxy, addPlane),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void enable()", asMETHOD(Proxy, enable), asCALL_THISCALL);
    objectMethod(engine, type, "void disable()", asMETHOD(Proxy, disable), asCALL_THISCALL);
    objectMethod(engine, type, "bool enabled() const", asMETHOD(Proxy, enabled), asCALL_THISCALL);
    objectMethod(engine, type, "void set_offset(const Transform &in)", asMETHOD(Proxy, set_offset), asCALL_THISCALL);
    objectMethod(engine, type, "const Transform& get_offset() const", asMETHOD(Proxy, get_offset), asCALL_THISCALL);
    objectMethod(engine, type, "void set_type(qProxyType type)", asMETHOD(Proxy, set_type), asCALL_THISCALL);
    objectMethod(engine, type, "qProxyType get_type() const", asMETHOD(Proxy, get_type), asCALL_THISCALL);
    objectMethod(engine, type, "bool isColliding() const", asMETHOD(Proxy, isColliding), asCALL_THISCALL);
    objectMethod(engine, type, "void enableCollisionResponse()", asMETHOD(Proxy, enableCollisionResponse),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void disableCollisionResponse()", asMETHOD(Proxy, disableCollisionResponse),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool collisionResponseEnabled() const", asMETHOD(Proxy, collisionResponseEnabled),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void enableWorldGravity()", asMETHOD(Proxy, enableWorldGravity), asCALL_THISCALL);
    objectMethod(engine, type, "void disableWorldGravity()", asMETHOD(Proxy, disableWorldGravity), asCALL_THISCALL);
    objectMethod(engine, type, "void set_mass(qFloat m)", asMETHOD(Proxy, set_mass), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_mass() const", asMETHOD(Proxy, get_mass), asCALL_THISCALL);
    objectMethod(engine, type, "void set_bounciness(qFloat m)", asMETHOD(Proxy, set_bounciness), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_bounciness() const", asMETHOD(Proxy, get_bounciness), asCALL_THISCALL);
    objectMethod(engine, type, "void set_friction(qFloat f)", asMETHOD(Proxy, set_friction), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_friction() const", asMETHOD(Proxy, get_friction), asCALL_THISCALL);
    objectMethod(engine, type, "void set_collisionGroupBitmask(qCollisionGroupBitmask bitmask)",
                 asMETHOD(Proxy, set_collisionGroupBitmask), asCALL_THISCALL);
    objectMethod(engine, type, "qCollisionGroupBitmask get_collisionGroupBitmask() const",
                 asMETHOD(Proxy, get_collisionGroupBitmask), asCALL_THISCALL);
    objectMethod(engine, type, "void set_collidesWithBitmask(qCollisionGroupBitmask bitmask)",
                 asMETHOD(Proxy, set_collidesWithBitmask), asCALL_THISCALL);
    objectMethod(engine, type, "qCollisionGroupBitmask get_collidesWithBitmask() const",
                 asMETHOD(Proxy, get_collidesWithBitmask), asCALL_THISCALL);
    objectMethod(engine, type, "void set_force(const Vector3 &in)", asMETHOD(Proxy, set_force), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 get_force() const", asFUNCTION(ScriptApi::byValue<&Proxy::get_force>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void set_torque(const Vector3 &in)", asMETHOD(Proxy, set_torque), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 get_torque() const", asFUNCTION(ScriptApi::byValue<&Proxy::get_torque>),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setRelForce(const Vector3 &in, const Vector3 &in)", asMETHOD(Proxy, setRelForce),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getRelForce(Vector3 &out) const", asFUNCTION(ProxyGetRelForce),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void applyImpulse(const Vector3 &in, const Vector3 &in = Vector3())",
                 asMETHOD(Proxy, applyImpulse), asCALL_THISCALL);
    objectMethod(engine, type, "void applyTorqueImpulse(const Vector3 &in)", asMETHOD(Proxy, applyTorqueImpulse),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_gravity(const Vector3 &in)", asMETHOD(Proxy, set_gravity), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 get_gravity() const", asMETHOD(Proxy, get_gravity), asCALL_THISCALL);
    objectMethod(engine, type, "void set_rollingFriction(qFloat f)", asMETHOD(Proxy, set_rollingFriction),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_rollingFriction() const", asMETHOD(Proxy, get_rollingFriction),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_angularFactor(const Vector3 &in)", asMETHOD(Proxy, set_angularFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 get_angularFactor() const", asMETHOD(Proxy, get_angularFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_linearFactor(const Vector3 &in)", asMETHOD(Proxy, set_linearFactor),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 get_linearFactor() const", asMETHOD(Proxy, get_linearFactor), asCALL_THISCALL);
    objectMethod(engine, type, "AutoDisable& get_autodisable()", asMETHOD(Proxy, get_autodisable), asCALL_THISCALL);
    objectMethod(engine, type, "void set_autodisable(AutoDisable &in)", asMETHOD(Proxy, set_autodisable),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Damping& get_damping()", asMETHOD(Proxy, get_damping), asCALL_THISCALL);
    if (character)
        objectMethod(engine, type, "void set_damping(Damping &in)", asFUNCTION(CharacterSetDamping),
                     asCALL_CDECL_OBJLAST);
    else
        objectMethod(engine, type, "void set_damping(Damping &in)", asMETHOD(Proxy, set_damping), asCALL_THISCALL);
}

static void registerDamping(asIScriptEngine* engine)
{
    const char* type = "Damping";
    objectMethod(engine, type, "void setLinScale(qFloat scale)", asMETHOD(Damping, setLinScale), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLinScale() const", asMETHOD(Damping, getLinScale), asCALL_THISCALL);
    objectMethod(engine, type, "void setAngScale(qFloat scale)", asMETHOD(Damping, setAngScale), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getAngScale() const", asMETHOD(Damping, getAngScale), asCALL_THISCALL);
    objectMethod(engine, type, "void setScale(qFloat linearScale, qFloat angularScale)", asMETHOD(Damping, setScale),
                 asCALL_THISCALL);
}

static void registerAutoDisable(asIScriptEngine* engine)
{
    const char* type = "AutoDisable";
    objectMethod(engine, type, "void enable()", asMETHOD(AutoDisable, enable), asCALL_THISCALL);
    objectMethod(engine, type, "void disable()", asMETHOD(AutoDisable, disable), asCALL_THISCALL);
    objectMethod(engine, type, "bool enabled() const", asMETHOD(AutoDisable, enabled), asCALL_THISCALL);
    objectMethod(engine, type, "void setLinThreshold(qFloat)", asMETHOD(AutoDisable, setLinThreshold), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getLinThreshold() const", asMETHOD(AutoDisable, getLinThreshold),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void setAngThreshold(qFloat)", asMETHOD(AutoDisable, setAngThreshold), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat getAngThreshold() const", asMETHOD(AutoDisable, getAngThreshold),
                 asCALL_THISCALL);
}

static void registerPlatformProxy(asIScriptEngine* engine)
{
    const char* type = "PlatformProxy";
    registerProxyMemberSet(engine, type, false);
    ScriptApi::registerCastPair<PlatformProxy, Proxy>(engine, type, "Proxy");
    objectMethod(engine, type, "void set_up(const Vector3& in)", asMETHOD(PlatformProxy, set_up), asCALL_THISCALL);
    objectMethod(engine, type, "const Vector3& get_up() const", asMETHOD(PlatformProxy, get_up), asCALL_THISCALL);
}

static void registerCharacterProxy(asIScriptEngine* engine)
{
    const char* type = "CharacterProxy";
    registerProxyMemberSet(engine, type, true);
    ScriptApi::registerCastPair<CharacterProxy, Proxy>(engine, type, "Proxy");
    objectMethod(engine, type, "void set_up(const Vector3& in)", asMETHOD(CharacterProxy, set_up), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 get_up() const", asMETHOD(CharacterProxy, get_up), asCALL_THISCALL);
    objectMethod(engine, type, "void set_stepheight(qFloat h)", asMETHOD(CharacterProxy, set_stepheight),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_stepheight() const", asMETHOD(CharacterProxy, get_stepheight),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_jumpspeed(qFloat s)", asMETHOD(CharacterProxy, set_jumpspeed),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_jumpspeed() const", asMETHOD(CharacterProxy, get_jumpspeed),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_terminalspeed(qFloat s)", asMETHOD(CharacterProxy, set_terminalspeed),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_terminalspeed() const", asMETHOD(CharacterProxy, get_terminalspeed),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void set_maxslope(qFloat s)", asMETHOD(CharacterProxy, set_maxslope), asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_maxslope() const", asMETHOD(CharacterProxy, get_maxslope), asCALL_THISCALL);
    objectMethod(engine, type, "void set_maxpenetration(qFloat d)", asMETHOD(CharacterProxy, set_maxpenetration),
                 asCALL_THISCALL);
    objectMethod(engine, type, "qFloat get_maxpenetration() const", asMETHOD(CharacterProxy, get_maxpenetration),
                 asCALL_THISCALL);
    objectMethod(engine, type, "bool onGround() const", asMETHOD(CharacterProxy, onGround), asCALL_THISCALL);
    objectMethod(engine, type, "void jump(const Vector3 &in = Vector3())", asMETHOD(CharacterProxy, jump),
                 asCALL_THISCALL);
    objectMethod(engine, type, "void move(const Vector3& in)", asMETHOD(CharacterProxy, move), asCALL_THISCALL);
}

static void registerConvexHullGeom(asIScriptEngine* engine)
{
    const char* type = "ConvexHullGeom";
    ScriptApi::registerRefCounting(engine, type);
    objectMethod(engine, type, "void addVertex(const Vector3& in, bool updateLocalAABB=true)",
                 asMETHOD(ConvexHullGeom, addVertex), asCALL_THISCALL);
    objectMethod(engine, type, "qUInt getNumberOfVertices() const", asMETHOD(ConvexHullGeom, getVertexCount),
                 asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 getVertex(qUInt i) const", asMETHOD(ConvexHullGeom, getVertex),
                 asCALL_THISCALL);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static void registerCollisionInfo(asIScriptEngine* engine)
{
    const char* type = "CollisionInfo";
    ScriptApi::registerRefCounting(engine, type);
    ScriptRegistrar::objectProperty(engine, type, "Vector3 normal", static_cast<int>(offsetof(CollisionInfo, normal)));
    ScriptRegistrar::objectProperty(engine, type, "Vector3 pos", static_cast<int>(offsetof(CollisionInfo, pos)));
    ScriptRegistrar::objectProperty(engine, type, "qFloat appliedImpulse",
                                    static_cast<int>(offsetof(CollisionInfo, appliedImpulse)));
}
#pragma GCC diagnostic pop

static Proxy* WorldCreateProxy(qProxyType type, World* world)
{
    return world->createProxy(type);
}

static PlatformProxy* WorldCreatePlatformProxy(qProxyType type, World* world)
{
    return world->createPlatformProxy(type);
}

static CharacterProxy* WorldCreateCharacterProxy(World* world)
{
    return world->createCharacterProxy();
}

// The callback runs once, before the pick returns; the world is held meanwhile, since the
// callback may drop the script's last handle to it.
static bool WorldPickClosestObject(const Vector3& from, const Vector3& to, asIScriptFunction* callback, uint32_t first,
                                   uint32_t second, World* world)
{
    if (!ScriptApi::requireHandle(callback, "Cannot pick with a null callback"))
        return false;
    SharedPtr<ASDelegate> delegate = ASDelegate::create(callback);
    SharedPtr<World> held = SharedPtr<World>::fromBlock(ReferenceBlock::of(world));
    PickingFunction pick = [delegate](const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) {
        callPickingDelegate(object.get(), position, normal, *delegate);
    };
    return world->pickClosestObject(from, to, pick, first, second);
}

static void registerWorld(asIScriptEngine* engine)
{
    const char* type = "World";
    ScriptApi::registerRefCounting(engine, type);
    objectMethod(engine, type, "void set_gravity(const Vector3 &in)", asMETHOD(World, set_gravity), asCALL_THISCALL);
    objectMethod(engine, type, "Vector3 get_gravity() const", asMETHOD(World, get_gravity), asCALL_THISCALL);
    objectMethod(engine, type, "Proxy@+ createProxy(qProxyType type = PT_STATIC)", asFUNCTION(WorldCreateProxy),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "PlatformProxy@+ createPlatformProxy(qProxyType type = PT_KINEMATIC)",
                 asFUNCTION(WorldCreatePlatformProxy), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "CharacterProxy@+ createCharacterProxy()", asFUNCTION(WorldCreateCharacterProxy),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type,
                 "bool pickClosestObject(const Vector3& in, const Vector3& in, PickingCallback@, "
                 "qCollisionGroupBitmask = 0xFFFFFFFF, qCollisionGroupBitmask = 0xFFFFFFFF)",
                 asFUNCTION(WorldPickClosestObject), asCALL_CDECL_OBJLAST);
    registerWorldJointFactories(engine);
}

void registerPhysicsMembers(asIScriptEngine* engine)
{
    registerProxyMemberSet(engine, "Proxy", false);
    registerDamping(engine);
    registerAutoDisable(engine);
    registerPlatformProxy(engine);
    registerCharacterProxy(engine);
    registerConvexHullGeom(engine);
    registerCollisionInfo(engine);
    ScriptRegistrar::funcdef(engine, "void CollidedCallback(Entity@ p1, Entity@ p2, CollisionInfo@ ci)");
    ScriptRegistrar::funcdef(engine, "void CollidingCallback(Entity@ p1, Entity@ p2, CollisionInfo@ ci)");
    ScriptRegistrar::funcdef(engine, "void CollisionEndedCallback(Entity@ p1, Entity@ p2)");
    registerEventOperators(engine, "CollidedEvent", "CollidedCallback");
    registerEventOperators(engine, "CollidingEvent", "CollidingCallback");
    registerEventOperators(engine, "CollisionEndedEvent", "CollisionEndedCallback");
    registerWorld(engine);
    registerJointMembers(engine);
}

} // namespace qalder
