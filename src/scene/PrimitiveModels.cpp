/*
 * Wraps each primitive mesh builder into something drawable. surfaceOf turns a mesh into a surface
 * that covers the whole mesh with a new opaque material. modelOf puts one such surface into an
 * unnamed model. Each model builder calls its matching surface builder, so a model always gets the
 * same mesh a surface would. The cube and quad builders use the shared default meshes when those
 * exist.
 */
#include "scene/PrimitiveModels.h"

#include "resources/Material.h"
#include "resources/SurfaceAssembly.h"
#include "scene/DefaultGeometry.h"
#include "scene/PrimitiveMeshes.h"

namespace qalder {

namespace {

SharedPtr<Surface> surfaceOf(const SharedPtr<Mesh>& mesh)
{
    // The range is read from *mesh, so mesh must be non-null here; each builder and fallback below
    // supplies one.
    return makeSurface(mesh, SharedPtr<Material>(new Material(MT_OPAQUE)), SurfaceRange::whole(*mesh));
}

SharedPtr<Model> modelOf(const SharedPtr<Surface>& surface)
{
    // An empty String leaves the model unnamed; its single surface is added next.
    SharedPtr<Model> model(new Model(String()));
    model->surfaces.add(surface);
    return model;
}

} // namespace

SharedPtr<Surface> createCapsuleSurface(float radius, float length, uint32_t complexity)
{
    return surfaceOf(createCapsuleMesh(radius, length, complexity));
}

SharedPtr<Surface> createConeSurface(float radius, float length, uint32_t complexity)
{
    return surfaceOf(createConeMesh(radius, length, complexity));
}

SharedPtr<Surface> createConeSurface(float angle, uint32_t complexity)
{
    return surfaceOf(createConeMesh(angle, complexity));
}

SharedPtr<Surface> createCubeSurface()
{
    // Before the default geometry exists (or after its release) a cube of its own keeps the
    // surface drawable.
    SharedPtr<Mesh> mesh = defaultCubeMesh;
    return surfaceOf(mesh ? mesh : createCubeMesh());
}

SharedPtr<Surface> createCylinderSurface(float radius, float length, uint32_t complexity)
{
    return surfaceOf(createCylinderMesh(radius, length, complexity));
}

SharedPtr<Surface> createScreenTriangleSurface()
{
    return surfaceOf(createScreenTriangleMesh());
}

SharedPtr<Surface> createPlaneSurface(float width, float height)
{
    return surfaceOf(createPlaneMesh(width, height));
}

SharedPtr<Surface> createQuadSurface()
{
    // Read once into a local so the null check and the use see the same mesh, even if the default
    // is released in between.
    SharedPtr<Mesh> mesh = defaultQuadMesh;
    // Without the default, a 1 x 1 plane of its own stands in, as the cube falls back to a new
    // cube above.
    return surfaceOf(mesh ? mesh : createPlaneMesh(1.0f, 1.0f));
}

SharedPtr<Surface> createSphereSurface(uint32_t level)
{
    // Surfaces of the same level share one sphere mesh but each holds a separate material.
    return surfaceOf(createSphereMesh(level));
}

SharedPtr<Model> createCapsuleModel(float radius, float length, uint32_t complexity)
{
    return modelOf(createCapsuleSurface(radius, length, complexity));
}

SharedPtr<Model> createConeModel(float angle, uint32_t complexity)
{
    return modelOf(createConeSurface(angle, complexity));
}

SharedPtr<Model> createConeModel(float radius, float length, uint32_t complexity)
{
    return modelOf(createConeSurface(radius, length, complexity));
}

SharedPtr<Model> createCubeModel()
{
    return modelOf(createCubeSurface());
}

SharedPtr<Model> createCylinderModel(float radius, float length, uint32_t complexity)
{
    return modelOf(createCylinderSurface(radius, length, complexity));
}

SharedPtr<Model> createScreenTriangleModel()
{
    return modelOf(createScreenTriangleSurface());
}

SharedPtr<Model> createQuadModel()
{
    return modelOf(createQuadSurface());
}

SharedPtr<Model> createSphereModel(uint32_t level)
{
    return modelOf(createSphereSurface(level));
}

} // namespace qalder
