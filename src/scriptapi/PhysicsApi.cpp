/*
 * Binds the physics layer to scripts in two phases: declarePhysicsTypes and declarePhysicsEnums
 * introduce the names, then registerPhysicsMembers fills in the members. Proxy, PlatformProxy and
 * CharacterProxy share one member set stamped out by the registerProxyMemberSet template. Each
 * subtype then adds its own members and a cast pair with Proxy. Damping and AutoDisable are
 * handle-less types reached through a proxy's getters. The three collision events are proxy
 * properties whose operators registerEventOperators binds to matching callback funcdefs. World
 * creates proxies and runs ray picks that call back into script through an ASDelegate.
 */
#include "core/PickingFunction.h"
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

// The events, Damping and AutoDisable are declared without handles. Scripts reach them only as
// properties or references belonging to a proxy, never as handles of their own.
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
}

void declarePhysicsEnums(asIScriptEngine* engine)
{
    // The bitmask is a plain uint32, so a value of 0xFFFFFFFF has all 32 bits set.
    ScriptRegistrar::typedefType(engine, "qCollisionGroupBitmask", "uint32");
    enumType(engine, "qProxyType");
    enumValue(engine, "qProxyType", "PT_STATIC", PT_STATIC);
    enumValue(engine, "qProxyType", "PT_DYNAMIC", PT_DYNAMIC);
    enumValue(engine, "qProxyType", "PT_KINEMATIC", PT_KINEMATIC);
}

// A null surface raises a script exception and yields a null hull. The const cast selects the
// Surface overload of Proxy::addConvexHull.
static ConvexHullGeom* ProxyAddConvexHullFromSurface(Surface* surface, const Transform& placement, Proxy* proxy)
{
    if (!ScriptApi::requireHandle(surface, "Cannot build a convex hull from a null surface"))
        return nullptr;
    return proxy->addConvexHull(static_cast<const Surface*>(surface), placement);
}

// Same as the surface case, but the const Model cast selects the model overload.
static ConvexHullGeom* ProxyAddConvexHullFromModel(Model* model, const Transform& placement, Proxy* proxy)
{
    if (!ScriptApi::requireHandle(model, "Cannot build a convex hull from a null model"))
        return nullptr;
    return proxy->addConvexHull(static_cast<const Model*>(model), placement);
}

// A null surface raises a script exception and adds nothing. The mesh itself is not returned to
// the script.
static void ProxyAddTriangleMeshFromSurface(Surface* surface, const Transform& placement, Proxy* proxy)
{
    if (ScriptApi::requireHandle(surface, "Cannot build a triangle mesh from a null surface"))
        proxy->addTriangleMesh(static_cast<const Surface*>(surface), placement);
}

// A null model raises a script exception and adds no mesh. The const cast selects the Model
// overload of addTriangleMesh.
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

// Registers the shared proxy members on type for class T. character chooses which set_damping
// binding is used.
template <class T> static void registerProxyMemberSet(asIScriptEngine* engine, const char* type, bool character)
{
    // When sharesMembersOf reports false for T, nothing at all is registered, not even reference
    // counting.
    if (!ScriptApi::sharesMembersOf<Proxy, T>(engine, type))
        return;
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // The three events are registered as properties of T, so scripts work on the proxy's own event
    // objects.
    r.property<&Proxy::collided, T>("CollidedEvent collided");
    r.property<&Proxy::colliding, T>("CollidingEvent colliding");
    r.property<&Proxy::collisionEnded, T>("CollisionEndedEvent collisionEnded");
    // Every shape defaults to density 1 and uses a default-constructed Transform as its placement.
    r.method("void addSphere(qFloat radius, qFloat density = 1.0, const Transform& in = Transform())",
             &Proxy::addSphere);
    r.method("void addBox(qFloat x, qFloat y, qFloat z, qFloat density = 1.0, const Transform& in = Transform())",
             &Proxy::addBox);
    r.method("void addCylinder(qFloat radius, qFloat length, qFloat density = 1.0, const Transform& in = Transform())",
             &Proxy::addCylinder);
    r.method("void addCapsule(qFloat radius, qFloat length, qFloat density = 1.0, const Transform& in = Transform())",
             &Proxy::addCapsule);
    r.method("void addCone(qFloat radius, qFloat length, qFloat density = 1.0, const Transform& in = Transform())",
             &Proxy::addCone);
    // The explicit signature selects the Transform-only overload of addConvexHull, which builds
    // from no surface or model.
    r.method<ConvexHullGeom*(const Transform&)>("ConvexHullGeom@+ addConvexHull(const Transform& in = Transform())",
                                                &Proxy::addConvexHull);
    r.method("ConvexHullGeom@+ addConvexHull(Surface@+ surface, const Transform& in = Transform())",
             ProxyAddConvexHullFromSurface);
    r.method("ConvexHullGeom@+ addConvexHull(Model@+ model, const Transform& in = Transform())",
             ProxyAddConvexHullFromModel);
    r.method("void addTriangleMesh(Surface@+ surface, const Transform& in = Transform())",
             ProxyAddTriangleMeshFromSurface);
    r.method("void addTriangleMesh(Model@+ model, const Transform& in = Transform())", ProxyAddTriangleMeshFromModel);
    // The plane takes only a vector and a distance, with no density or placement.
    r.method("void addPlane(const Vector3& in, qFloat distance)", &Proxy::addPlane);
    r.method("void enable()", &Proxy::enable);
    r.method("void disable()", &Proxy::disable);
    r.method("bool enabled() const", &Proxy::enabled);
    r.method("void set_offset(const Transform &in)", &Proxy::set_offset);
    r.method("const Transform& get_offset() const", &Proxy::get_offset);
    r.method("void set_type(qProxyType type)", &Proxy::set_type);
    r.method("qProxyType get_type() const", &Proxy::get_type);
    r.method("bool isColliding() const", &Proxy::isColliding);
    r.method("void enableCollisionResponse()", &Proxy::enableCollisionResponse);
    r.method("void disableCollisionResponse()", &Proxy::disableCollisionResponse);
    r.method("bool collisionResponseEnabled() const", &Proxy::collisionResponseEnabled);
    r.method("void enableWorldGravity()", &Proxy::enableWorldGravity);
    r.method("void disableWorldGravity()", &Proxy::disableWorldGravity);
    r.method("void set_mass(qFloat m)", &Proxy::set_mass);
    r.method("qFloat get_mass() const", &Proxy::get_mass);
    r.method("void set_bounciness(qFloat m)", &Proxy::set_bounciness);
    r.method("qFloat get_bounciness() const", &Proxy::get_bounciness);
    r.method("void set_friction(qFloat f)", &Proxy::set_friction);
    r.method("qFloat get_friction() const", &Proxy::get_friction);
    r.method("void set_collisionGroupBitmask(qCollisionGroupBitmask bitmask)", &Proxy::set_collisionGroupBitmask);
    r.method("qCollisionGroupBitmask get_collisionGroupBitmask() const", &Proxy::get_collisionGroupBitmask);
    r.method("void set_collidesWithBitmask(qCollisionGroupBitmask bitmask)", &Proxy::set_collidesWithBitmask);
    r.method("qCollisionGroupBitmask get_collidesWithBitmask() const", &Proxy::get_collidesWithBitmask);
    r.method("void set_force(const Vector3 &in)", &Proxy::set_force);
    // byValue adapts the getter to the by-value Vector3 return the script signature declares.
    r.method("Vector3 get_force() const", ScriptApi::byValue<&Proxy::get_force>);
    r.method("void set_torque(const Vector3 &in)", &Proxy::set_torque);
    r.method("Vector3 get_torque() const", ScriptApi::byValue<&Proxy::get_torque>);
    r.method("void setRelForce(const Vector3 &in, const Vector3 &in)", &Proxy::setRelForce);
    r.method("Vector3 getRelForce(Vector3 &out) const", ProxyGetRelForce);
    r.method("void applyImpulse(const Vector3 &in, const Vector3 &in = Vector3())", &Proxy::applyImpulse);
    r.method("void applyTorqueImpulse(const Vector3 &in)", &Proxy::applyTorqueImpulse);
    r.method("void set_gravity(const Vector3 &in)", &Proxy::set_gravity);
    r.method("Vector3 get_gravity() const", &Proxy::get_gravity);
    r.method("void set_rollingFriction(qFloat f)", &Proxy::set_rollingFriction);
    r.method("qFloat get_rollingFriction() const", &Proxy::get_rollingFriction);
    r.method("void set_angularFactor(const Vector3 &in)", &Proxy::set_angularFactor);
    r.method("Vector3 get_angularFactor() const", &Proxy::get_angularFactor);
    r.method("void set_linearFactor(const Vector3 &in)", &Proxy::set_linearFactor);
    r.method("Vector3 get_linearFactor() const", &Proxy::get_linearFactor);
    // AutoDisable and Damping come back as references into the proxy, so script changes made
    // through them act on the proxy's own settings.
    r.method("AutoDisable& get_autodisable()", &Proxy::get_autodisable);
    r.method("void set_autodisable(AutoDisable &in)", &Proxy::set_autodisable);
    r.method("Damping& get_damping()", &Proxy::get_damping);
    // Only CharacterProxy goes through CharacterSetDamping. Proxy and PlatformProxy bind
    // Proxy::set_damping directly.
    if (character)
        r.method("void set_damping(Damping &in)", CharacterSetDamping);
    else
        r.method("void set_damping(Damping &in)", &Proxy::set_damping);
}

// Damping exposes its linear and angular scales one at a time, or both together through setScale.
static void registerDamping(asIScriptEngine* engine)
{
    const char* type = "Damping";
    ScriptApi::TypeBinder r(engine, type);
    r.method("void setLinScale(qFloat scale)", &Damping::setLinScale);
    r.method("qFloat getLinScale() const", &Damping::getLinScale);
    r.method("void setAngScale(qFloat scale)", &Damping::setAngScale);
    r.method("qFloat getAngScale() const", &Damping::getAngScale);
    r.method("void setScale(qFloat linearScale, qFloat angularScale)", &Damping::setScale);
}

// AutoDisable exposes an on/off switch and separate linear and angular thresholds.
static void registerAutoDisable(asIScriptEngine* engine)
{
    const char* type = "AutoDisable";
    ScriptApi::TypeBinder r(engine, type);
    r.method("void enable()", &AutoDisable::enable);
    r.method("void disable()", &AutoDisable::disable);
    r.method("bool enabled() const", &AutoDisable::enabled);
    r.method("void setLinThreshold(qFloat)", &AutoDisable::setLinThreshold);
    r.method("qFloat getLinThreshold() const", &AutoDisable::getLinThreshold);
    r.method("void setAngThreshold(qFloat)", &AutoDisable::setAngThreshold);
    r.method("qFloat getAngThreshold() const", &AutoDisable::getAngThreshold);
}

// The shared member set comes first with character false, then the cast pair with Proxy, then the
// platform's up vector.
static void registerPlatformProxy(asIScriptEngine* engine)
{
    const char* type = "PlatformProxy";
    registerProxyMemberSet<PlatformProxy>(engine, type, false);
    ScriptApi::registerCastPair<PlatformProxy, Proxy>(engine, type, "Proxy");
    ScriptApi::TypeBinder r(engine, type);
    r.method("void set_up(const Vector3& in)", &PlatformProxy::set_up);
    // The platform returns its up vector by const reference, while CharacterProxy returns its own
    // by value.
    r.method("const Vector3& get_up() const", &PlatformProxy::get_up);
}

static void registerCharacterProxy(asIScriptEngine* engine)
{
    const char* type = "CharacterProxy";
    // character is true, so this type's set_damping goes through CharacterSetDamping.
    registerProxyMemberSet<CharacterProxy>(engine, type, true);
    ScriptApi::registerCastPair<CharacterProxy, Proxy>(engine, type, "Proxy");
    ScriptApi::TypeBinder r(engine, type);
    r.method("void set_up(const Vector3& in)", &CharacterProxy::set_up);
    r.method("Vector3 get_up() const", &CharacterProxy::get_up);
    r.method("void set_stepheight(qFloat h)", &CharacterProxy::set_stepheight);
    r.method("qFloat get_stepheight() const", &CharacterProxy::get_stepheight);
    r.method("void set_jumpspeed(qFloat s)", &CharacterProxy::set_jumpspeed);
    r.method("qFloat get_jumpspeed() const", &CharacterProxy::get_jumpspeed);
    r.method("void set_terminalspeed(qFloat s)", &CharacterProxy::set_terminalspeed);
    r.method("qFloat get_terminalspeed() const", &CharacterProxy::get_terminalspeed);
    r.method("void set_maxslope(qFloat s)", &CharacterProxy::set_maxslope);
    r.method("qFloat get_maxslope() const", &CharacterProxy::get_maxslope);
    r.method("void set_maxpenetration(qFloat d)", &CharacterProxy::set_maxpenetration);
    r.method("qFloat get_maxpenetration() const", &CharacterProxy::get_maxpenetration);
    r.method("bool onGround() const", &CharacterProxy::onGround);
    // When the script gives no vector, jump receives a default-constructed Vector3.
    r.method("void jump(const Vector3 &in = Vector3())", &CharacterProxy::jump);
    r.method("void move(const Vector3& in)", &CharacterProxy::move);
}

// The script name getNumberOfVertices maps to getVertexCount. addVertex updates the local bounding
// box unless updateLocalAABB is false.
static void registerConvexHullGeom(asIScriptEngine* engine)
{
    const char* type = "ConvexHullGeom";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.method("void addVertex(const Vector3& in, bool updateLocalAABB=true)", &ConvexHullGeom::addVertex);
    r.method("qUInt getNumberOfVertices() const", &ConvexHullGeom::getVertexCount);
    r.method("Vector3 getVertex(qUInt i) const", &ConvexHullGeom::getVertex);
}

// Exposes the normal, pos and appliedImpulse fields directly, so scripts read the CollisionInfo's
// own values.
static void registerCollisionInfo(asIScriptEngine* engine)
{
    const char* type = "CollisionInfo";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.property<&CollisionInfo::normal>("Vector3 normal");
    r.property<&CollisionInfo::pos>("Vector3 pos");
    r.property<&CollisionInfo::appliedImpulse>("qFloat appliedImpulse");
}

// The three create wrappers return @+ handles, so the script engine adds the reference for the
// script. From script, plain proxies default to static and platform proxies to kinematic.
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
    // A null callback raises a script exception, and the pick returns false without touching the
    // world.
    if (!ScriptApi::requireHandle(callback, "Cannot pick with a null callback"))
        return false;
    // The lambda copies the delegate pointer, so the delegate lives as long as any copy of pick.
    SharedPtr<ASDelegate> delegate = ASDelegate::create(callback);
    SharedPtr<World> held = SharedPtr<World>::fromBlock(ReferenceBlock::of(world));
    PickingFunction pick = [delegate](const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) {
        callPickingDelegate(object.get(), position, normal, *delegate);
    };
    // first and second pass through unchanged. From script both default to 0xFFFFFFFF, with every
    // bit set.
    return world->pickClosestObject(from, to, pick, first, second);
}

static void registerWorld(asIScriptEngine* engine)
{
    const char* type = "World";
    // World is reference counted and exposes gravity, proxy creation and picking. Scripts get
    // proxies from it through the create methods.
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    r.method("void set_gravity(const Vector3 &in)", &World::set_gravity);
    r.method("Vector3 get_gravity() const", &World::get_gravity);
    r.method("Proxy@+ createProxy(qProxyType type = PT_STATIC)", WorldCreateProxy);
    r.method("PlatformProxy@+ createPlatformProxy(qProxyType type = PT_KINEMATIC)", WorldCreatePlatformProxy);
    r.method("CharacterProxy@+ createCharacterProxy()", WorldCreateCharacterProxy);
    r.method("bool pickClosestObject(const Vector3& in, const Vector3& in, PickingCallback@, "
             "qCollisionGroupBitmask = 0xFFFFFFFF, qCollisionGroupBitmask = 0xFFFFFFFF)",
             WorldPickClosestObject);
}

// Order matters: Proxy's member set is registered before the subtypes add their cast pairs with
// it, and each callback funcdef is declared before registerEventOperators names it for its event.
// World is registered last.
void registerPhysicsMembers(asIScriptEngine* engine)
{
    registerProxyMemberSet<Proxy>(engine, "Proxy", false);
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
}

} // namespace qalder
