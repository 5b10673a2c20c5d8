#pragma once

#include "core/SharedPtr.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"

namespace qalder {

// The geometry every renderer and light shares, held from createDefaultGeometry to
// releaseDefaultGeometry (both called by main). Empty outside that span. Built and released
// on one thread; between the two only read (copied), from any thread.

/// Every DirectionalLight's model: a screen-covering triangle. The renderer draws suns over a
/// triangle of its own and never prepares this one.
extern SharedPtr<Model> directionalLightVolumeModel;
/// Every SpotLight's model: a cone of half angle 0.7853982 (length 1), complexity 40.
extern SharedPtr<Model> spotLightVolumeModel;
/// Every PointLight's model: the level-3 sphere.
extern SharedPtr<Model> pointLightVolumeModel;
/// The mesh of every cube surface.
extern SharedPtr<Mesh> defaultCubeMesh;
/// The 1 x 1 mesh of every quad surface.
extern SharedPtr<Mesh> defaultQuadMesh;

/// Builds the five in the order above; a second call rebuilds them.
void createDefaultGeometry();
/// Releases them in the reverse order; what still holds one keeps it alive.
void releaseDefaultGeometry();

} // namespace qalder
