#include "scene/DefaultGeometry.h"

#include "scene/PrimitiveMeshes.h"
#include "scene/PrimitiveModels.h"

namespace qalder {

SharedPtr<Model> directionalLightVolumeModel;
SharedPtr<Model> spotLightVolumeModel;
SharedPtr<Model> pointLightVolumeModel;
SharedPtr<Mesh> defaultCubeMesh;
SharedPtr<Mesh> defaultQuadMesh;

void createDefaultGeometry()
{
    directionalLightVolumeModel = createScreenTriangleModel();
    spotLightVolumeModel = createConeModel(0.7853982f, 40);
    // Also enters level 3 in the sphere cache for the whole run, so that the debug drawing
    // finds it there.
    pointLightVolumeModel = createSphereModel(3);
    defaultCubeMesh = createCubeMesh();
    defaultQuadMesh = createPlaneMesh(1.0f, 1.0f);
}

void releaseDefaultGeometry()
{
    defaultQuadMesh.reset();
    defaultCubeMesh.reset();
    pointLightVolumeModel.reset();
    spotLightVolumeModel.reset();
    directionalLightVolumeModel.reset();
}

} // namespace qalder
