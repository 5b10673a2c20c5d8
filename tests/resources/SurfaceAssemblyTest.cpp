/*
 * Checks addMaterialRuns, which turns per-material face groups into surfaces that each draw one
 * contiguous run of indices appended to a shared mesh. The fixture supplies six vertices, three
 * triangles and a face lookup, and build() passes them on together with the groups and the
 * materials by name. surfaceWith() then finds the surface made for a material. A group whose name
 * has no material is logged and given no surface, and with no groups at all one opaque surface
 * covers every face.
 */
#include "resources/SurfaceAssembly.h"
#include "resources/Material.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace qalder;

namespace {

/// Three triangles over six vertices; face 1 uses the last three.
class SurfaceAssembly : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 6; ++i)
            mesh->positions.add(Vector3(float(i), 0, 0));
    }

    void build(const Map<String, Array<uint16_t>>& groups, const MaterialsByName& materials)
    {
        // The lambda returns a reference into the faces member, which lives as long as the
        // fixture, so the indices it hands out stay valid for the whole call.
        addMaterialRuns(*model, mesh, String("object"), uint32_t(faces.size()), groups, materials,
                        [this](uint32_t face) -> const std::array<uint32_t, 3>& { return faces[face]; });
    }

    // Looks up by material pointer rather than position, so the tests do not depend on the order
    // in which the Map yields its groups.
    const Surface* surfaceWith(const Material* material) const
    {
        for (const SharedPtr<Surface>& surface : model->surfaces)
            if (surface->material.get() == material)
                return surface.get();
        return nullptr;
    }

    // Face 2 reverses face 0, so the two share vertices yet put different indices in the same
    // slot.
    std::array<std::array<uint32_t, 3>, 3> faces{{{0, 1, 2}, {3, 4, 5}, {2, 1, 0}}};
    SharedPtr<Mesh> mesh{new Mesh()};
    SharedPtr<Model> model{new Model(String("model"))};
};

} // namespace

TEST_F(SurfaceAssembly, EachGroupWithAMaterialBecomesOneIndexRun)
{
    MaterialsByName materials;
    SharedPtr<Material> red(new Material(MT_OPAQUE));
    SharedPtr<Material> blue(new Material(MT_OPAQUE));
    materials.insert(String("red"), red);
    materials.insert(String("blue"), blue);
    Map<String, Array<uint16_t>> groups;
    groups.insert(String("red"), Array<uint16_t>()).value.add(1);
    // nowhere has no material, so its face 0 is dropped with a warning; face 0 is still drawn
    // through blue.
    groups.insert(String("nowhere"), Array<uint16_t>()).value.add(0);
    Array<uint16_t>& blueFaces = groups.insert(String("blue"), Array<uint16_t>()).value;
    blueFaces.add(0);
    blueFaces.add(2);

    test::LogCapture log;
    build(groups, materials);

    const std::string logged = log.text();
    EXPECT_NE(logged.find(test::warningLine("Found a material group without a material?! Lol wut?!")),
              std::string::npos)
        << logged;
    ASSERT_EQ(model->surfaces.count(), 2u);
    // Nine indices: three for red's one face and six for blue's two. The unmatched group adds
    // none.
    EXPECT_EQ(mesh->indices.count(), 9u);
    const Surface* redRun = surfaceWith(red.get());
    const Surface* blueRun = surfaceWith(blue.get());
    ASSERT_NE(redRun, nullptr);
    ASSERT_NE(blueRun, nullptr);
    EXPECT_EQ(redRun->indexCount, 3u);
    // Face 1 is 3, 4, 5, so the red run spans vertices 3 to 5 and starts with index 3.
    EXPECT_EQ(redRun->firstVertex, 3u);
    EXPECT_EQ(redRun->lastVertex, 5u);
    EXPECT_EQ(mesh->indices[redRun->firstIndex], 3u);
    EXPECT_EQ(blueRun->indexCount, 6u);
    EXPECT_EQ(blueRun->firstVertex, 0u);
    EXPECT_EQ(blueRun->lastVertex, 2u);
    // Blue draws faces 0 and 2 in that order, so its fourth index is the first of face 2, which is
    // 2.
    EXPECT_EQ(mesh->indices[blueRun->firstIndex + 3], 2u);
    for (const SharedPtr<Surface>& surface : model->surfaces) {
        EXPECT_EQ(surface->mesh.get(), mesh.get());
        EXPECT_EQ(surface->name, String("object"));
        EXPECT_EQ(surface->primitiveMode, PM_TRIANGLES);
    }
}

TEST_F(SurfaceAssembly, WithoutGroupsOneOpaqueSurfaceDrawsEveryFace)
{
    // All three faces go to one run: nine indices from 0 over vertices 0 to 5, with an opaque
    // material created for it since none was given.
    build(Map<String, Array<uint16_t>>(), MaterialsByName());

    ASSERT_EQ(model->surfaces.count(), 1u);
    const Surface& surface = *model->surfaces[0];
    EXPECT_EQ(mesh->indices.count(), 9u);
    EXPECT_EQ(surface.firstIndex, 0u);
    EXPECT_EQ(surface.indexCount, 9u);
    EXPECT_EQ(surface.firstVertex, 0u);
    EXPECT_EQ(surface.lastVertex, 5u);
    ASSERT_NE(surface.material.get(), nullptr);
    EXPECT_EQ(surface.material->get_type(), MT_OPAQUE);
}
