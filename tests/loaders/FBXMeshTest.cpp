#include "loaders/fbx/FBXMesh.h"

#include "loaders/ResourceLoaders.h"
#include "loaders/fbx/FBXLoader.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "scene/Locator.h"
#include "tests/support/AssimpModels.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScatteredNormals.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::TempDir;

namespace {

/// A fan of four triangles about control point 0, in the node.
void makeFan(fbx::Mesh& mesh, fbx::Node& node)
{
    mesh.node = &node;
    mesh.controlPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    mesh.polygonVertices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    mesh.polygonStart = {0, 3, 6, 9, 12};
}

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
        const bool read = reader.read(&node, &mesh, materials, joints, model);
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
    makeFan(mesh, node);
    mesh.hasUVs = true;
    const std::array<float, 2> a{0, 0}, b{0.5, 0.5}, rim{1, 1};
    mesh.uvs.direct = {a, rim, rim, b, rim, rim, b, rim, rim, a, rim, rim};
    SharedPtr<Model> model(new Model("m"));
    FBXMaterialMap materials;
    FBXMesh reader(nullptr);
    ASSERT_TRUE(reader.read(&node, &mesh, materials, FBXJointMap(), model));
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

// A read splits its points into no more vertices than its limit: one past it, and the read is
// refused before its mesh is built, whether a second texture coordinate, a normal of the file or
// a flat one made for a mesh without normals splits them, and in whichever order splits of two
// kinds come. A fan of four triangles about control point 0, as above.
TEST(FBXMesh, AReadPastItsVertexLimitBuildsNoMesh)
{
    const std::array<float, 2> a{0, 0}, b{0.5, 0.5}, rim{1, 1};
    const std::array<float, 3> up{0, 0, 1}, side{1, 0, 0};
    const struct Case
    {
        const char* name;
        std::function<void(fbx::Mesh&)> split;
        uint32_t vertices;
    } cases[] = {
        {"texture coordinates",
         [&](fbx::Mesh& mesh) {
             mesh.hasUVs = true;
             mesh.uvs.direct = {a, rim, rim, b, rim, rim, b, rim, rim, a, rim, rim};
         },
         7},
        {"normals",
         [&](fbx::Mesh& mesh) {
             mesh.hasNormals = true;
             mesh.normals.direct = {up, up, up, up, up, up, side, up, up, side, up, up};
         },
         6},
        // Each slot takes two corners of one normal: the centre's four need two.
        {"flat normals", [](fbx::Mesh&) {}, 6},
        // The centre's second corner opens a normal slot, its third a vertex for its coordinate.
        {"a normal, then a texture coordinate",
         [&](fbx::Mesh& mesh) {
             mesh.hasUVs = true;
             mesh.uvs.direct = {a, rim, rim, a, rim, rim, b, rim, rim, a, rim, rim};
             mesh.hasNormals = true;
             mesh.normals.direct = {up, up, up, side, up, up, side, up, up, up, up, up};
         },
         7},
        {"a texture coordinate, then a normal",
         [&](fbx::Mesh& mesh) {
             mesh.hasUVs = true;
             mesh.uvs.direct = {a, rim, rim, b, rim, rim, a, rim, rim, a, rim, rim};
             mesh.hasNormals = true;
             mesh.normals.direct = {up, up, up, up, up, up, side, up, up, up, up, up};
         },
         7},
        // Three corners left at the centre's own vertex fill two flat slots.
        {"a texture coordinate, then flat normals",
         [&](fbx::Mesh& mesh) {
             mesh.hasUVs = true;
             mesh.uvs.direct = {a, rim, rim, b, rim, rim, a, rim, rim, a, rim, rim};
         },
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const uint32_t limit : {c.vertices - 1, c.vertices}) {
            fbx::Node node;
            fbx::Mesh mesh;
            makeFan(mesh, node);
            c.split(mesh);
            SharedPtr<Model> model(new Model("m"));
            FBXMaterialMap materials;
            FBXMesh reader(nullptr);
            reader.limitVertices(limit);
            const bool read = reader.read(&node, &mesh, materials, FBXJointMap(), model);
            EXPECT_EQ(read, limit == c.vertices);
            EXPECT_EQ(reader.outOfRoom(), !read);
            if (!read) {
                EXPECT_EQ(reader.getError(), "More vertices than the model's share leaves room for in model: m");
                EXPECT_TRUE(model->surfaces.isEmpty());
                continue;
            }
            ASSERT_EQ(model->surfaces.count(), 1u);
            EXPECT_EQ(model->surfaces[0]->mesh->positions.count(), c.vertices);
            EXPECT_EQ(reader.vertexCount(), c.vertices);
        }
    }
}

TEST(FBXMesh, ManyScatteredNormalsAroundOnePointAreRefusedQuickly)
{
    // 300,000 corners on one point, nearly each opening a slot no later normal agrees with:
    // finding each corner's slot among all of them would take minutes.
    fbx::Node node;
    fbx::Mesh mesh;
    mesh.node = &node;
    test::makeScatteredNormals(mesh, 100000);
    SharedPtr<Model> model(new Model("m"));
    FBXMaterialMap materials;
    FBXMesh reader(nullptr);
    EXPECT_FALSE(reader.read(&node, &mesh, materials, FBXJointMap(), model));
    EXPECT_EQ(reader.getError(), "Too many differing normals around one point in model: m");
    EXPECT_TRUE(model->surfaces.isEmpty());
}

/// A flat Collada disc of sectors, each one polygon of the most corners assimp keeps in a face,
/// all beginning at the centre, which is a corner of every triangle they are read as.
std::string sectorsDae(int sectors)
{
    constexpr int corners = 32767;
    const int rim = sectors * (corners - 2) + 1;
    std::string positions;
    positions.reserve(size_t(rim) * 16);
    positions += "0 0 0";
    // Whole numbers on a wide circle: a short file, and no two points fall together.
    for (int i = 0; i < rim; ++i) {
        const double a = 2 * std::numbers::pi * i / rim;
        positions += " " + std::to_string(std::lround(1e5 * std::cos(a))) + " " +
                     std::to_string(std::lround(1e5 * std::sin(a))) + " 0";
    }
    std::string counts, indices;
    for (int p = 0; p < sectors; ++p) {
        counts += std::to_string(corners) + " ";
        indices += "0";
        for (int i = 0; i < corners - 1; ++i)
            indices += " " + std::to_string(1 + p * (corners - 2) + i);
        indices += " ";
    }
    const std::string points = std::to_string(rim + 1);
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1" name="meter"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries><geometry id="disc" name="disc"><mesh>
    <source id="disc-pos"><float_array id="disc-pos-array" count=")" +
           std::to_string((rim + 1) * 3) + "\">" + positions + R"(</float_array>
      <technique_common><accessor source="#disc-pos-array" count=")" +
           points + R"(" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="disc-vtx"><input semantic="POSITION" source="#disc-pos"/></vertices>
    <polylist count=")" +
           std::to_string(sectors) + R"("><input semantic="VERTEX" source="#disc-vtx" offset="0"/>
      <vcount>)" +
           counts + "</vcount><p>" + indices + R"(</p></polylist>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene" name="scene">
    <node id="Disc" name="Disc"><instance_geometry url="#disc"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

TEST(FBXMesh, PolygonsOfThirtyTwoThousandCornersAroundOnePointLoad)
{
    constexpr int sectors = 8;
    TempDir dir;
    const std::string bytes = sectorsDae(sectors);
    const std::string path = dir.write("sectors.dae", bytes).string();
    SharedPtr<ResourcePool> pool(new ResourcePool());
    registerResourceLoaders(*pool);
    FBXLoader loader(pool.get());
    std::istringstream unused;
    LogCapture log;
    SharedPtr<Resource> resource = loader.Load(unused, String(path.c_str()));
    const auto* model = dynamic_cast<Model*>(resource.get());
    ASSERT_NE(model, nullptr) << loader.error.c_str();
    EXPECT_NE(log.text().find("Mesh is not triangulated in model: " + path + " triangulating now.."),
              std::string::npos);
    ASSERT_EQ(model->surfaces.count(), 1u);
    const Surface& surface = *model->surfaces[0];
    const Mesh& mesh = *surface.mesh;
    const uint32_t triangles = sectors * (32767 - 2);
    ASSERT_EQ(surface.indexCount, triangles * 3);
    for (const Vector3& normal : mesh.normals)
        ASSERT_EQ(normal.z, 1.0f);
    // Two faces fill a normal slot of the centre, and each further slot is a vertex of its own.
    // The point's own vertex, the lowest, also keeps the corners of faces too thin to have a
    // normal.
    std::map<uint32_t, uint32_t> centreCorners;
    for (uint32_t i = surface.firstIndex; i < surface.firstIndex + surface.indexCount; ++i)
        if (mesh.positions[mesh.indices[i]].length2() == 0.0f)
            ++centreCorners[mesh.indices[i]];
    EXPECT_GT(centreCorners.size(), triangles / 2 - triangles / 50);
    uint32_t corners = 0;
    for (const auto& [vertex, count] : centreCorners) {
        corners += count;
        if (vertex != centreCorners.begin()->first) {
            ASSERT_EQ(count, 2u) << "vertex " << vertex;
        }
    }
    EXPECT_EQ(corners, triangles);
}

/// FNV-1a over the bytes of every surface's range and of every array of its mesh, in order.
class MeshDigest
{
public:
    void add(const void* bytes, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            value_ = (value_ ^ static_cast<const unsigned char*>(bytes)[i]) * 0x100000001b3ull;
    }
    template <typename T> void add(const Array<T>& array)
    {
        const uint32_t count = array.count();
        add(&count, sizeof count);
        add(array.items(), sizeof(T) * count);
    }
    void add(const Surface& surface)
    {
        const uint32_t range[3] = {surface.firstIndex, surface.indexCount, surface.firstVertex};
        add(range, sizeof range);
        const Mesh& m = *surface.mesh;
        add(m.positions);
        add(m.normals);
        add(m.uvs);
        add(m.indices);
        add(m.colours);
        add(m.binormals);
        add(m.tangents);
        add(m.boneWeights);
        add(m.boneIndices);
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xcbf29ce484222325ull;
};

TEST(FBXMesh, TestModelsBuildTheMeshesTheyAlwaysBuilt)
{
    // Models with and without their own normals, tangents, colours and skins, polygons of more
    // than three corners among them; the digests were taken from the build before it was sped up.
    const struct Case
    {
        const char* file;
        uint64_t digest;
    } cases[] = {
        {"FBX/spider.fbx", 0x5188b6002b4e5596ull},
        {"FBX/huesitos.fbx", 0x14cf84f78d256d4aull},
        {"FBX/cubes_with_mirroring_and_pivot.fbx", 0x6eaa11be5e100964ull},
        {"Collada/duck.dae", 0xce8e831639096ecbull},
        {"Collada/ConcavePolygon.dae", 0x2246c9cf3ef36adaull},
        {"Collada/sphere.dae", 0xcf5f369d0ef8b418ull},
        {"Collada/kwxport_test_vcolors.dae", 0x9d5536fe06a89ca6ull},
        {"DXF/wuson.dxf", 0x463ef2d4ac99dec6ull},
        {"DXF/PinkEggFromLW.dxf", 0x1541bed1dfd3b7e9ull},
    };
    setLocatorCopyFunction(&Locator::copy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SharedPtr<ResourcePool> pool(new ResourcePool());
        registerResourceLoaders(*pool);
        FBXLoader loader(pool.get());
        std::istringstream unused;
        SharedPtr<Resource> resource = loader.Load(unused, String((test::ASSIMP_MODELS + c.file).c_str()));
        const auto* model = dynamic_cast<Model*>(resource.get());
        ASSERT_NE(model, nullptr) << loader.error.c_str();
        ASSERT_FALSE(model->surfaces.isEmpty());
        MeshDigest digest;
        for (const SharedPtr<Surface>& surface : model->surfaces)
            digest.add(*surface);
        EXPECT_EQ(digest.value(), c.digest);
    }
    setLocatorCopyFunction(nullptr);
}

} // namespace
