#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/ImporterProcess.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "tests/support/ImporterAnswers.h"
#include "tests/support/ModelFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qalder;

namespace {

class FBXPivotChain : public testing::Test, protected test::ModelFiles
{};

// A forged answer of a long chain of pivot helpers above many mesh nodes is read, built and
// turned into a model with each transform of the chain evaluated once for the whole model, not
// again for every node below it (counted: walked from each mesh node up, it took pivots times
// mesh nodes). The meshes still lie where the chain and their nodes put them.
TEST_F(FBXPivotChain, EachTransformIsEvaluatedOnceHoweverManyNodesLieBelowIt)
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

} // namespace
