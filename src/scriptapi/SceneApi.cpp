/*
 * Binds scenes and what surrounds them to scripts. This covers the partitions a scene is built on,
 * including an octree variant convertible to Partition, and the scene with object add and remove,
 * simulation speed, physics world and step event. It also covers links that attach entities to
 * each other and the locators inside models. declareSceneTypes names the types and the entity,
 * object, link-mode and transform-mask enums, and registerSceneMembers binds the members. Object
 * and Entity arguments are auto handles, and a call reaches the scene or link only when
 * requireHandle accepts the handle.
 */
#include "core/String.h"
#include "physics/World.h"
#include "scene/Entity.h"
#include "scene/Link.h"
#include "scene/Locator.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/Scene.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>

namespace qalder {

// Scenes, their partitions, the links between entities and the locators of models.

using ScriptApi::handOut;
using ScriptRegistrar::enumType;
using ScriptRegistrar::enumValue;

void declareSceneTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Partition");
    ScriptApi::declareRefType(engine, "OctreePartition");
    ScriptApi::declareRefType(engine, "Scene");
    ScriptApi::declareRefType(engine, "Link");
    ScriptApi::declareRefType(engine, "Locator");

    enumType(engine, "qEntityType");
    enumValue(engine, "qEntityType", "ET_UNKNOWN", ET_UNKNOWN);
    enumValue(engine, "qEntityType", "ET_BONE", ET_BONE);
    enumValue(engine, "qEntityType", "ET_OBJECT", ET_OBJECT);
    enumType(engine, "qObjectType");
    // These values come from the enum nested in Object, unlike the other enums here.
    enumValue(engine, "qObjectType", "OT_DEFAULT", Object::OT_DEFAULT);
    enumValue(engine, "qObjectType", "OT_CAMERA", Object::OT_CAMERA);
    enumValue(engine, "qObjectType", "OT_EMITTER", Object::OT_EMITTER);
    enumValue(engine, "qObjectType", "OT_GUI", Object::OT_GUI);
    enumValue(engine, "qObjectType", "OT_LIGHT", Object::OT_LIGHT);
    enumType(engine, "qLinkMode");
    enumValue(engine, "qLinkMode", "LM_OVERRIDE", LM_OVERRIDE);
    enumValue(engine, "qLinkMode", "LM_RELATIVE", LM_RELATIVE);
    enumValue(engine, "qLinkMode", "LM_CHILD", LM_CHILD);
    enumType(engine, "qLinkTransformMask");
    enumValue(engine, "qLinkTransformMask", "LT_TRANSLATION", LT_TRANSLATION);
    enumValue(engine, "qLinkTransformMask", "LT_ROTATION", LT_ROTATION);
    enumValue(engine, "qLinkTransformMask", "LT_SCALE", LT_SCALE);
    enumValue(engine, "qLinkTransformMask", "LT_ALL", LT_ALL);
}

static Partition* PartitionFactory()
{
    return handOut(new Partition());
}

static OctreePartition* OctreePartitionFactory()
{
    return handOut(new OctreePartition());
}

// The third argument is accepted and not read: such a tree is built with looseness 0.
static OctreePartition* OctreePartitionLimitsFactory(uint32_t minChildObjects, uint32_t maxObjects, float)
{
    // Example: OctreePartition(4, 16, 0.5) builds the same tree as OctreePartition(4, 16, 0.0).
    return handOut(new OctreePartition(minChildObjects, maxObjects, 0.0f));
}

static void registerPartition(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder partition(engine, "Partition");
    partition.behaviour(asBEHAVE_FACTORY, "Partition@ f()", PartitionFactory);
    ScriptApi::registerRefCounting(engine, "Partition");
    ScriptApi::TypeBinder octreePartition(engine, "OctreePartition");
    octreePartition.behaviour(asBEHAVE_FACTORY, "OctreePartition@ f()", OctreePartitionFactory);
    octreePartition.behaviour(asBEHAVE_FACTORY, "OctreePartition@ f(qUInt, qUInt, qFloat)",
                              OctreePartitionLimitsFactory);
    ScriptApi::registerRefCounting(engine, "OctreePartition");
    // Registers conversions between OctreePartition and Partition handles, so an octree can be
    // passed where Scene's factory expects a Partition@.
    ScriptApi::registerCastPair<OctreePartition, Partition>(engine, "OctreePartition", "Partition");
}

static Scene* SceneFactory(Partition* partition)
{
    // held owns the script's reference only for this call, and the Scene receives the raw pointer.
    SharedPtr<Partition> held = ScriptApi::takeHandle(partition);
    return handOut(new Scene(held.get()));
}

static void SceneAdd(Object* object, Scene* scene)
{
    // Object@+ is an auto handle, so AngelScript manages the argument's reference itself and no
    // takeHandle is needed, unlike the Material@ parameters.
    if (ScriptApi::requireHandle(object, "Cannot add a null object to a scene"))
        scene->add(object);
}

static void SceneRemove(Object* object, Scene* scene)
{
    if (ScriptApi::requireHandle(object, "Cannot remove a null object from a scene"))
        scene->remove(object);
}

// The installed maker makes physics worlds; null while none is installed.
static World* SceneGetWorld(Scene* scene)
{
    return dynamic_cast<World*>(scene->get_world());
}

static void registerScene(asIScriptEngine* engine)
{
    const char* type = "Scene";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_FACTORY, "Scene@ f(Partition@)", SceneFactory);
    ScriptApi::registerRefCounting(engine, type);
    r.method("void add(Object@+)", SceneAdd);
    r.method("void remove(Object@+)", SceneRemove);
    r.method("void set_simulationSpeed(qFloat)", &Scene::set_simulationSpeed);
    r.method("qFloat get_simulationSpeed()", &Scene::get_simulationSpeed);
    r.method("void clear()", &Scene::clear);
    r.method("World@+ get_world()", SceneGetWorld);
    // stepped is bound as a field, so scripts reach the scene's StepEvent object directly.
    r.property<&Scene::stepped>("StepEvent stepped");
}

static void LinkAdd(const Entity* child, qLinkMode mode, int32_t mask, Link* link)
{
    if (ScriptApi::requireHandle(child, "Cannot link a null entity"))
        link->add(const_cast<Entity*>(child), mode, static_cast<uint8_t>(mask));
}

static void LinkRemove(const Entity* child, Link* link)
{
    if (ScriptApi::requireHandle(child, "Cannot unlink a null entity"))
        link->remove(const_cast<Entity*>(child));
}

static void registerLink(asIScriptEngine* engine)
{
    const char* type = "Link";
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder r(engine, type);
    // With the defaults, a script can write link.add(e) to mean LM_OVERRIDE with LT_ALL.
    r.method("void add(const Entity@+ child, qLinkMode mode = LM_OVERRIDE, "
             "qLinkTransformMask transformMask = LT_ALL)",
             LinkAdd);
    r.method("void remove(const Entity@+ child)", LinkRemove);
    r.method("qUInt count() const", &Link::count);
    // The result is Entity@+, so Link::get's pointer is returned as it is and AngelScript adds the
    // reference.
    r.method("Entity@+ get(qUInt i)", &Link::get);
}

// A new String with no reference yet: the auto-handle result gives the script the first.
static String* LocatorGetName(const Locator* locator)
{
    return new String(locator->get_name());
}

static void registerLocator(asIScriptEngine* engine)
{
    // The entity members shared through SceneMemberSets are bound first, and then the name getter
    // that only Locator has is added.
    registerEntityMembers<Locator>(engine, "Locator");
    ScriptApi::TypeBinder r(engine, "Locator");
    r.method("String@+ get_name()", LocatorGetName);
}

void registerSceneMembers(asIScriptEngine* engine)
{
    registerPartition(engine);
    registerScene(engine);
    registerLink(engine);
    registerLocator(engine);
}

} // namespace qalder
