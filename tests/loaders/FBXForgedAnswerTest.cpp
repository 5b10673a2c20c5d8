#include "core/EngineConfig.h"
#include "loaders/fbx/FBXSkeleton.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/ImporterProcess.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "tests/support/ImporterAnswers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogMatch.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::holdsInOrder;
using qalder::test::LogCapture;
using qalder::test::warningLine;

namespace {

class FBXForgedAnswer : public testing::Test, protected test::ModelFiles
{};

// A forged answer of a long chain of pivot helpers above many mesh nodes is read, built and
// turned into a model with each transform of the chain evaluated once for the whole model, not
// again for every node below it (counted: walked from each mesh node up, it took pivots times
// mesh nodes). The meshes still lie where the chain and their nodes put them.
TEST_F(FBXForgedAnswer, EachTransformIsEvaluatedOnceHoweverManyNodesLieBelowIt)
{
    fbx::ImporterProcess fake(QALDER_FAKE_IMPORTER_EXE);
    fbx::setImportRunner(&fake);
    for (const auto& [pivots, meshNodes] : {std::pair{3000u, 300u}, std::pair{300u, 3000u}}) {
        SCOPED_TRACE(testing::Message() << pivots << " pivots above " << meshNodes << " mesh nodes");
        const std::vector<test::AnswerNode> nodes = test::pivotChainNodes(pivots, meshNodes);
        const uint64_t before = fbx::Node::ownEvaluations();
        const SharedPtr<Model> model = load("chain" + std::to_string(pivots) + ".fbx",
                                            test::FAKE_ANSWER + test::importerAnswer(1, nodes));
        const uint64_t evaluations = fbx::Node::ownEvaluations() - before;
        ASSERT_TRUE(model);
        EXPECT_LE(evaluations, nodes.size());
        ASSERT_EQ(model->surfaces.count(), meshNodes);
        for (const SharedPtr<Surface>& surface : model->surfaces) {
            // "mesh<i>", moved i along the file's Y (the game's Z) below the chain's X.
            const float i = std::stof(surface->name.c_str() + 4);
            float left = 1e9f, bottom = 1e9f;
            for (const Vector3& p : surface->mesh->positions) {
                left = std::min(left, p.x);
                bottom = std::min(bottom, p.z);
            }
            ASSERT_EQ(left, float(pivots)) << surface->name.c_str();
            ASSERT_EQ(bottom, i) << surface->name.c_str();
        }
    }
    fbx::setImportRunner(nullptr);
}

// An answer past the model's share is refused as a model past it, named by its file, however
// the importer made it: here a sealed memory file of the import's whole space, all of it a hole,
// which the game does not map. The next model loads.
TEST_F(FBXForgedAnswer, AnAnswerPastTheShareIsRefusedAsAModelPastIt)
{
    fbx::ImporterProcess fake(QALDER_FAKE_IMPORTER_EXE);
    fbx::setImportRunner(&fake);
    engineConfig.ImporterAddressSpaceMiB = 512;
    engineConfig.ImporterModelMemoryMiB = 64;
    LogCapture log;
    test::resetPeakResident();
    const size_t before = test::peakResidentBytes();
    const SharedPtr<Model> model = load("sparse.fbx", "sparse scene of its whole space");
    const size_t peak = test::peakResidentBytes();
    engineConfig.ImporterAddressSpaceMiB = DefaultImportAddressSpaceMiB;
    engineConfig.ImporterModelMemoryMiB = DefaultModelMemoryMiB;
    EXPECT_FALSE(model);
    EXPECT_LT(peak, before + (size_t(32) << 20));
    EXPECT_TRUE(holdsInOrder(log.text(), {warningLine("Failed to read model: " + lastId +
                                                      ": The model would take more memory than its share of 64 MiB")}));
    EXPECT_TRUE(load("next.fbx", test::FAKE_ANSWER + test::importerAnswer(1, test::instancingNodes(1))));
    fbx::setImportRunner(nullptr);
}

// The joints of a model are named in one sort once all are found, not one at a time (a map that
// takes one name at a time sorts itself again before each): the thousands of limbs of a forged
// answer come out sorted by name, which lookups then search in halves, the later of two joints of
// one name kept.
TEST_F(FBXForgedAnswer, JointsAreNamedInOneSort)
{
    const uint32_t count = 2000;
    std::vector<test::AnswerNode> nodes{{"root", {}, count + 1}};
    for (uint32_t i = 0; i < count; ++i)
        nodes.push_back({"limb" + std::to_string(i * 7 % count), {}, 0, 0, 0, 0, true});
    nodes.push_back({"limb0", {}, 0, 0, 0, 0, true});
    fbx::ImporterProcess fake(QALDER_FAKE_IMPORTER_EXE);
    fbx::setImportRunner(&fake);
    fbx::Importer importer;
    fbx::Scene scene;
    const std::string path = dir.write("limbs.fbx", test::FAKE_ANSWER + test::importerAnswer(1, nodes)).string();
    const bool imported = importer.initialize(path) && importer.import(scene);
    fbx::setImportRunner(nullptr);
    ASSERT_TRUE(imported) << importer.getStatus();
    FBXSkeleton skeleton(nullptr);
    // No skin binds them.
    EXPECT_FALSE(skeleton.read(scene.getRootNode(), SharedPtr<Model>(new Model(String("limbs")))));
    ASSERT_EQ(skeleton.jointNodes.size(), count + 1);
    EXPECT_TRUE(skeleton.jointNames.isSorted());
    ASSERT_EQ(skeleton.jointNames.count(), count);
    for (uint32_t i = 0; i <= count; ++i) {
        const String name(skeleton.jointNodes[i]->getName().c_str());
        const uint32_t found = skeleton.jointNames.find(name);
        ASSERT_LT(found, count) << name.c_str();
        EXPECT_EQ(skeleton.jointNames.valueAt(found).index, name == String("limb0") ? int(count) : int(i));
        EXPECT_EQ(skeleton.jointNames.valueAt(found).parent, -1);
    }
}

} // namespace
