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
using ScriptRegistrar::objectBehaviour;
using ScriptRegistrar::objectMethod;
using ScriptRegistrar::objectProperty;

void declareResourceTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "ResourcePool");
    ScriptApi::declareRefType(engine, "Resource");
    ScriptApi::declareRefType(engine, "Material");
    ScriptApi::declareRefType(engine, "Model");
    ScriptApi::declareRefType(engine, "Surface");
    ScriptApi::declareRefType(engine, "BitmapFont");
    ScriptApi::declareRefType(engine, "Sound");
    ScriptApi::declareRefType(engine, "Animation");
    // Slot: "SubAnimation" and "ObjectAnimation" with the animation resources.

    // Slot: "qInterpolationMethod" with the animation resources.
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
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "ResourcePool@ f()", asFUNCTION(ResourcePoolFactory), asCALL_CDECL);
    objectMethod(engine, type, "Material@ getMaterial(const String &in)", asFUNCTION(ResourcePoolGetMaterial),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Model@ getModel(const String &in)", asFUNCTION(ResourcePoolGetModel),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "BitmapFont@ getBitmapFont(const String &in)", asFUNCTION(ResourcePoolGetBitmapFont),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Sound@ getSound(const String &in)", asFUNCTION(ResourcePoolGetSound),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Animation@ getAnimation(const String &in)", asFUNCTION(ResourcePoolGetAnimation),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "bool hasResource(const String &in) const", asMETHOD(ResourcePool, hasResource),
                 asCALL_THISCALL);
}

static Material* MaterialFactory(qMaterialType type)
{
    return handOut(new Material(type));
}

// Material is not standard-layout, but has no virtual base: the offset is fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int MaterialColorOffset = static_cast<int>(offsetof(Material, color));
#pragma GCC diagnostic pop

static void registerMaterial(asIScriptEngine* engine)
{
    const char* type = "Material";
    ScriptApi::registerRefCounting(engine, type);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Material@ f(qMaterialType = MT_OPAQUE)",
                    asFUNCTION(MaterialFactory), asCALL_CDECL);
    objectProperty(engine, type, "Color color", MaterialColorOffset);
    objectMethod(engine, type, "qMaterialType get_type()", asMETHOD(Material, get_type), asCALL_THISCALL);
    objectMethod(engine, type, "void set_type(qMaterialType type)", asMETHOD(Material, set_type), asCALL_THISCALL);
    objectMethod(engine, type, "qDrawMode get_mode()", asMETHOD(Material, get_mode), asCALL_THISCALL);
    objectMethod(engine, type, "void set_mode(qDrawMode mode)", asMETHOD(Material, set_mode), asCALL_THISCALL);
    objectMethod(engine, type, "bool get_dualSided()", asMETHOD(Material, get_dualSided), asCALL_THISCALL);
    objectMethod(engine, type, "void set_dualSided(bool dualsided)", asMETHOD(Material, set_dualSided),
                 asCALL_THISCALL);
}

static Model* ModelFactory()
{
    return handOut(new Model(String()));
}

static Model* ModelCopyFactory(const Model& other)
{
    return handOut(new Model(other));
}

static Surface* ModelGetSurface(uint32_t i, const Model* model)
{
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
    return model->getLocator(name);
}

static Locator* ModelGetLocatorByIndex(uint32_t n, const Model* model)
{
    return model->getLocator(n);
}

// Model and Surface are not standard-layout, but have no virtual base: offsets are fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int ModelVisibleOffset = static_cast<int>(offsetof(Model, visible));
constexpr int SurfaceSpriteOffset = static_cast<int>(offsetof(Surface, useSpriteHack));
#pragma GCC diagnostic pop

static void registerModel(asIScriptEngine* engine)
{
    const char* type = "Model";
    ScriptApi::registerRefCounting(engine, type);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Model@ f()", asFUNCTION(ModelFactory), asCALL_CDECL);
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Model @f(const Model &in)", asFUNCTION(ModelCopyFactory),
                    asCALL_CDECL);
    objectMethod(engine, type, "Surface@ getSurface(qUInt i)", asFUNCTION(ModelGetSurface), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "qUInt getSurfaceCount()", asFUNCTION(ModelGetSurfaceCount), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setColor(Color c)", asFUNCTION(ModelSetColor), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setMaterial(Material@ m)", asFUNCTION(ModelSetMaterial), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setDrawMode(qDrawMode mode)", asMETHOD(Model, setDrawMode), asCALL_THISCALL);
    objectMethod(engine, type, "qUInt getLocatorCount()", asFUNCTION(ModelGetLocatorCount), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Locator@+ getLocator(const String &in)", asFUNCTION(ModelGetLocatorByName),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Locator@+ getLocator(qUInt n)", asFUNCTION(ModelGetLocatorByIndex),
                 asCALL_CDECL_OBJLAST);
    objectProperty(engine, type, "bool visible", ModelVisibleOffset);
}

// Triangles: the kind of every surface the engine makes.
static Surface* SurfaceFactory()
{
    return handOut(new Surface(4));
}

static Material* SurfaceGetMaterial(const Surface* surface)
{
    return handOut(surface->material);
}

static void SurfaceSetMaterial(Material* material, Surface* surface)
{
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
    objectBehaviour(engine, type, asBEHAVE_FACTORY, "Surface@ f()", asFUNCTION(SurfaceFactory), asCALL_CDECL);
    objectMethod(engine, type, "Material@ getMaterial()", asFUNCTION(SurfaceGetMaterial), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "Material@ get_material()", asFUNCTION(SurfaceGetMaterial), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void setMaterial(Material@)", asFUNCTION(SurfaceSetMaterial), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "void set_material(Material@)", asFUNCTION(SurfaceSetMaterial), asCALL_CDECL_OBJLAST);
    objectMethod(engine, type, "String@+ get_name()", asFUNCTION(SurfaceGetName), asCALL_CDECL_OBJLAST);
    objectProperty(engine, type, "bool useSpriteHack", SurfaceSpriteOffset);
}

static Model* SphereModel()
{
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
    ScriptApi::registerRefCounting(engine, "Resource");
    registerMaterial(engine);
    registerModel(engine);
    registerSurface(engine);
    ScriptApi::registerRefCounting(engine, "BitmapFont");
    ScriptApi::registerRefCounting(engine, "Sound");
    ScriptApi::registerRefCounting(engine, "Animation");
    // Slot: the animation member set on Animation, with the animation bindings.
    // Slot: SubAnimation and ObjectAnimation (factories, the animation member set, the
    // keyframes and the cast pairs with Animation), with the animation resources.
    ScriptRegistrar::globalFunction(engine, "Model@ Sphere()", asFUNCTION(SphereModel), asCALL_CDECL);
    ScriptRegistrar::globalFunction(engine, "Model@ Cone()", asFUNCTION(ConeModel), asCALL_CDECL);
    ScriptRegistrar::globalFunction(engine, "Model@ Quad()", asFUNCTION(QuadModel), asCALL_CDECL);
    ScriptRegistrar::globalFunction(engine, "Model@ Cube()", asFUNCTION(CubeModel), asCALL_CDECL);
}

} // namespace qalder
