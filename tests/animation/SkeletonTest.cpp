/*
 * Checks the skeleton that the arm fixture builds from two bind-pose records, a shoulder at the
 * root and an elbow two units up Z. The tests cover lookup by name and index, how a move spreads
 * through a bone's subtree, and how the skin-matrix palette is refreshed. They also cover update
 * notification order, blender offsets, copies, and what still works once the object, skeleton or
 * bone is let go. The last test feeds malformed records. NotifyOrder records which bones notified
 * and in what order, and quarterTurnAboutX builds the palette matrices the turn tests expect.
 */
#include "animation/Skeleton.h"
#include "core/Error.h"
#include "math/MathDefs.h"
#include "tests/animation/ArmFixture.h"
#include "tests/scene/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalder::test {

namespace {

/// Column-major: the rotation of a quarter turn about +X, then the translation.
Matrix4x4 quarterTurnAboutX(const Vector3& translation = Vector3())
{
    // Read as columns: X stays (1, 0, 0), Y goes to (0, 0, 1) and Z goes to (0, -1, 0), so (0, 0,
    // 2) lands on (0, -2, 0); elements 12 to 14 hold the translation.
    return Matrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, translation.x, translation.y, translation.z, 1);
}

// A quarter turn in radians, as a float.
const float quarterTurn = 1.5707964f;

/// Names of the bones in the order they notified.
class NotifyOrder : public qObserver
{
public:
    // Each watched bone keeps a pointer to this recorder, so the tests call forget before it
    // leaves scope.
    void watch(SkelBone* bone) { bone->addObserver(this, NT_UPDATE, &NotifyOrder::updated); }
    void forget(SkelBone* bone) { bone->removeObserver(this, NT_UPDATE); }
    std::vector<std::string> names;

private:
    void updated(const void* source, Observable::UpdateType)
    {
        // The source arrives as the Observable that fired, so it is cast back to that type before
        // the cast down to SkelBone.
        names.push_back(static_cast<const SkelBone*>(static_cast<const Observable*>(source))->name.c_str());
    }
};

} // namespace

class SkeletonTest : public ArmFixture
{};

TEST_F(SkeletonTest, BindPosesPlaceTheBonesAndThePaletteStartsAsIdentity)
{
    // Moving the owner shifts every world position by (5, 0, 0) but leaves the palette alone,
    // since the owner's inverse cancels it.
    object->setPosition(5.0f, 0.0f, 0.0f);
    Skeleton& arm = skeleton();
    ASSERT_EQ(arm.getBoneCount(), 2u);
    SkelBone* shoulder = arm.getBone("shoulder");
    SkelBone* elbow = arm.getBone("elbow");
    ASSERT_NE(shoulder, nullptr);
    ASSERT_NE(elbow, nullptr);
    EXPECT_EQ(arm.getBone(0u), shoulder);
    EXPECT_EQ(arm.getBone(1u), elbow);
    EXPECT_EQ(arm.getBone("wrist"), nullptr);
    // An index past the end throws, while an unknown name only gives null.
    EXPECT_THROW(arm.getBone(2u), QalderException);
    EXPECT_EQ(arm.getRoot(), shoulder);
    EXPECT_EQ(elbow->getParent(), shoulder);
    EXPECT_EQ(elbow->getJointIndex(), 1);
    EXPECT_EQ(elbow->get_entityType(), ET_BONE);
    expectNear(shoulder->get_position(), Vector3(5.0f, 0.0f, 0.0f));
    expectNear(elbow->get_position(), Vector3(5.0f, 0.0f, 2.0f));
    expectNear(elbow->getLocal().get_position(), Vector3(0.0f, 0.0f, 2.0f));
    // The inverse bind undoes the elbow's bind offset (0, 0, 2), so world × inverse bind starts as
    // identity.
    expectNear(elbow->getInverseBind().get_position(), Vector3(0.0f, 0.0f, -2.0f));
    ASSERT_EQ(arm.getSkinMatrixCount(), 2u);
    for (uint32_t j = 0; j < 2; ++j)
        expectMatrixNear(arm.getSkinMatrices()[j], Matrix4x4());
    EXPECT_EQ(elbow->getPhysicsEntity(), object.get());
}

TEST_F(SkeletonTest, TurningTheShoulderCarriesTheElbowAndRefreshesThePalette)
{
    object->setPosition(5.0f, 0.0f, 0.0f);
    Skeleton& arm = skeleton();
    SkelBone* shoulder = arm.getBone("shoulder");
    SkelBone* elbow = arm.getBone("elbow");
    NotifyOrder order;
    order.watch(shoulder);
    order.watch(elbow);

    // The elbow starts at (5, 0, 2), and the quarter turn about X takes its offset (0, 0, 2) to
    // (0, -2, 0).
    shoulder->rotate(Quaternion(Vector3(1.0f, 0.0f, 0.0f), quarterTurn));
    // The subtree moves before the bone itself tells anybody.
    EXPECT_EQ(order.names, (std::vector<std::string>{"elbow", "shoulder"}));
    expectNear(elbow->get_position(), Vector3(5.0f, -2.0f, 0.0f));
    // inverse(owner) x world x inverse bind: a pure quarter turn for both joints, which takes
    // the elbow's bind position (0, 0, 2) to (0, -2, 0) in model space.
    expectMatrixNear(arm.getSkinMatrices()[0], quarterTurnAboutX());
    expectMatrixNear(arm.getSkinMatrices()[1], quarterTurnAboutX());

    order.names.clear();
    // The elbow has no children, so it is the only bone to notify, and the shoulder's palette
    // entry stays a pure turn.
    elbow->translate(Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(order.names, (std::vector<std::string>{"elbow"}));
    expectMatrixNear(arm.getSkinMatrices()[0], quarterTurnAboutX());
    // Moved by 1 along Z in world space: the joint turned, then lifted.
    expectMatrixNear(arm.getSkinMatrices()[1], quarterTurnAboutX(Vector3(0.0f, 0.0f, 1.0f)));
    order.forget(shoulder);
    order.forget(elbow);
}

TEST_F(SkeletonTest, RigidMoveCarriesTheSubtreeWithoutKeepingAnOffset)
{
    Skeleton& arm = skeleton();
    SkelBone* shoulder = arm.getBone("shoulder");
    SkelBone* elbow = arm.getBone("elbow");
    Transform moved;
    moved.setPosition(3.0f, 0.0f, 0.0f);

    // With false, the move carries the bones but leaves no offset in either blender.
    shoulder->set_xForm(moved * shoulder->get_xForm(), false);
    expectNear(shoulder->get_position(), Vector3(3.0f, 0.0f, 0.0f));
    expectNear(elbow->get_position(), Vector3(3.0f, 0.0f, 2.0f));
    EXPECT_TRUE(samePose(shoulder->getBlender().getOffset(), Transform()));
    EXPECT_TRUE(samePose(elbow->getBlender().getOffset(), Transform()));

    // An ordinary move is kept on top of later animated poses, by the bone and its subtree.
    shoulder->set_xForm(moved * shoulder->get_xForm());
    // The shoulder goes from 3 to 6 here and the offset records the full 6, so the earlier rigid
    // move is counted in it.
    expectNear(shoulder->getBlender().getOffset().get_position(), Vector3(6.0f, 0.0f, 0.0f));
    expectNear(elbow->getBlender().getOffset().get_position(), Vector3(6.0f, 0.0f, 0.0f));
}

TEST_F(SkeletonTest, PositionAndRotationSettersAreRelativeToTheBindPose)
{
    object->setPosition(10.0f, 0.0f, 0.0f);
    SkelBone* elbow = skeleton().getBone("elbow");

    // Positive components move the bone the same way in world space: the bind offset stays.
    elbow->setPosition(Vector3(1.0f, 2.0f, 3.0f));
    // The owner's X of 10 plays no part: (1, 2, 3) plus the bind offset (0, 0, 2) gives (1, 2, 5).
    expectNear(elbow->get_position(), Vector3(1.0f, 2.0f, 5.0f));
    elbow->setPosition(10.0f, 0.0f, 0.0f);
    expectNear(elbow->get_position(), Vector3(10.0f, 0.0f, 2.0f));

    elbow->setRotation(Quaternion(Vector3(0.0f, 0.0f, 1.0f), quarterTurn));
    // The second call replaces the first rotation rather than composing with it, so the bone is
    // back at identity.
    elbow->setRotation(Quaternion());
    const Quaternion& q = elbow->get_quaternion();
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);

    // A single scale value applies to all three axes.
    elbow->setScale(2.0f);
    expectNear(elbow->get_scale(), Vector3(2.0f, 2.0f, 2.0f));
}

TEST_F(SkeletonTest, CopyBuildsItsOwnBonesThatOutliveTheOriginal)
{
    Skeleton& original = skeleton();
    original.getBone("elbow")->translate(Vector3(1.0f, 0.0f, 0.0f));
    SharedPtr<Object> copy(new Object(*object, false));
    Skeleton* copied = static_cast<Skeleton*>(copy->get_skeleton());
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied, &original);
    ASSERT_EQ(copied->getBoneCount(), 2u);
    SkelBone* elbow = copied->getBone("elbow");
    EXPECT_NE(elbow, original.getBone("elbow"));
    EXPECT_EQ(elbow->getParent(), copied->getBone("shoulder"));
    EXPECT_EQ(copied->getRoot(), copied->getBone("shoulder"));
    // The copy starts from the original's current pose, with the elbow's earlier move of (1, 0, 0)
    // included.
    expectNear(elbow->get_position(), Vector3(1.0f, 0.0f, 2.0f));
    expectMatrixNear(copied->getSkinMatrices()[1], original.getSkinMatrices()[1]);

    // With the original object gone, the copy's bones still move and refresh its palette.
    object.reset();
    copied->getBone("shoulder")->translate(Vector3(0.0f, 1.0f, 0.0f));
    expectNear(elbow->get_position(), Vector3(1.0f, 1.0f, 2.0f));
    // Shoulder (0, 1, 0) plus elbow (1, 0, 0) gives the elbow (1, 1, 2), and the inverse bind
    // removes the (0, 0, 2), leaving (1, 1, 0).
    expectNear(Vector3(copied->getSkinMatrices()[1][12], copied->getSkinMatrices()[1][13],
                       copied->getSkinMatrices()[1][14]),
               Vector3(1.0f, 1.0f, 0.0f));
    EXPECT_EQ(elbow->getPhysicsEntity(), copy.get());
}

TEST_F(SkeletonTest, BoneHeldPastItsSkeletonIsCutLoose)
{
    // Holding the bone keeps it alive after the object and its skeleton go.
    SharedPtr<SkelBone> elbow(skeleton().getBone("elbow"));
    elbow->translate(Vector3(1.0f, 0.0f, 0.0f));
    object.reset();
    // The blender the skeleton held for it goes with the bone, offset and all.
    expectNear(elbow->getBlender().getOffset().get_position(), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(elbow->getSkeleton(), nullptr);
    EXPECT_EQ(elbow->getParent(), nullptr);
    EXPECT_EQ(elbow->getPhysicsEntity(), elbow.get());
    // Nothing is left watching the bone for updates.
    EXPECT_EQ(elbow->updateObserverCount(), 0u);
    elbow->translate(Vector3(0.0f, 0.0f, 1.0f));
    // The bone now moves alone: (1, 0, 2) plus (0, 0, 1).
    expectNear(elbow->get_position(), Vector3(1.0f, 0.0f, 3.0f));
}

TEST_F(SkeletonTest, SkeletonHeldPastItsObjectLetsGoOfIt)
{
    object->setPosition(5.0f, 0.0f, 0.0f);
    SharedPtr<Skeleton> arm(&skeleton());
    SharedPtr<SkelBone> elbow(arm->getBone("elbow"));
    object.reset();
    // The skeleton outlives its object and knows that the owner is gone.
    EXPECT_TRUE(arm->isOwnerGone());
    EXPECT_EQ(arm->getOwner(), nullptr);
    EXPECT_EQ(elbow->getPhysicsEntity(), elbow.get());

    // Moves of the bones alone still work, and the palette no longer asks the object.
    arm->getBone("shoulder")->rotate(Vector3(1.0f, 0.0f, 0.0f), 1.5707964f);
    // The bones keep their last world pose, with the owner's (5, 0, 0) still in it, so the turn
    // takes the elbow to (5, -2, 0).
    expectNear(elbow->get_position(), Vector3(5.0f, -2.0f, 0.0f));
    arm->set_xForm(jointPose(Vector3(1.0f, 0.0f, 0.0f)));
    expectNear(arm->get_xForm().get_position(), Vector3(1.0f, 0.0f, 0.0f));

    // Moves relative to the object are refused and change nothing.
    struct Case
    {
        const char* name;
        void (*move)(SkelBone&);
    };
    const Case cases[] = {
        {"setPosition", [](SkelBone& b) { b.setPosition(Vector3(1.0f, 2.0f, 3.0f)); }},
        {"setRotation", [](SkelBone& b) { b.setRotation(Vector3(0.0f, 0.0f, 1.0f), 1.0f); }},
        {"set_quaternion", [](SkelBone& b) { b.set_quaternion(Quaternion(Vector3(0.0f, 1.0f, 0.0f), 1.0f)); }},
        {"setScale", [](SkelBone& b) { b.setScale(2.0f); }},
    };
    const Transform before = elbow->get_xForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.move(*elbow), QalderException);
        expectNear(elbow->get_position(), before.get_position());
        // A dot product of 1 with the old quaternion shows that the rotation did not change.
        EXPECT_NEAR(elbow->get_quaternion().dot(before.get_quaternion()), 1.0f, 1e-6f);
    }
    arm.reset();
    // The refusal still holds once the skeleton itself is released and only the bone remains.
    EXPECT_THROW(elbow->setPosition(0.0f, 0.0f, 0.0f), QalderException);
}

TEST_F(SkeletonTest, SkeletonThatFailsToBuildLeavesItsObjectAlone)
{
    Array<qBindPose> backwards = armBindPoses();
    // The shoulder now names a parent that comes after it, which the build refuses.
    backwards[0].parent = 1;
    model->bindPoses = backwards;
    SharedPtr<Object> other(new Object());
    other->set_model(model.get());
    // The throw comes from the first request for the skeleton, not from set_model.
    EXPECT_THROW(other->get_skeleton(), QalderException);
    // The object's end must not call back into the skeleton that never was.
    other.reset();
}

TEST_F(SkeletonTest, RootBoneCanBeChosenByNameOnly)
{
    Skeleton& arm = skeleton();
    // An unknown name leaves the root as it was.
    arm.setRootBone("wrist");
    EXPECT_EQ(arm.getRoot(), arm.getBone("shoulder"));
    arm.setRootBone("elbow");
    EXPECT_EQ(arm.getRoot(), arm.getBone("elbow"));
    // Only the chosen root's subtree follows the skeleton's pose, so the shoulder above it stays
    // at its bind position.
    arm.set_xForm(jointPose(Vector3(0.0f, 0.0f, 4.0f)));
    expectNear(arm.get_xForm().get_position(), Vector3(0.0f, 0.0f, 4.0f));
    expectNear(arm.getBone("shoulder")->get_position(), Vector3());
}

TEST(SkeletonRecords, MalformedRecordsAreHandled)
{
    // No records: no bones, no palette, no root.
    Skeleton none(Array<qBindPose>(), nullptr);
    EXPECT_EQ(none.getBoneCount(), 0u);
    EXPECT_EQ(none.getSkinMatrixCount(), 0u);
    expectNear(none.get_xForm().get_position(), Vector3());

    // A repeated name is built and attached but not registered; the joints after it keep
    // their own palette entries.
    Array<qBindPose> repeated = armBindPoses();
    qBindPose again = repeated[1];
    repeated.add(again);
    qBindPose hand;
    hand.name = "hand";
    hand.parent = 1;
    repeated.add(hand);
    SharedPtr<Skeleton> skeleton(new Skeleton(repeated, nullptr));
    // Only three names are registered, but each of the four records gets a palette entry.
    EXPECT_EQ(skeleton->getBoneCount(), 3u);
    EXPECT_EQ(skeleton->getSkinMatrixCount(), 4u);
    // The repeated elbow still hangs under the shoulder, beside the first elbow.
    EXPECT_EQ(skeleton->getBone("shoulder")->getChildren().count(), 2u);
    skeleton->getBone("hand")->translate(Vector3(1.0f, 0.0f, 0.0f));
    // The hand's entry stays at index 3 behind the duplicate, and its X translation shows the move
    // of 1.
    EXPECT_FLOAT_EQ(skeleton->getSkinMatrices()[3][12], 1.0f);

    // A parent must come before its child.
    Array<qBindPose> backwards = armBindPoses();
    backwards[0].parent = 1;
    EXPECT_THROW(Skeleton(backwards, nullptr), QalderException);
}

} // namespace qalder::test
