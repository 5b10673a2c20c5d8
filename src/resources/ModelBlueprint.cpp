/*
 * Keeps a model as a template with bind poses and the visible flag, weak references to its
 * animations, shapes and meshes, its own locator copies and a blueprint per surface, and builds
 * fresh models from them. Locators are copied through a function that the scene layer installs.
 * Each createInstance returns empty as soon as one weak reference has died.
 */
#include "resources/ModelBlueprint.h"

#include "core/Error.h"
#include "core/StartupHook.h"
#include "resources/Mesh.h"

namespace qalder {

namespace {

StartupHook<LocatorCopyFunction> installedLocatorCopy;

SharedPtr<Locator> copyLocator(const SharedPtr<Locator>& locator)
{
    LocatorCopyFunction copy = getLocatorCopyFunction();
    if (copy == nullptr)
        reportError(1, "ModelBlueprint: no locator copy installed");
    return copy(locator);
}

} // namespace

void setLocatorCopyFunction(LocatorCopyFunction function)
{
    installedLocatorCopy.install(function);
}

LocatorCopyFunction getLocatorCopyFunction()
{
    return installedLocatorCopy.get();
}

// Starts with an empty MT_OPAQUE material blueprint, which is replaced only when the source has a
// material; the template surface copies the index and vertex ranges but no mesh or material.
SurfaceBlueprint::SurfaceBlueprint(const Surface& source)
    : mesh(source.mesh), material(new MaterialBlueprint()), surface(new Surface(source.primitiveMode))
{
    Surface& copy = *surface;
    copy.name = source.name;
    copy.firstIndex = source.firstIndex;
    copy.indexCount = source.indexCount;
    copy.firstVertex = source.firstVertex;
    copy.lastVertex = source.lastVertex;
    if (const Material* sourceMaterial = source.material.get())
        material = SharedPtr<MaterialBlueprint>(new MaterialBlueprint(*sourceMaterial));
}

SharedPtr<Surface> SurfaceBlueprint::createInstance() const
{
    SharedPtr<Mesh> liveMesh = mesh.lock();
    SharedPtr<Material> newMaterial = material->createInstance();
    if (!liveMesh || !newMaterial)
        return SharedPtr<Surface>();
    // The template has neither mesh nor material, so its copy makes no material of its own.
    SharedPtr<Surface> instance(new Surface(*surface));
    instance->mesh = liveMesh;
    instance->material = newMaterial;
    return instance;
}

// The template model gets an empty name, so every instance is unnamed; its animation, shape,
// locator and surface lists stay empty, because those live in the blueprint's own members.
ModelBlueprint::ModelBlueprint(const Model& source) : Resource(source.name, source.kind), model(String())
{
    model.bindPoses = source.bindPoses;
    model.visible = source.visible;
    for (const auto& entry : source.animations)
        animations.insert(entry.key, WeakPtr<Animation>(entry.value));
    for (const SharedPtr<Shape>& shape : source.shapes)
        shapes.add(WeakPtr<Shape>(shape));
    for (const SharedPtr<Locator>& locator : source.locators)
        locators.add(copyLocator(locator));
    for (const SharedPtr<Surface>& surface : source.surfaces)
        surfaces.add(SurfaceBlueprint(*surface));
}

SharedPtr<Model> ModelBlueprint::createInstance() const
{
    // Copying the template brings the bind poses, the visible flag and the empty name; its surface
    // list is empty, so no surface is copied.
    SharedPtr<Model> instance(new Model(model));
    for (const auto& entry : animations) {
        SharedPtr<Animation> animation = entry.value.lock();
        if (!animation)
            return SharedPtr<Model>();
        instance->animations.insert(entry.key, animation);
    }
    for (const WeakPtr<Shape>& weakShape : shapes) {
        SharedPtr<Shape> shape = weakShape.lock();
        if (!shape)
            return SharedPtr<Model>();
        instance->shapes.add(shape);
    }
    for (const SharedPtr<Locator>& locator : locators)
        instance->locators.add(copyLocator(locator));
    for (const SurfaceBlueprint& blueprint : surfaces) {
        SharedPtr<Surface> surface = blueprint.createInstance();
        if (!surface)
            return SharedPtr<Model>();
        instance->surfaces.add(surface);
    }
    // Marked unsorted whatever the source's flag was, so name lookups scan instead of relying on
    // an order that is not checked here.
    instance->surfaces.setSorted(false);
    return instance;
}

} // namespace qalder
