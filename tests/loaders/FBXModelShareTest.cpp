#include "core/EngineConfig.h"
#include "loaders/ResourceLoaders.h"
#include "loaders/fbx/FBXMesh.h"
#include "loaders/fbx/FBXModel.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/ImporterProcess.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "tests/support/AsciiFbx.h"
#include "tests/support/ColladaScenes.h"
#include "tests/support/ImporterAnswers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogMatch.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::holdsInOrder;
using qalder::test::LogCapture;
using qalder::test::TempDir;
using qalder::test::warningLine;

namespace {

/// A Collada grid of n by n squares (2n² triangles, (n + 1)² points) in the nodes' bound
/// material, instanced by `nodes` nodes ten apart along X. With materials of their own, the
/// nodes bind red and green by turns, else all of them red.
std::string instancedDae(int n, int nodes, bool ownMaterials)
{
    std::string points, corners;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            points += std::to_string(x) + " " + std::to_string(y) + " 0 ";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            for (int i : {a, b, d, a, d, c})
                corners += std::to_string(i) + " ";
        }
    const int count = (n + 1) * (n + 1);
    std::string geometry = R"(    <geometry id="grid" name="grid"><mesh>
      <source id="grid-pos"><float_array id="grid-pos-array" count=")" +
                           std::to_string(count * 3) + "\">" + points + R"(</float_array>
        <technique_common><accessor source="#grid-pos-array" count=")" +
                           std::to_string(count) + R"(" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="grid-vtx"><input semantic="POSITION" source="#grid-pos"/></vertices>
      <triangles count=")" +
                           std::to_string(2 * n * n) +
                           R"(" material="surface"><input semantic="VERTEX" source="#grid-vtx" offset="0"/><p>)" +
                           corners + R"(</p></triangles>
    </mesh></geometry>
)";
    std::string nodeList;
    for (int i = 0; i < nodes; ++i) {
        const char* material = ownMaterials && i % 2 == 1 ? "green" : "red";
        nodeList += "      <node id=\"n" + std::to_string(i) + "\" name=\"n" + std::to_string(i) + "\"><translate>" +
                    std::to_string(i * 10) +
                    " 0 0</translate><instance_geometry url=\"#grid\"><bind_material>"
                    "<technique_common><instance_material symbol=\"surface\" target=\"#" +
                    material + "\"/></technique_common></bind_material></instance_geometry></node>\n";
    }
    return qalder::test::redGreenCollada(geometry, nodeList);
}

/// An ASCII FBX grid of n by n squares (2n² triangles, (n + 1)² points) whose geometry `nodes`
/// models are connected to, each 10n further along X: by default a square of two triangles
/// under three models ten apart.
std::string instancedFbx(int n = 1, int nodes = 3)
{
    std::string points, corners;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            points += (points.empty() ? "" : ",") + std::to_string(x) + "," + std::to_string(y) + ",0";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            // The last corner of each polygon is written as its complement.
            for (int i : {a, b, ~d, a, d, ~c})
                corners += (corners.empty() ? "" : ",") + std::to_string(i);
        }
    std::string text = std::string(test::ASCII_FBX_START) +
                       "\tGeometry: 100, \"Geometry::Grid\", \"Mesh\" {\n\t\tVertices: *" +
                       std::to_string(3 * (n + 1) * (n + 1)) + " {\n\t\t\ta: " + points +
                       "\n\t\t}\n\t\tPolygonVertexIndex: *" + std::to_string(6 * n * n) + " {\n\t\t\ta: " + corners +
                       "\n\t\t}\n\t}\n";
    std::string connections;
    for (int i = 0; i < nodes; ++i) {
        const std::string id = std::to_string(200 + i);
        text += "\tModel: " + id + ", \"Model::Quad" + std::to_string(i) +
                "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
                "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," +
                std::to_string(i * 10 * n) + ",0,0\n\t\t}\n\t}\n";
        connections += "\tC: \"OO\",100," + id + "\n\tC: \"OO\"," + id + ",0\n";
    }
    return text + "}\nConnections:  {\n" + connections + "}\n";
}

/// An ASCII FBX file of `count` squares of two triangles, each a geometry and a node of its own,
/// in rows of 200.
std::string separateMeshesFbx(int count)
{
    std::string text = test::ASCII_FBX_START;
    std::string connections;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i), geometry = std::to_string(100000 + i),
                          node = std::to_string(200000 + i);
        text += "\tGeometry: " + geometry + ", \"Geometry::Square" + n +
                "\", \"Mesh\" {\n\t\tVertices: *12 {\n\t\t\ta: 0,0,0,1,0,0,1,1,0,0,1,0\n\t\t}\n"
                "\t\tPolygonVertexIndex: *6 {\n\t\t\ta: 0,1,-3,0,2,-4\n\t\t}\n\t}\n"
                "\tModel: " +
                node + ", \"Model::Square" + n +
                "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
                "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," +
                std::to_string(i % 200 * 2) + "," + std::to_string(i / 200 * 2) + ",0\n\t\t}\n\t}\n";
        connections += "\tC: \"OO\"," + geometry + "," + node + "\n\tC: \"OO\"," + node + ",0\n";
    }
    return text + "}\nConnections:  {\n" + connections + "}\n";
}

class FBXModelShare : public testing::Test, protected test::ModelFiles
{
protected:
    ~FBXModelShare() override { engineConfig.ImporterModelMemoryMiB = DefaultModelMemoryMiB; }

    /// What reading a model within a share of `bytes` came to: the meshes built of it (a surface
    /// each here), the most its share counted at once, and what the import alone counted.
    struct Reading
    {
        bool read = false;
        uint32_t surfaces = 0;
        uint64_t most = 0;
        uint64_t imported = 0;
        bool exceeded = false;
    };
    Reading read(const std::string& path, uint64_t bytes)
    {
        fbx::ImportLimits limits;
        limits.modelBytes = bytes;
        fbx::Importer importer;
        importer.setLimits(limits);
        fbx::Scene scene;
        SharedPtr<Model> model(new Model(String(path.c_str())));
        Reading r;
        r.read = importer.initialize(path) && importer.import(scene);
        r.imported = importer.getShare().most();
        if (r.read) {
            FBXModel reader(&pool);
            r.read = reader.read(scene.getRootNode(), model, importer.getShare());
        }
        r.surfaces = model->surfaces.count();
        r.most = importer.getShare().most();
        r.exceeded = importer.getShare().exceeded();
        return r;
    }
};

// Nodes that instance one geometry with the same material share the scene's mesh, which the
// model's share counts once; each node still draws a mesh of its own, placed where the node is.
// Nodes that bind materials of their own get meshes of their own.
TEST_F(FBXModelShare, InstancedGeometryIsBuiltOnceForItsNodes)
{
    const struct Case
    {
        const char* name;
        std::string file;
        size_t nodes;
        size_t sceneMeshes;
    } cases[] = {
        {"model.dae", instancedDae(4, 3, false), 3, 1},
        {"model.fbx", instancedFbx(), 3, 1},
        {"materials.dae", instancedDae(4, 4, true), 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.file).string();
        fbx::Importer importer;
        fbx::Scene scene;
        ASSERT_TRUE(importer.initialize(path) && importer.import(scene)) << importer.getStatus();
        std::set<const fbx::Mesh*> meshes;
        size_t nodes = 0, allNodes = 0;
        uint64_t held = 0;
        std::vector<const fbx::Node*> pending{scene.getRootNode()};
        while (!pending.empty()) {
            const fbx::Node* node = pending.back();
            pending.pop_back();
            ++allNodes;
            if (const fbx::Mesh* mesh = node->getMesh()) {
                ++nodes;
                if (meshes.insert(mesh).second)
                    held += mesh->heldBytes();
            }
            for (int i = 0; i < node->getChildCount(); ++i)
                pending.push_back(node->getChild(i));
        }
        EXPECT_EQ(nodes, c.nodes);
        EXPECT_EQ(meshes.size(), c.sceneMeshes);
        // Each node is counted too, and one more for a root that would hold meshes.
        EXPECT_EQ(importer.getShare().left(),
                  fbx::ImportLimits().modelBytes - held - (allNodes + 1) * fbx::NODE_SHARE_BYTES);

        SharedPtr<Model> model = load(c.name, c.file);
        ASSERT_TRUE(model);
        ASSERT_EQ(model->surfaces.count(), c.nodes);
        std::set<float> lefts;
        for (const SharedPtr<Surface>& surface : model->surfaces) {
            float left = 1e9f;
            for (const Vector3& p : surface->mesh->positions)
                left = std::min(left, p.x);
            lefts.insert(left);
        }
        EXPECT_EQ(lefts.size(), c.nodes);
    }
}

/// Hands the loader no scene: any allocation a load makes may fail.
class OutOfMemory : public fbx::ImportRunner
{
public:
    bool run(int, uint64_t, const fbx::ImportLimits&, fbx::ImporterAnswer&, std::string&) override
    {
        throw std::bad_alloc();
    }
};

// A model whose meshes would take more than its share is refused before they are built, with the
// line that names the file and no model: a geometry instanced by thousands of nodes, answers
// naming one mesh from 20,000 nodes or 100,000 times from one, and a load that runs out of
// memory. The next model loads.
TEST_F(FBXModelShare, ModelsPastTheirShareAreRefusedWithALineNamingTheFile)
{
    fbx::ImporterProcess fake(QALDER_FAKE_IMPORTER_EXE);
    OutOfMemory outOfMemory;
    const struct Case
    {
        const char* name;
        std::string file;
        fbx::ImportRunner* runner; // null: the importer
        const char* reason;        // empty: the share's
    } cases[] = {
        {"grid.dae", instancedDae(100, 6000, false), nullptr, ""},
        {"nodes.fbx", test::FAKE_ANSWER + test::importerAnswer(4000, test::instancingNodes(20000)), &fake, ""},
        {"references.fbx", test::FAKE_ANSWER + test::importerAnswer(4000, test::instancingNodes(1, 100000)), &fake, ""},
        {"memory.fbx", instancedFbx(), &outOfMemory, "Out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fbx::setImportRunner(c.runner);
        LogCapture log;
        const SharedPtr<Model> model = load(c.name, c.file);
        fbx::setImportRunner(nullptr);
        EXPECT_FALSE(model);
        const std::string share = std::to_string(DefaultModelMemoryMiB);
        const std::string reason = *c.reason ? c.reason
                                             : "The model would take more memory than its share of " + share + " MiB";
        EXPECT_TRUE(holdsInOrder(log.text(), {warningLine("Failed to read model: " + lastId + ": " + reason)}));
        EXPECT_FALSE(pool.hasResource(String(lastId.c_str())));
    }
    EXPECT_TRUE(load("next.fbx", instancedFbx()));
}

// What the game builds of a model is bounded by the author's ModelMemoryMiB, not by the file's
// size: a forest of one small geometry instanced by many nodes loads with the default, and as
// counted, and is refused by name when the bound is set one MiB below what it takes.
TEST_F(FBXModelShare, AForestLoadsWithinTheAuthorsBoundAndIsRefusedBelowIt)
{
    const std::string forest = instancedDae(40, 200, false);
    const std::string path = dir.write("forest.dae", forest).string();
    const Reading counted = read(path, fbx::ImportLimits().modelBytes);
    ASSERT_TRUE(counted.read);
    EXPECT_EQ(counted.surfaces, 200u);
    // Far more than its file: 200 meshes of 3,200 triangles each.
    EXPECT_GT(counted.most, 64 * forest.size());

    EXPECT_TRUE(load("default.dae", forest));
    const uint64_t need = (counted.most + (1 << 20) - 1) >> 20;
    engineConfig.ImporterModelMemoryMiB = need;
    EXPECT_TRUE(load("at.dae", forest));
    engineConfig.ImporterModelMemoryMiB = need - 1;
    LogCapture log;
    EXPECT_FALSE(load("below.dae", forest));
    EXPECT_TRUE(holdsInOrder(log.text(), {warningLine("Failed to read model: " + lastId +
                                                      ": The model would take more memory than its share of " +
                                                      std::to_string(need - 1) + " MiB")}));
}

// A small file that instances one geometry past the bound is refused before its meshes are
// built: when the least each instance holds (a vertex per point, an index per corner) is past it,
// before any; when only what the first one built holds is, before the second. Neither counts more
// than the import did beside that one mesh's read.
TEST_F(FBXModelShare, AGeometryInstancedPastTheBoundIsRefusedBeforeItsMeshesAreBuilt)
{
    constexpr uint32_t nodes = 500;
    const std::string path = dir.write("forest.dae", instancedDae(40, nodes, false)).string();
    // One instance's least, the most its read is counted at, and what its mesh holds once built.
    uint64_t least = 0, reading = 0, held = 0;
    {
        fbx::Importer importer;
        fbx::Scene scene;
        ASSERT_TRUE(importer.initialize(dir.write("tree.dae", instancedDae(40, 1, false)).string()) &&
                    importer.import(scene));
        const fbx::Node* node = scene.getRootNode();
        while (node->getMesh() == nullptr && node->getChildCount() > 0)
            node = node->getChild(0);
        ASSERT_NE(node->getMesh(), nullptr);
        least = FBXMesh::costOf(*node->getMesh()).least;
        const uint64_t before = importer.getShare().left();
        SharedPtr<Model> model(new Model("tree.dae"));
        FBXModel reader(&pool);
        ASSERT_TRUE(reader.read(scene.getRootNode(), model, importer.getShare()));
        held = before - importer.getShare().left();
        ASSERT_EQ(model->surfaces.count(), 1u);
        reading = FBXMesh::costOf(*node->getMesh(), model->surfaces[0]->mesh->positions.count()).reading;
    }
    // Flat normals split the grid's points: the mesh holds more than its least.
    ASSERT_GT(held, least + least / 10);

    const struct Case
    {
        const char* name;
        uint64_t bound;
        uint32_t built;
    } cases[] = {
        {"the least past the bound", nodes * least / 2, 0},
        {"the least within, what the first holds past", nodes * (least + least / 20), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = read(path, c.bound);
        EXPECT_FALSE(r.read);
        EXPECT_TRUE(r.exceeded);
        EXPECT_EQ(r.surfaces, c.built);
        EXPECT_LE(r.most, r.imported + c.built * reading);
    }
    // Within a bound it is all built.
    const Reading r = read(path, nodes * (held + held / 10));
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.surfaces, nodes);
}

// A forest whose meshes fit in the share beside each other, but not beside what the last one's
// read touches while it runs, is refused after its first mesh, not its last, FBX as its Collada
// twin: the reads to come are reckoned with the scratch of the largest. At the most its load
// counted, it loads.
TEST_F(FBXModelShare, AForestPastTheBoundByOneReadsScratchIsRefusedAfterItsFirstMesh)
{
    constexpr uint32_t nodes = 100;
    const struct Case
    {
        const char* name;
        std::string file;
    } cases[] = {
        {"forest.fbx", instancedFbx(20, nodes)},
        {"forest.dae", instancedDae(20, nodes, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.file).string();
        const Reading whole = read(path, fbx::ImportLimits().modelBytes);
        ASSERT_TRUE(whole.read);
        ASSERT_EQ(whole.surfaces, nodes);
        EXPECT_TRUE(read(path, whole.most).read);
        const Reading r = read(path, whole.most - 1);
        EXPECT_FALSE(r.read);
        EXPECT_TRUE(r.exceeded);
        EXPECT_EQ(r.surfaces, 1u);
        // What was counted at the refusal: the import (every node of the forest among it, counted
        // before the first mesh is built) and one read, a small part of the forest.
        EXPECT_LT(r.most, whole.most / 5);
    }
}

// What the game builds of a model stays within its share, each part counted before it is built,
// whatever the model's shape: one mesh whose every corner is a point of its own, past its share
// by its points alone (made first and counted after, the load rose to twice its share);
// thousands of small meshes of a node each, whose records take far more than their arrays
// (uncounted, they took six times the share), past their share and within the share they were
// counted at; and a skeleton's take baked into frames, whose small file of two keys a joint may
// make a take of half an hour (uncounted, sixty times the share), past its share, and a take
// with a key on every frame within the share it was counted at.
TEST_F(FBXModelShare, WhatALoadBuildsStaysWithinItsShare)
{
    constexpr uint64_t MiB = 1 << 20;
    fbx::ImporterProcess fake(QALDER_FAKE_IMPORTER_EXE);
    const std::string points =
        dir.write("points.fbx", test::FAKE_ANSWER + test::importerAnswer(470000, test::instancingNodes(1))).string();
    const std::string squares = dir.write("squares.fbx", separateMeshesFbx(20000)).string();
    const Reading whole = read(squares, fbx::ImportLimits().modelBytes);
    ASSERT_TRUE(whole.read);
    ASSERT_EQ(whole.surfaces, 20000u);
    const std::string longTake = dir.write("long.fbx", test::skeletonTakeFbx(100, 1800, 2)).string();
    const std::string take = dir.write("take.fbx", test::skeletonTakeFbx(100, 30, 901)).string();
    const Reading taken = read(take, fbx::ImportLimits().modelBytes);
    ASSERT_TRUE(taken.read);
    const struct Case
    {
        const char* name;
        const std::string& path;
        fbx::ImportRunner* runner; // null: the importer
        uint64_t share;
        bool loads;
    } cases[] = {
        {"one mesh past its share", points, &fake, 64 * MiB, false},
        {"small meshes past their share", squares, nullptr, 16 * MiB, false},
        {"small meshes within their share", squares, nullptr, (whole.most + MiB - 1) / MiB * MiB, true},
        {"a long take past its share", longTake, nullptr, 8 * MiB, false},
        {"a take within its share", take, nullptr, (taken.most + MiB - 1) / MiB * MiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fbx::setImportRunner(c.runner);
        test::resetPeakResident();
        const size_t before = test::residentBytes();
        const Reading r = read(c.path, c.share);
        const size_t peak = test::peakResidentBytes();
        fbx::setImportRunner(nullptr);
        EXPECT_EQ(r.read, c.loads);
        EXPECT_EQ(r.exceeded, !c.loads);
        EXPECT_LT(peak - before, c.share + c.share / 4);
    }
}

} // namespace
