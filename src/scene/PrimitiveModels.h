#pragma once

#include "core/SharedPtr.h"
#include "resources/Model.h"
#include "resources/Surface.h"

#include <cstdint>

namespace qalder {

// Drawable wrappers of the primitive meshes. Every surface is unnamed, drawn as PM_TRIANGLES,
// draws its whole mesh and holds a new MT_OPAQUE Material of its own; every model is unnamed
// and holds exactly one such surface. The mesh builders' fatal errors pass through.

SharedPtr<Surface> createCapsuleSurface(float radius, float length, uint32_t complexity);
SharedPtr<Surface> createConeSurface(float radius, float length, uint32_t complexity);
/// Cone of length 1 with half opening angle (radians) angle.
SharedPtr<Surface> createConeSurface(float angle, uint32_t complexity);
/// Draws the shared defaultCubeMesh.
SharedPtr<Surface> createCubeSurface();
SharedPtr<Surface> createCylinderSurface(float radius, float length, uint32_t complexity);
/// With a screen-triangle mesh of its own.
SharedPtr<Surface> createScreenTriangleSurface();
SharedPtr<Surface> createPlaneSurface(float width, float height);
/// Draws the shared 1 x 1 defaultQuadMesh.
SharedPtr<Surface> createQuadSurface();
/// Draws the sphere mesh of that level, shared with every other holder of the level.
SharedPtr<Surface> createSphereSurface(uint32_t level);

SharedPtr<Model> createCapsuleModel(float radius, float length, uint32_t complexity);
/// Cone of length 1 with half opening angle (radians) angle.
SharedPtr<Model> createConeModel(float angle, uint32_t complexity);
SharedPtr<Model> createConeModel(float radius, float length, uint32_t complexity);
SharedPtr<Model> createCubeModel();
SharedPtr<Model> createCylinderModel(float radius, float length, uint32_t complexity);
/// Its surface and mesh are new ones on every call.
SharedPtr<Model> createScreenTriangleModel();
SharedPtr<Model> createQuadModel();
SharedPtr<Model> createSphereModel(uint32_t level);

} // namespace qalder
