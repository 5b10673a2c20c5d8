/*
 * Tests the joint-keyframe animation and the windows cut from it. It covers a new animation's
 * empty frame slots and the packed per-frame arrays that samplers read. It checks that those
 * arrays are packed again after a frame is taken for writing, and that concurrent first readers
 * share one packing. For SubAnimation it covers how the frame range is clamped, ordered and named,
 * how the window keeps its source alive, and how windows of windows reach down to the source
 * frames and chain their names. Animations are built by hand through keyFrame() or with
 * armAnimation from the arm fixture.
 */
#include "animation/ModelAnimation.h"
#include "animation/SubAnimation.h"
#include "core/Error.h"
#include "tests/animation/ArmFixture.h"
#include "tests/scene/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qalder::test {

TEST(ModelAnimation, NewAnimationHasItsFramesWithoutJoints)
{
    SharedPtr<ModelAnimation> animation(new ModelAnimation("walk", "figure/walk", 4));
    EXPECT_EQ(animation->getKind(), 10);
    EXPECT_EQ(animation->get_totalframes(), 4u);
    EXPECT_EQ(std::string(animation->animationName.c_str()), "walk");
    EXPECT_EQ(std::string(animation->getName().c_str()), "figure/walk");
    // The constructor sets no rate, so timestep and totaltime stay 0 until a caller sets them, as
    // armAnimation does.
    EXPECT_EQ(animation->timestep, 0.0f);
    EXPECT_EQ(animation->totaltime, 0.0f);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<const ModelKeyFrame*>(animation->frame(i))->joints.count(), 0u);
    // Frames are numbered 0 to 3, so asking for the count itself throws.
    EXPECT_THROW(animation->frame(4), QalderException);
}

TEST(ModelAnimation, PackedKeysHoldEveryFramesJointsAndFollowChanges)
{
    const Quaternion turn(Vector3(0.0f, 1.0f, 0.0f), 0.5f);
    // Ragged on purpose: frame 0 has two joints and frame 1 has one. The stride is the largest
    // count, 2, and jointCounts records how many of each row are used.
    SharedPtr<ModelAnimation> animation = armAnimation("ragged", {{jointPose(Vector3(1.0f, 2.0f, 3.0f), turn),
                                                                   jointPose(Vector3(4.0f, 5.0f, 6.0f))},
                                                                  {jointPose(Vector3(7.0f, 8.0f, 9.0f))}});
    // Changed before the first packedKeys() call, so the packing must carry a non-unit scale.
    animation->keyFrame(1).joints[0].setScale(Vector3(2.0f, 3.0f, 4.0f));

    const PackedKeyFrames& keys = animation->packedKeys();
    ASSERT_EQ(keys.stride, 2u);
    ASSERT_EQ(keys.jointCounts, (std::vector<uint32_t>{2u, 1u}));
    // Copied to the bit, so that sampling them gives what sampling the Transforms gave.
    const ModelAnimation& frames = *animation;
    for (uint32_t f = 0; f < 2; ++f) {
        for (uint32_t j = 0; j < keys.jointCounts[f]; ++j) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " joint " << j);
            const Transform& joint = frames.keyFrame(f).joints[j];
            // row(f) is where frame f's run of stride entries starts. Entries past jointCounts[f]
            // in a row are not checked.
            const uint32_t at = keys.row(f) + j;
            EXPECT_EQ(std::memcmp(&keys.positions[at], &joint.get_position(), sizeof(Vector3)), 0);
            EXPECT_EQ(std::memcmp(&keys.rotations[at], &joint.get_quaternion(), sizeof(Quaternion)), 0);
            EXPECT_EQ(std::memcmp(&keys.scales[at], &joint.get_scale(), sizeof(Vector3)), 0);
        }
    }

    // A frame taken for writing is packed again on the next read.
    animation->keyFrame(1).joints.add(jointPose(Vector3(0.0f, 0.0f, 10.0f)));
    // keyFrame() on the non-const animation counts as a write. The next packedKeys() then shows
    // both the added joint and the moved one.
    animation->keyFrame(0).joints[1].setPosition(11.0f, 12.0f, 13.0f);
    const PackedKeyFrames& changed = animation->packedKeys();
    // Frame 1 now has 2 joints, and the stride stays 2.
    ASSERT_EQ(changed.jointCounts, (std::vector<uint32_t>{2u, 2u}));
    expectNear(changed.positions[changed.row(0) + 1], Vector3(11.0f, 12.0f, 13.0f));
    expectNear(changed.positions[changed.row(1) + 1], Vector3(0.0f, 0.0f, 10.0f));
}

// Figures stepped on several workers play one animation: the first samplers pack it together.
TEST(ModelAnimationConcurrency, FirstReadersOnManyThreadsShareOnePacking)
{
    // 64 frames of 32 joints, so the packing has real work while the readers' first calls run at
    // once.
    SharedPtr<ModelAnimation> animation(new ModelAnimation("crowd", "figure/crowd", 64));
    for (uint32_t f = 0; f < 64; ++f) {
        for (uint32_t j = 0; j < 32; ++j)
            animation->keyFrame(f).joints.add(jointPose(Vector3(float(f), float(j), 0.0f)));
    }
    // A const reference, so the threads only read, and the packing is left to packedKeys() itself.
    const ModelAnimation& shared = *animation;
    // What each reader found at the last frame's last joint, read as a sampler would.
    std::vector<Vector3> seen(8);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] {
            const PackedKeyFrames& keys = shared.packedKeys();
            // Frame 63, joint 31 is the last entry of the packing, so a reader that saw a partly
            // built one would find another value here.
            seen[t] = keys.positions[keys.row(63) + 31];
        });
    for (std::thread& reader : readers)
        reader.join();
    for (const Vector3& position : seen)
        expectNear(position, Vector3(63.0f, 31.0f, 0.0f));
}

TEST(SubAnimation, WindowIsClampedOrderedAndNamed)
{
    SharedPtr<ModelAnimation> source(new ModelAnimation("walk", "figure/walk", 20));
    // 20 frames, 0 to 19, at 0.1 s each, so a window's totaltime is its frame count times 0.1.
    source->timestep = 0.1f;
    struct Case
    {
        const char* name;
        uint32_t first, last;
        uint32_t wantFirst, wantLast;
        const char* wantName;
    };
    // A reversed pair is swapped, and an end past 19 is clamped to 19. When both ends are past 19,
    // both become 19.
    const Case cases[] = {
        {"reversed", 10, 3, 3, 10, "walk:3-10"},
        {"last past the end", 5, 50, 5, 19, "walk:5-19"},
        {"both past the end", 40, 30, 19, 19, "walk:19-19"},
        {"one frame", 0, 0, 0, 0, "walk:0-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<SubAnimation> sub(new SubAnimation(source.get(), c.first, c.last));
        EXPECT_EQ(sub->getKind(), 10);
        EXPECT_EQ(sub->getFirst(), c.wantFirst);
        EXPECT_EQ(sub->getLast(), c.wantLast);
        EXPECT_EQ(sub->get_totalframes(), c.wantLast - c.wantFirst + 1);
        // The name is the source's name followed by :first-last of the clamped window.
        EXPECT_EQ(std::string(sub->getAnimationName().c_str()), c.wantName);
        // Written out by that first read, into the resource name too.
        EXPECT_EQ(std::string(sub->animationName.c_str()), c.wantName);
        EXPECT_EQ(std::string(sub->getName().c_str()), c.wantName);
        EXPECT_FLOAT_EQ(sub->totaltime, static_cast<float>(c.wantLast - c.wantFirst + 1) * 0.1f);
        // Window frame 0 is the same frame object as the source's frame at the window's start.
        EXPECT_EQ(sub->frame(0), source->frame(c.wantFirst));
    }
}

TEST(SubAnimation, KeepsItsSourceAliveAndLetsTheSourceCheckTheRange)
{
    // A raw pointer to the window, used after the source's own handle has gone out of scope.
    SubAnimation* sub = nullptr;
    SharedPtr<SubAnimation> held;
    {
        SharedPtr<ModelAnimation> source(new ModelAnimation("wave", "arm/wave", 3));
        held = SharedPtr<SubAnimation>(new SubAnimation(source.get(), 1, 2));
        sub = held.get();
    }
    // The source's handle is gone, yet its frames still answer, because the window holds on to it.
    // Window frame 1 is source frame 2.
    EXPECT_NE(sub->frame(1), nullptr);
    // Window frame 2 would be source frame 3, past the source's 3 frames, so the source's own
    // range check throws.
    EXPECT_THROW(sub->frame(2), QalderException);

    // A source without frames leaves the window as given; any frame asked for is refused.
    SharedPtr<ModelAnimation> empty(new ModelAnimation("none", "arm/none", 0));
    // With no frames there is nothing to clamp to, so 2 to 4 stays as given and the count is 3.
    SharedPtr<SubAnimation> window(new SubAnimation(empty.get(), 2, 4));
    EXPECT_EQ(window->get_totalframes(), 3u);
    EXPECT_THROW(window->frame(0), QalderException);
}

TEST(SubAnimation, WindowsOfWindowsShowTheSourceFramesAndChainTheirNames)
{
    SharedPtr<ModelAnimation> source(new ModelAnimation("walk", "figure/walk", 20));
    source->timestep = 0.1f;
    // Source frames 4 to 15; within them 2 to 11 (the 20 clamped to 11), source frames 6 to 15;
    // within those frame 3, source frame 9; and beside it frame 1 of the first, source frame 5.
    SharedPtr<SubAnimation> outer(new SubAnimation(source.get(), 4, 15));
    // Reversed and too large: swapped to 2 and 20, then 20 is clamped to outer's last frame, 11.
    SharedPtr<SubAnimation> inner(new SubAnimation(outer.get(), 20, 2));
    SharedPtr<SubAnimation> innermost(new SubAnimation(inner.get(), 3, 3));
    SharedPtr<SubAnimation> beside(new SubAnimation(outer.get(), 1, 1));
    EXPECT_EQ(inner->getFirst(), 2u);
    EXPECT_EQ(inner->getLast(), 11u);
    EXPECT_EQ(inner->get_totalframes(), 10u);
    // 10 frames at the source's 0.1 s step.
    EXPECT_FLOAT_EQ(inner->totaltime, 1.0f);
    // getSource() skips the windows in between and returns the model animation itself.
    EXPECT_EQ(innermost->getSource(), source.get());

    // A renamed window keeps the names its windows were given; windows made later take the new.
    outer->setAnimationName("stride");
    // Made after the rename, so its name starts from stride.
    SharedPtr<SubAnimation> later(new SubAnimation(outer.get(), 0, 0));
    // The windows in between are dropped, yet the windows made from them still reach the right
    // source frames.
    outer.reset();
    inner.reset();
    EXPECT_EQ(innermost->frame(0), source->frame(9));
    EXPECT_EQ(beside->frame(0), source->frame(5));
    EXPECT_EQ(later->frame(0), source->frame(4));
    struct Case
    {
        SubAnimation* window;
        const char* name;
    };
    // Names written out before the rename keep walk, and only the later window takes stride.
    const Case cases[] = {
        {innermost.get(), "walk:4-15:2-11:3-3"},
        {beside.get(), "walk:4-15:1-1"},
        {later.get(), "stride:0-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(c.window->getAnimationName().c_str()), c.name);
        EXPECT_EQ(std::string(c.window->getName().c_str()), c.name);
    }
    // A window of a window whose name is written out, and of one named by hand.
    SharedPtr<SubAnimation> next(new SubAnimation(innermost.get(), 0, 0));
    // The innermost window's written-out name is used as it stands, with :0-0 added.
    EXPECT_EQ(std::string(next->getAnimationName().c_str()), "walk:4-15:2-11:3-3:0-0");
    next->setAnimationName("mine");
    SharedPtr<SubAnimation> named(new SubAnimation(next.get(), 0, 0));
    // A name set by hand replaces the chained one for windows made from that window.
    EXPECT_EQ(std::string(named->getAnimationName().c_str()), "mine:0-0");
}

} // namespace qalder::test
