#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "resources/MaterialBlueprint.h"
#include "resources/Model.h"
#include "resources/Resource.h"

namespace qalder {

class Mesh;

/// Copies a locator (the Entity copy with its proxy, and the name) for a blueprint or a new
/// model instance; an empty entry is its fatal error. The scene layer installs it at start-up;
/// a model with locators cannot be blueprinted before that.
using LocatorCopyFunction = SharedPtr<Locator> (*)(const SharedPtr<Locator>& locator);
void setLocatorCopyFunction(LocatorCopyFunction function);
LocatorCopyFunction getLocatorCopyFunction();

/// A surface as a model blueprint keeps it: a weak mesh reference, the material's blueprint
/// and a template surface without mesh or material.
struct SurfaceBlueprint
{
    explicit SurfaceBlueprint(const Surface& source);

    /// A new surface with the mesh and a new material; empty when the mesh is gone (or there
    /// never was one) or the material cannot be made.
    SharedPtr<Surface> createInstance() const;

    WeakPtr<Mesh> mesh;
    SharedPtr<MaterialBlueprint> material;
    SharedPtr<Surface> surface;
};
Q_BITWISE_MOVABLE(SurfaceBlueprint);

/// What a pool caches for a registered model: a template with the bind poses and visible flag,
/// weak references to the shared parts (meshes, textures, shader sets, animations, shapes),
/// its own locator copies and a blueprint per surface. Made once, never updated.
class ModelBlueprint : public Resource
{
public:
    /// The model's name and kind. Fatal "Cannot dereference smartpointer: Contained pointer
    /// is NULL" for an empty surface or locator entry.
    explicit ModelBlueprint(const Model& source);
    ModelBlueprint(const ModelBlueprint&) = delete;
    ModelBlueprint& operator=(const ModelBlueprint&) = delete;

    /// A new model (empty name) sharing the live parts, with new surfaces, materials and
    /// locators; empty when an animation, shape, mesh, texture or shader set has died.
    SharedPtr<Model> createInstance() const;

    Map<String, WeakPtr<Animation>> animations;
    Array<SurfaceBlueprint> surfaces;
    Array<WeakPtr<Shape>> shapes;
    Array<SharedPtr<Locator>> locators;
    Model model;
};

} // namespace qalder
