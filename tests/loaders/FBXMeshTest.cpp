#include "loaders/fbx/FBXMesh.h"

#include "resources/Model.h"
#include "resources/Surface.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

using namespace qalder;
using qalder::test::LogCapture;

namespace {

/// Files cannot carry these faults past assimp's validation, so the meshes are made here: a
/// unit square of two triangles (and a fifth point) on a node of no name, which the joint map
/// names joint 0.
TEST(FBXMesh, MalformedMeshDataIsCheckedAgainstItsArrays)
{
    const struct Case
    {
        const char* name;
        std::function<void(fbx::Mesh&, fbx::Node&)> change;
        const char* error; // empty: the read succeeds
        const char* warning;
        uint32_t indexCount;
    } cases[] = {
        {"cluster on a node that is no joint",
         [](fbx::Mesh& mesh, fbx::Node& node) {
             mesh.skin = std::make_unique<fbx::Skin>();
             mesh.skin->clusters.push_back({&node, {0, 1, 2, 3, 4}, {0.5, 0.5, 0.5, 0.5, 0.5}, {}, {}});
             mesh.skin->clusters.push_back({nullptr, {0, 1, 2, 3, 4}, {0.5, 0.5, 0.5, 0.5, 0.5}, {}, {}});
         },
         "", "Skin cluster on a node that is not a joint skipped in model: m", 6},
        {"cluster index past the control points",
         [](fbx::Mesh& mesh, fbx::Node& node) {
             mesh.skin = std::make_unique<fbx::Skin>();
             mesh.skin->clusters.push_back({&node, {0, 5}, {1, 1}, {}, {}});
         },
         "Skin cluster names control point 5 of 5 in model: m", "", 0},
        {"skin laid out past its influences",
         [](fbx::Mesh& mesh, fbx::Node& node) {
             mesh.skin = std::make_unique<fbx::Skin>();
             mesh.skin->clusters.push_back({&node, {0, 1, 2, 3, 4}, {0.5, 0.5, 0.5, 0.5, 0.5}, {}, {}});
             // Runs naming more influences than the skin holds: its clusters are read instead.
             mesh.skin->pointStart = {0, 1, 2, 3, 4, 9};
             mesh.skin->influences = {{0, 1.0f}, {0, 1.0f}, {0, 1.0f}, {0, 1.0f}};
         },
         "", "", 6},
        {"UV index past the UVs",
         [](fbx::Mesh& mesh, fbx::Node&) {
             mesh.hasUVs = true;
             mesh.uvs.reference = fbx::ReferenceMode::IndexToDirect;
             mesh.uvs.direct = {{0, 0}, {1, 0}};
             mesh.uvs.index = {0, 1, 2, 0, 1, 1};
         },
         "Layer element index out of range at polygon 0 in model: m", "", 0},
        {"normals fewer than the corners",
         [](fbx::Mesh& mesh, fbx::Node&) {
             mesh.hasNormals = true;
             mesh.normals.direct = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
         },
         "Layer element index out of range at polygon 1 in model: m", "", 0},
        {"material of every polygon out of range",
         [](fbx::Mesh& mesh, fbx::Node&) {
             mesh.hasMaterials = true;
             mesh.materials.mapping = fbx::MappingMode::ByPolygon;
             mesh.materials.direct = {3};
         },
         "", "Polygon material index out of range in model: m", 6},
        {"a pentagon and a line",
         [](fbx::Mesh& mesh, fbx::Node&) {
             mesh.polygonVertices = {0, 1, 4, 2, 3, 0, 2};
             mesh.polygonStart = {0, 5, 7};
         },
         "", "Mesh is not triangulated in model: m triangulating now..", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fbx::Node node;
        fbx::Mesh mesh;
        mesh.node = &node;
        mesh.controlPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5, 0}};
        mesh.polygonVertices = {0, 1, 2, 0, 2, 3};
        mesh.polygonStart = {0, 3, 6};
        c.change(mesh, node);
        FBXJointMap joints;
        joints.insert(String(""), FBXJoint{0, -1});
        SharedPtr<Model> model(new Model("m"));
        model->bindPoses.add(qBindPose{String(""), Transform(), -1});
        FBXMaterialMap materials;
        FBXMesh reader(nullptr);
        LogCapture log;
        const bool read = reader.read(&mesh, materials, joints, model);
        const std::string text = log.text();
        EXPECT_EQ(read, *c.error == '\0');
        EXPECT_EQ(reader.getError(), c.error);
        if (*c.warning != '\0') {
            EXPECT_NE(text.find(std::string("WARNING - ") + c.warning + "\n"), std::string::npos) << text;
        }
        if (!read)
            continue;
        ASSERT_EQ(model->surfaces.count(), 1u);
        const Mesh& built = *model->surfaces[0]->mesh;
        EXPECT_EQ(model->surfaces[0]->indexCount, c.indexCount);
        for (uint32_t index : built.indices)
            EXPECT_LT(index, built.positions.count());
        // Weights name only joints, and each vertex's sum to 1.
        for (uint32_t v = 0; v < built.boneWeights.count(); ++v) {
            const Vector4& w = built.boneWeights[v];
            EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-6f);
            EXPECT_EQ(w.x, 1.0f);
        }
    }
}

TEST(FBXMesh, CornerWithASecondTextureCoordinateGetsAVertexOfItsOwn)
{
    // A fan of four triangles about control point 0, whose corners carry the UVs A, B, B, A.
    fbx::Node node;
    fbx::Mesh mesh;
    mesh.node = &node;
    mesh.controlPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    mesh.polygonVertices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    mesh.polygonStart = {0, 3, 6, 9, 12};
    mesh.hasUVs = true;
    const std::array<double, 2> a{0, 0}, b{0.5, 0.5}, rim{1, 1};
    mesh.uvs.direct = {a, rim, rim, b, rim, rim, b, rim, rim, a, rim, rim};
    SharedPtr<Model> model(new Model("m"));
    FBXMaterialMap materials;
    FBXMesh reader(nullptr);
    ASSERT_TRUE(reader.read(&mesh, materials, FBXJointMap(), model));
    ASSERT_EQ(model->surfaces.count(), 1u);
    const Mesh& built = *model->surfaces[0]->mesh;
    // The first and last corner share the point's own vertex; each B corner gets one, although
    // both carry the same B.
    ASSERT_EQ(built.positions.count(), 7u);
    uint32_t atCentre = 0, withB = 0;
    for (uint32_t v = 0; v < built.positions.count(); ++v) {
        if (built.positions[v].length() == 0.0f) {
            ++atCentre;
            withB += built.uvs[v].x == 0.5f ? 1 : 0;
        }
    }
    EXPECT_EQ(atCentre, 3u);
    EXPECT_EQ(withB, 2u);
    for (uint32_t corner = 0; corner < 12; corner += 3)
        EXPECT_EQ(built.positions[built.indices[corner]].length(), 0.0f);
}

} // namespace
