/*
 * Checks the model and surface wrappers around the primitive meshes: each model carries one
 * surface that draws its whole mesh with a fresh opaque material and no shader set. The fixture
 * creates the default geometry before each test and releases it afterwards. Cube and quad surfaces
 * reuse the default meshes when these exist and build their own when they don't. Shared meshes
 * outlive the released statics while surfaces hold them, and mesh builder fatal errors surface as
 * QalderException.
 */
#include "scene/PrimitiveModels.h"
#include "resources/Material.h"
#include "resources/ShaderSet.h"
#include "scene/DefaultGeometry.h"
#include "scene/PrimitiveMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace qalder;

namespace {

/// Holds the default geometry for one test, as main does for the run.
class DefaultGeometryFixture : public ::testing::Test
{
protected:
    // TearDown releases after every fixture test, which is why PrimitiveModelsWithoutDefaults
    // finds no default cube mesh.
    void SetUp() override { createDefaultGeometry(); }
    void TearDown() override { releaseDefaultGeometry(); }
};

using PrimitiveModels = DefaultGeometryFixture;
using DefaultGeometry = DefaultGeometryFixture;

// lastVertex is inclusive, so a mesh of n vertices draws vertices 0 to n−1.
void expectWholeMeshDrawn(const Surface& surface)
{
    ASSERT_TRUE(surface.mesh);
    EXPECT_EQ(surface.firstIndex, 0u);
    EXPECT_EQ(surface.indexCount, surface.mesh->indices.count());
    EXPECT_EQ(surface.firstVertex, 0u);
    EXPECT_EQ(surface.lastVertex, surface.mesh->positions.count() - 1);
}

} // namespace

TEST_F(PrimitiveModels, EveryModelHoldsOneOpaqueSurfaceOverItsMesh)
{
    struct Case
    {
        const char* name;
        std::function<SharedPtr<Model>()> build;
        uint32_t vertices;
    };
    // Cone by angle 20 has 21 segments and 3·21+1 = 64 vertices; the other counts match the mesh
    // tests.
    const Case cases[] = {
        {"capsule", [] { return createCapsuleModel(1, 1, 1); }, 49},
        {"cone by angle", [] { return createConeModel(0.7853982f, 20); }, 64},
        {"cone by size", [] { return createConeModel(1, 2, 3); }, 13},
        {"cube", [] { return createCubeModel(); }, 24},
        {"cylinder", [] { return createCylinderModel(1, 2, 4); }, 40},
        {"screen triangle", [] { return createScreenTriangleModel(); }, 3},
        {"quad", [] { return createQuadModel(); }, 4},
        {"sphere", [] { return createSphereModel(2); }, 126},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Model> model = c.build();
        EXPECT_TRUE(model->name.isEmpty());
        EXPECT_EQ(model->kind, 4);
        ASSERT_EQ(model->surfaces.count(), 1u);
        EXPECT_TRUE(model->shapes.isEmpty());
        EXPECT_TRUE(model->locators.isEmpty());
        EXPECT_TRUE(model->bindPoses.isEmpty());
        // Asserted above to hold exactly one surface, so index 0 exists.
        const Surface& surface = *model->surfaces[0];
        EXPECT_EQ(surface.primitiveMode, 4);
        EXPECT_TRUE(surface.name.isEmpty());
        expectWholeMeshDrawn(surface);
        EXPECT_EQ(surface.mesh->positions.count(), c.vertices);
        ASSERT_TRUE(surface.material);
        EXPECT_EQ(surface.material->type, MT_OPAQUE);
        EXPECT_EQ(surface.material->mode, DM_NORMAL);
        EXPECT_FALSE(surface.material->shaderSet);
    }
}

TEST_F(PrimitiveModels, CubeAndQuadSurfacesShareTheDefaultMeshesButNotMaterials)
{
    SharedPtr<Surface> a = createCubeSurface();
    SharedPtr<Surface> b = createCubeSurface();
    EXPECT_EQ(a->mesh.get(), defaultCubeMesh.get());
    EXPECT_EQ(b->mesh.get(), defaultCubeMesh.get());
    // Each surface gets its own material even though the mesh is shared.
    EXPECT_NE(a->material.get(), b->material.get());
    EXPECT_EQ(a->indexCount, 36u);
    // 36 indices and last vertex 23 cover the whole 24-vertex cube.
    EXPECT_EQ(a->lastVertex, 23u);

    SharedPtr<Model> quad = createQuadModel();
    const Surface& surface = *quad->surfaces[0];
    EXPECT_EQ(surface.mesh.get(), defaultQuadMesh.get());
    EXPECT_EQ(surface.indexCount, 6u);
    EXPECT_EQ(surface.lastVertex, 3u);
    for (const Vector3& p : surface.mesh->positions) {
        EXPECT_EQ(std::fabs(p.x), 0.5f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(std::fabs(p.z), 0.5f);
    }

    // The shared mesh lives on with the surfaces that draw it.
    WeakPtr<Mesh> cube(defaultCubeMesh);
    releaseDefaultGeometry();
    EXPECT_FALSE(cube.expired());
    a.reset();
    b.reset();
    EXPECT_TRUE(cube.expired());
}

TEST(PrimitiveModelsWithoutDefaults, CubeAndQuadStillGetTheirMeshes)
{
    // This test has no fixture, so the statics are empty and the builders have to make a mesh of
    // their own.
    ASSERT_FALSE(defaultCubeMesh);
    SharedPtr<Surface> cube = createCubeSurface();
    ASSERT_TRUE(cube->mesh);
    EXPECT_EQ(cube->indexCount, 36u);
    SharedPtr<Surface> quad = createQuadSurface();
    ASSERT_TRUE(quad->mesh);
    EXPECT_EQ(quad->indexCount, 6u);
}

TEST_F(PrimitiveModels, FatalErrorsOfTheMeshBuildersPassThrough)
{
    // Model and surface builders let the mesh builders' fatal errors escape as QalderException.
    EXPECT_THROW(createConeModel(1, 1, 0), QalderException);
    EXPECT_THROW(createCylinderModel(1, 1, 0), QalderException);
    EXPECT_THROW(createConeSurface(0.5f, 0), QalderException);
}

TEST_F(DefaultGeometry, LightVolumesAndSharedMeshes)
{
    ASSERT_TRUE(directionalLightVolumeModel);
    ASSERT_TRUE(spotLightVolumeModel);
    ASSERT_TRUE(pointLightVolumeModel);
    EXPECT_EQ(defaultCubeMesh->positions.count(), 24u);
    EXPECT_EQ(defaultQuadMesh->positions.count(), 4u);

    // The spot cone: complexity 40, length 1, radius tan(0.7853982) = 1 in single precision.
    const Mesh& cone = *spotLightVolumeModel->surfaces[0]->mesh;
    // 41 segments give 3·41+1 = 124 vertices, and vertex 1 sits on the base at y = length 1.
    EXPECT_EQ(cone.positions.count(), 124u);
    EXPECT_EQ(cone.positions[1].y, 1.0f);
    EXPECT_NEAR(cone.positions[1].z, 1.0f, 1e-6f);

    // Point lights share the one level-3 sphere with every other level-3 user.
    SharedPtr<Model> sphere = createSphereModel(3);
    // Both meshes come through the per-level sphere cache, so they are one object while each
    // surface keeps its own material.
    EXPECT_EQ(sphere->surfaces[0]->mesh.get(), pointLightVolumeModel->surfaces[0]->mesh.get());
    EXPECT_NE(sphere->surfaces[0]->material.get(), pointLightVolumeModel->surfaces[0]->material.get());
    EXPECT_EQ(sphere->surfaces[0]->mesh->positions.count(), 510u);

    // A screen-triangle model has a mesh of its own.
    SharedPtr<Model> screen = createScreenTriangleModel();
    // The new model's mesh is a separate object from the directional light volume's mesh.
    EXPECT_NE(screen->surfaces[0]->mesh.get(), directionalLightVolumeModel->surfaces[0]->mesh.get());
    expectWholeMeshDrawn(*screen->surfaces[0]);
}

TEST_F(DefaultGeometry, ReleaseEmptiesEveryStatic)
{
    // TearDown releases again afterwards, so releasing statics that are already empty must also
    // work.
    releaseDefaultGeometry();
    EXPECT_FALSE(directionalLightVolumeModel);
    EXPECT_FALSE(spotLightVolumeModel);
    EXPECT_FALSE(pointLightVolumeModel);
    EXPECT_FALSE(defaultCubeMesh);
    EXPECT_FALSE(defaultQuadMesh);
}
