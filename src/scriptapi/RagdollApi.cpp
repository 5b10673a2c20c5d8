/*
 * Exposes Ragdoll to scripts as a reference type with a factory, bone lookup and removal, an
 * enable switch, gravity and two collision bitmasks. Its RagdollController is reached through the
 * ragdoll's controller property, which binds get_mode and set_mode. The declare functions register
 * only the type names, so other declarations can name Ragdoll and RagdollController before
 * registerRagdollMembers binds their members. Each wrapper takes the ragdoll as its last parameter
 * so that a free function can stand in for a method, and passes any returned object through
 * handOut.
 */
#include "animation/Ragdoll.h"
#include "core/String.h"
#include "math/Transform.h"
#include "math/Vector3.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>

namespace qalder {

using ScriptApi::handOut;

static Ragdoll* RagdollFactory()
{
    return handOut(new Ragdoll());
}

// A script may leave out the offset; the declaration then passes a default-built Transform.
static Bone* RagdollAddBone(const String& name, const String& skelBoneName, const Transform& offset, Ragdoll* ragdoll)
{
    return handOut(ragdoll->addBone(name, skelBoneName, offset));
}

static Bone* RagdollBoneByName(const String& name, const Ragdoll* ragdoll)
{
    return handOut(ragdoll->getBone(name));
}

// The two getBone overloads differ only in their argument, a String name or a qUInt index, and
// both return the bone through handOut.
static Bone* RagdollBoneByIndex(uint32_t index, const Ragdoll* ragdoll)
{
    return handOut(ragdoll->getBone(index));
}

void declareRagdollType(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Ragdoll");
}

void declareRagdollControllerType(asIScriptEngine* engine)
{
    ScriptApi::declareNoHandleType(engine, "RagdollController");
}

void registerRagdollMembers(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder r(engine, "Ragdoll");
    r.behaviour(asBEHAVE_FACTORY, "Ragdoll@ f()", RagdollFactory);
    ScriptApi::registerRefCounting(engine, "Ragdoll");
    r.method("Bone@ addBone(const String &in, const String& in, const Transform& in = Transform())", RagdollAddBone);
    r.method("Bone@ getBone(const String& in) const", RagdollBoneByName);
    r.method("Bone@ getBone(qUInt i) const", RagdollBoneByIndex);
    r.method("qUInt getBoneCount() const", &Ragdoll::getBoneCount);
    r.method("void removeBone(const String& in)", &Ragdoll::removeBone);
    r.method("void disable()", &Ragdoll::disable);
    r.method("void enable()", &Ragdoll::enable);
    r.method("bool enabled() const", &Ragdoll::enabled);
    r.method("void set_gravity(const Vector3 &in)", &Ragdoll::set_gravity);
    r.method("Vector3 get_gravity() const", &Ragdoll::get_gravity);
    r.method("void set_collisionGroupBitmask(qCollisionGroupBitmask bitmask)", &Ragdoll::set_collisionGroupBitmask);
    r.method("qCollisionGroupBitmask get_collisionGroupBitmask() const", &Ragdoll::get_collisionGroupBitmask);
    r.method("void set_collidesWithBitmask(qCollisionGroupBitmask bitmask)", &Ragdoll::set_collidesWithBitmask);
    r.method("qCollisionGroupBitmask get_collidesWithBitmask() const", &Ragdoll::get_collidesWithBitmask);
    r.property<&Ragdoll::controller>("RagdollController controller");

    // No factory is registered for RagdollController, so scripts get one only through a ragdoll's
    // controller property.
    ScriptApi::TypeBinder c(engine, "RagdollController");
    c.method("qControlMode get_mode() const", &RagdollController::get_mode);
    c.method("void set_mode(qControlMode)", &RagdollController::set_mode);
}

} // namespace qalder
