/*
 * Tests that FBXAnimation fills a model's animations with per-frame joint poses equal to the
 * scene's own evaluation of each joint. For each sample file, the scene is imported first.
 * FBXSkeleton then reads the joints into the model, and FBXAnimation reads the animation stacks
 * using the skeleton's joint nodes, so the order of these calls matters. The last stack's
 * animation is compared float by float against each joint's global transform at every frame.
 */
#include "loaders/fbx/FBXAnimation.h"

#include "animation/ModelAnimation.h"
#include "loaders/fbx/FBXSkeleton.h"
#include "tests/support/AssimpModels.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace qalder;

namespace {

TEST(FBXAnimationTest, EveryPoseIsTheJointsGlobalTransformAtItsFrame)
{
    // Files other tools wrote, with joints several nodes deep under animated parents.
    for (const char* file : {"FBX/animation_with_skeleton.fbx", "FBX/huesitos.fbx"}) {
        SCOPED_TRACE(file);
        fbx::Scene scene;
        fbx::Importer importer;
        // The importer's status is printed if either step fails.
        ASSERT_TRUE(importer.initialize(test::ASSIMP_MODELS + file) && importer.import(scene)) << importer.getStatus();
        SharedPtr<Model> model(new Model(String(file)));
        FBXSkeleton skeleton(nullptr);
        ASSERT_TRUE(skeleton.read(scene.getRootNode(), model)) << skeleton.getError().c_str();
        FBXAnimation reader(nullptr);
        // The reader takes the skeleton's joint list, so pose j of every frame belongs to
        // jointNodes[j].
        ASSERT_TRUE(reader.read(skeleton.jointNodes, &scene, model, importer.getShare())) << reader.getError().c_str();
        // There is one animation per stack in the scene.
        ASSERT_EQ(model->animations.count(), uint32_t(scene.getAnimationStackCount()));
        ASSERT_GT(model->animations.count(), 0u);

        // The reader leaves the scene on its last stack, the one checked here.
        const fbx::AnimationStack& stack = *scene.getAnimationStack(scene.getCurrentAnimationStack());
        // The animation is looked up by the stack's name; an index at or past count means it is
        // absent.
        const uint32_t found = model->animations.find(String(stack.name.c_str()));
        ASSERT_LT(found, model->animations.count());
        const auto* animation = dynamic_cast<const ModelAnimation*>(model->animations.valueAt(found).get());
        ASSERT_NE(animation, nullptr);
        ASSERT_GT(animation->get_totalframes(), 1u);
        for (uint32_t c = 0; c < animation->get_totalframes(); ++c) {
            const Array<Transform>& poses = animation->keyFrame(c).joints;
            ASSERT_EQ(poses.count(), skeleton.jointNodes.size());
            for (uint32_t j = 0; j < poses.count(); ++j) {
                SCOPED_TRACE(testing::Message() << "frame " << c << ", joint " << j);
                const fbx::Node* node = skeleton.jointNodes[j];
                // The expected pose is the global transform at c / frameRate seconds, times the
                // geometric transform. At 30 frames per second, for example, frame 30 is 1.0 s.
                const Transform expected = toTransform(node->evaluateGlobalTransform(double(c) / stack.frameRate) *
                                                       node->getGeometricTransform());
                // Every float exactly: a pose is no nearer or farther from the joint than this.
                const Quaternion &q = poses[j].get_quaternion(), &eq = expected.get_quaternion();
                const Vector3 &p = poses[j].get_position(), &ep = expected.get_position();
                const Vector3 &s = poses[j].get_scale(), &es = expected.get_scale();
                // Comparing arrays checks every component exactly and prints all of them on a
                // mismatch.
                EXPECT_EQ((std::array{q.x, q.y, q.z, q.w}), (std::array{eq.x, eq.y, eq.z, eq.w}));
                EXPECT_EQ((std::array{p.x, p.y, p.z, s.x, s.y, s.z}), (std::array{ep.x, ep.y, ep.z, es.x, es.y, es.z}));
            }
        }
    }
}

} // namespace
