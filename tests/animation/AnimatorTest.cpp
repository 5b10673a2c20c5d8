#include "animation/Animator.h"
#include "animation/ObjectAnimation.h"
#include "animation/SubAnimation.h"
#include "core/Error.h"
#include "scene/Partition.h"
#include "scene/Scene.h"
#include "tests/animation/ArmFixture.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/CallbackDelegate.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qalder::test {

namespace {

const Vector3 xAxis(1.0f, 0.0f, 0.0f);
const Quaternion quarterAboutX(xAxis, 1.5707964f);

/// The arm raised a quarter turn about X over two frames, then lowered again: at frame 1 the
/// whole arm points along -Y.
SharedPtr<ModelAnimation> raiseArm(float frameRate = 8.0f)
{
    return armAnimation("raise",
                        {
                            {jointPose(Vector3()), jointPose(Vector3(0.0f, 0.0f, 2.0f))},
                            {jointPose(Vector3(), quarterAboutX), jointPose(Vector3(0.0f, -2.0f, 0.0f), quarterAboutX)},
                            {jointPose(Vector3()), jointPose(Vector3(0.0f, 0.0f, 2.0f))},
                        },
                        frameRate);
}

class AnimatorTest : public ArmFixture
{
protected:
    void SetUp() override
    {
        ArmFixture::SetUp();
        animator = SharedPtr<Animator>(new Animator());
        object->set_animator(animator.get());
        animator->frameEnded.operator+=(CallbackDelegate::make("frames", [this](Argument* a, uint32_t) {
            events.push_back(name(a[1]) + " frame " + std::to_string(a[2].uIntVal));
            return true;
        }));
        animator->animationEnded.operator+=(CallbackDelegate::make("ends", [this](Argument* a, uint32_t) {
            events.push_back(name(a[1]) + " ended");
            return true;
        }));
    }

    static std::string name(const Argument& argument)
    {
        return static_cast<Animation*>(argument.reference.get())->animationName.c_str();
    }

    /// One physics step and one frame shown at its end.
    void step(float dt)
    {
        animator->update(dt);
        animator->interpolate(1.0f);
    }

    SkelBone& bone(const char* boneName) { return *skeleton().getBone(boneName); }

    SharedPtr<Animator> animator;
    std::vector<std::string> events;
};

} // namespace

TEST_F(AnimatorTest, ModelAnimationIsSampledBetweenFramesAndFillsThePalette)
{
    SharedPtr<ModelAnimation> raise = raiseArm();
    animator->play(raise.get());
    // Half way from frame 0 to frame 1: an eighth turn, the elbow half way along the chord.
    step(0.0625f);
    KeyframeController* controller = animator->getController(raise.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getFrame(), 0u);
    EXPECT_FLOAT_EQ(controller->getFraction(), 0.5f);
    expectNear(bone("elbow").get_position(), Vector3(0.0f, -1.0f, 1.0f));
    Quaternion eighth(xAxis, 0.7853982f);
    EXPECT_NEAR(bone("shoulder").get_quaternion().dot(eighth), 1.0f, 1e-6f);

    // world x inverse bind, by hand: the eighth turn, and the elbow's translation is its
    // position plus the turned (0, 0, -2).
    const float c = 0.70710678f;
    expectMatrixNear(skeleton().getSkinMatrices()[0], Matrix4x4(1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 0, 0, 1));
    expectMatrixNear(skeleton().getSkinMatrices()[1],
                     Matrix4x4(1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 2 * c - 1, 1 - 2 * c, 1));

    // The owner's transform carries the pose along, and the palette stays in model space.
    object->setPosition(10.0f, 0.0f, 0.0f);
    step(0.0625f);
    expectNear(bone("elbow").get_position(), Vector3(10.0f, -2.0f, 0.0f));
    // The whole arm turned rigidly about the shoulder: a pure quarter turn for the elbow too.
    expectMatrixNear(skeleton().getSkinMatrices()[1], Matrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1));
}

TEST_F(AnimatorTest, BoneWithItsOwnObserverIsStillToldAndSkinned)
{
    // Counts what it hears from a bone, beside the skeleton.
    struct Listener : qObserver
    {
        void heard(const void*, Observable::UpdateType type)
        {
            ++count;
            parts |= type;
        }
        int count = 0;
        uint8_t parts = 0;
    } listener;
    bone("elbow").addObserver(&listener, NT_UPDATE, &Listener::heard);
    SharedPtr<ModelAnimation> raise = raiseArm();
    animator->play(raise.get());
    step(0.0625f);
    EXPECT_EQ(listener.count, 1);
    EXPECT_NE(listener.parts, 0);
    // Both bones skinned as without the listener, the shoulder through the direct path.
    const float c = 0.70710678f;
    expectMatrixNear(skeleton().getSkinMatrices()[0], Matrix4x4(1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 0, 0, 1));
    expectMatrixNear(skeleton().getSkinMatrices()[1],
                     Matrix4x4(1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 2 * c - 1, 1 - 2 * c, 1));
    bone("elbow").removeObserver(&listener, NT_UPDATE);
}

TEST_F(AnimatorTest, TwoModelAnimationsAverageTheirPositions)
{
    SharedPtr<ModelAnimation> low = armAnimation("low", {{jointPose(Vector3()), jointPose(Vector3(0.0f, 0.0f, 2.0f))}});
    SharedPtr<ModelAnimation> high = armAnimation("high",
                                                  {{jointPose(Vector3()), jointPose(Vector3(0.0f, 0.0f, 4.0f))}});
    animator->play(low.get());
    animator->play(high.get());
    step(0.01f);
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 3.0f));
    animator->stop(high.get());
    step(0.01f);
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 2.0f));
}

TEST_F(AnimatorTest, EachBoneAveragesOnlyThePosesAddedToIt)
{
    SharedPtr<ModelAnimation> low = armAnimation("low", {{jointPose(Vector3()), jointPose(Vector3(0.0f, 0.0f, 2.0f))}});
    SharedPtr<ModelAnimation> shoulderOnly = armAnimation("shoulder", {{jointPose(Vector3(0.0f, 0.0f, 1.0f))}});
    animator->play(low.get());
    animator->play(shoulderOnly.get());
    // A pose added to the bone directly during the step (as a ragdoll carries one over) counts
    // as one more.
    bone("elbow").getBlender().accumulate(jointPose(Vector3(0.0f, 0.0f, 5.0f)), 1.0f, LT_ALL);
    step(0.01f);
    // The animation without the elbow adds nothing to it, not a zero.
    expectNear(bone("shoulder").get_position(), Vector3(0.0f, 0.0f, 0.5f));
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 3.5f));
    step(0.01f);
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 2.0f));
}

TEST_F(AnimatorTest, FrameAndEndEventsComeInOrder)
{
    SharedPtr<ModelAnimation> raise = raiseArm();
    animator->play(raise.get(), false);
    step(0.125f);
    step(0.125f);
    // The last frame ends the pass on the step that reaches it; its pose leans on frame 0.
    EXPECT_EQ(events, (std::vector<std::string>{"raise frame 1", "raise frame 2", "raise ended"}));
    EXPECT_FALSE(animator->isPlaying(raise.get()));
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 2.0f));
    events.clear();
    step(0.125f);
    EXPECT_TRUE(events.empty());

    // A looping animation reports an end on each pass and keeps playing.
    animator->play(raise.get(), true);
    for (int i = 0; i < 6; ++i)
        step(0.125f);
    // At the seam the time skips the rest of the last frame, so each pass takes two steps here.
    EXPECT_EQ(events, (std::vector<std::string>{"raise frame 1", "raise frame 2", "raise ended", "raise frame 1",
                                                "raise frame 2", "raise ended", "raise frame 1", "raise frame 2",
                                                "raise ended"}));
    EXPECT_TRUE(animator->isPlaying(raise.get()));
}

TEST_F(AnimatorTest, PauseStopAndRestart)
{
    SharedPtr<ModelAnimation> raise = raiseArm();
    animator->play(raise.get(), true, 1.0f);
    step(0.125f);
    animator->pause(raise.get());
    EXPECT_TRUE(animator->isPaused(raise.get()));
    step(0.125f);
    EXPECT_EQ(events, (std::vector<std::string>{"raise frame 1"}));

    // Playing a paused animation takes the new flags and resumes where it stood.
    animator->loop(raise.get(), false);
    animator->play(raise.get(), true, 2.0f);
    EXPECT_TRUE(animator->isPlaying(raise.get()));
    EXPECT_TRUE(animator->getController(raise.get())->getLoop());
    EXPECT_FLOAT_EQ(animator->getController(raise.get())->getSpeed(), 2.0f);
    // Playing a playing one changes nothing.
    animator->play(raise.get(), false, 1.0f);
    EXPECT_TRUE(animator->getController(raise.get())->getLoop());
    step(0.0625f);
    EXPECT_EQ(events, (std::vector<std::string>{"raise frame 1", "raise frame 2", "raise ended"}));
    EXPECT_TRUE(animator->isPlaying(raise.get()));

    events.clear();
    animator->pauseAll();
    animator->stop(raise.get());
    EXPECT_EQ(events, (std::vector<std::string>{"raise ended"}));
    animator->stop(raise.get());
    EXPECT_EQ(events.size(), 1u);

    // Played again, it starts over.
    animator->play(raise.get());
    EXPECT_EQ(animator->getController(raise.get())->getTime(), 0.0f);
    step(0.0625f);
    EXPECT_EQ(events.back(), "raise frame 0");
}

TEST_F(AnimatorTest, RootMotionHoldsTheRootAndCanMoveTheOwner)
{
    // The whole arm walks along +Y, one unit a frame.
    SharedPtr<ModelAnimation> walk = armAnimation("walk",
                                                  {
                                                      {jointPose(Vector3()), jointPose(Vector3(0, 0, 2))},
                                                      {jointPose(Vector3(0, 1, 0)), jointPose(Vector3(0, 1, 2))},
                                                      {jointPose(Vector3(0, 2, 0)), jointPose(Vector3(0, 2, 2))},
                                                      {jointPose(Vector3(0, 3, 0)), jointPose(Vector3(0, 3, 2))},
                                                  });
    animator->play(walk.get());
    step(0.15f);
    expectNear(bone("shoulder").get_position(), Vector3(0.0f, 1.5f, 0.0f));

    // Held, the root does not move the owner: nothing pushes it.
    animator->setRootMotionType(walk.get(), RM_DISABLED);
    step(0.05f);
    expectNear(bone("shoulder").get_position(), Vector3());
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 2.0f));
    expectNear(object->get_position(), Vector3());
    expectNear(object->get_linVel(), Vector3());

    animator->setRootMotionType(walk.get(), RM_ANIMATIONDRIVEN);
    step(0.05f);
    // Frame 2 and a half: the owner has the root's displacement, the skeleton stays whole.
    expectNear(object->get_position(), Vector3(0.0f, 2.5f, 0.0f));
    expectMatrixNear(skeleton().getSkinMatrices()[0], Matrix4x4());
    expectMatrixNear(skeleton().getSkinMatrices()[1], Matrix4x4());
    // Without a body the owner is given the velocity that gets it there within the step.
    expectNear(object->get_linVel(), Vector3(0.0f, 50.0f, 0.0f), 1e-3f);

    // Back to the bones, the owner is let go: its velocity is zeroed and it stays put.
    animator->setRootMotionType(walk.get(), RM_NONE);
    expectNear(object->get_linVel(), Vector3());
    step(0.05f);
    expectNear(object->get_position(), Vector3(0.0f, 2.5f, 0.0f));
    expectNear(object->get_linVel(), Vector3());
    // The bones play the root's motion again, on top of where the owner was left.
    step(0.05f);
    expectNear(bone("shoulder").get_position(), Vector3(0.0f, 3.0f, 0.0f));
    expectNear(object->get_position(), Vector3(0.0f, 2.5f, 0.0f));
}

TEST_F(AnimatorTest, HeldRootChosenByNameHoldsTheJointsBeforeItToo)
{
    SharedPtr<ModelAnimation> walk = armAnimation("walk",
                                                  {
                                                      {jointPose(Vector3()), jointPose(Vector3(0, 0, 2))},
                                                      {jointPose(Vector3(0, 1, 0)), jointPose(Vector3(0, 1, 2))},
                                                      {jointPose(Vector3(0, 2, 0)), jointPose(Vector3(0, 2, 2))},
                                                  });
    skeleton().setRootBone("elbow");
    animator->play(walk.get());
    animator->setRootMotionType(walk.get(), RM_DISABLED);
    // The elbow, now the root, is held at its first-frame place from the first step on, and
    // the shoulder, a joint before it, takes the same offset in that step.
    step(0.15f);
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 2.0f));
    expectNear(bone("shoulder").get_position(), Vector3());
}

TEST_F(AnimatorTest, KeyFrameChangedAfterPlayingIsWhatTheNextStepShows)
{
    SharedPtr<ModelAnimation> raise = raiseArm();
    animator->play(raise.get());
    step(0.0625f);
    expectNear(bone("elbow").get_position(), Vector3(0.0f, -1.0f, 1.0f));

    // The frames the animator has read are changed: the next step reads the new ones.
    Array<Transform>& raised = raise->keyFrame(1).joints;
    raised[0] = jointPose(Vector3(0.0f, 0.0f, 5.0f));
    raised[1] = jointPose(Vector3(0.0f, 0.0f, 7.0f));
    step(0.0625f);
    expectNear(bone("shoulder").get_position(), Vector3(0.0f, 0.0f, 5.0f));
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 7.0f));
}

TEST_F(AnimatorTest, FramesWithoutJointsOrWithoutFramesLeaveTheBonesAlone)
{
    SharedPtr<ModelAnimation> empty(new ModelAnimation("empty", "arm/empty", 2));
    empty->timestep = 0.125f;
    empty->totaltime = 0.25f;
    SharedPtr<ModelAnimation> none(new ModelAnimation("none", "arm/none", 0));
    none->timestep = 0.125f;
    none->totaltime = 1.0f;
    SharedPtr<ModelAnimation> partial = armAnimation("partial", {{jointPose(Vector3(0.0f, 0.0f, 1.0f))}});
    animator->play(empty.get());
    animator->play(none.get());
    animator->play(partial.get());
    step(0.125f);
    step(0.125f);
    // The elbow has no joint in any of them: it keeps its bind pose.
    expectNear(bone("shoulder").get_position(), Vector3(0.0f, 0.0f, 1.0f));
    expectNear(bone("elbow").get_position(), Vector3(0.0f, 0.0f, 2.0f));
}

TEST_F(AnimatorTest, CallbacksMayStopAndPlayWhileFramesAreReported)
{
    SharedPtr<ModelAnimation> first = raiseArm();
    first->animationName = "first";
    SharedPtr<ModelAnimation> second = raiseArm();
    second->animationName = "second";
    SharedPtr<ModelAnimation> third = raiseArm();
    third->animationName = "third";
    // Whichever reports first stops both, drops the last outside reference to them and plays
    // a third.
    Animation* firstRaw = first.get();
    Animation* secondRaw = second.get();
    animator->frameEnded.operator+=(CallbackDelegate::make("switch", [&](Argument*, uint32_t) {
        if (animator->isPlaying(firstRaw)) {
            animator->stop(firstRaw);
            animator->stop(secondRaw);
            first.reset();
            second.reset();
            animator->play(third.get());
        }
        return true;
    }));
    animator->play(first.get());
    animator->play(second.get());
    step(0.0625f);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(animator->getPlayingCount(), 1u);
    EXPECT_TRUE(animator->isPlaying(third.get()));
    step(0.0625f);
    EXPECT_EQ(events.back(), "third frame 0");
}

TEST_F(AnimatorTest, UnknownResourceKindIsRefused)
{
    struct OddAnimation : Animation
    {
        OddAnimation() : Animation("odd", "odd", RK_SOUND) {}
        uint32_t get_totalframes() const override { return 0; }
        const void* frame(uint32_t) const override { return nullptr; }
    };
    SharedPtr<OddAnimation> odd(new OddAnimation());
    EXPECT_THROW(animator->play(odd.get()), QalderException);
    EXPECT_EQ(animator->getPlayingCount(), 0u);
}

TEST_F(AnimatorTest, ObjectAnimationsMoveTheOwnerAlongTheirCurves)
{
    SharedPtr<ObjectAnimation> line(new ObjectAnimation("line", 4.0f));
    line->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    ASSERT_TRUE(line->build(IM_LINEAR));
    animator->play(line.get());
    step(0.125f);
    expectNear(object->get_position(), Vector3(0.125f, 0.0f, 0.0f));
    expectNear(object->get_linVel(), Vector3(1.0f, 0.0f, 0.0f), 1e-3f);
    step(0.25f);
    expectNear(object->get_position(), Vector3(0.375f, 0.0f, 0.0f));
    // Stopped, the owner is let go where it stands.
    animator->stop(line.get());
    expectNear(object->get_linVel(), Vector3());
    step(0.25f);
    expectNear(object->get_position(), Vector3(0.375f, 0.0f, 0.0f));

    // A quadratic curve through a control key, and keys of every part, which also set the scale.
    SharedPtr<ObjectAnimation> arc(new ObjectAnimation("arc", 1.0f));
    arc->addFrame(Vector3(), Quaternion());
    arc->addFrame(Vector3(2.0f, 2.0f, 0.0f), Quaternion());
    arc->addFrame(Vector3(4.0f, 0.0f, 0.0f), Quaternion());
    ASSERT_TRUE(arc->build(IM_CURVED_CONTROL));
    object->setScale(2.0f);
    animator->play(arc.get());
    step(0.5f);
    expectNear(object->get_position(), Vector3(2.0f, 1.0f, 0.0f));
    expectNear(object->get_scale(), Vector3(1.0f, 1.0f, 1.0f));
    step(0.25f);
    expectNear(object->get_position(), Vector3(3.0f, 0.75f, 0.0f));

    // An unbuilt animation warns and adds nothing: the other one alone moves the owner.
    SharedPtr<ObjectAnimation> unbuilt(new ObjectAnimation("unbuilt", 1.0f));
    unbuilt->addFrame(Vector3(100.0f, 0.0f, 0.0f));
    unbuilt->addFrame(Vector3(100.0f, 0.0f, 0.0f));
    animator->play(unbuilt.get());
    LogCapture log;
    step(0.25f);
    EXPECT_NE(log.text().find(
                  warningLine("Unbuild ObjectAnimation with name: \"unbuilt\" call build() on the animation.")),
              std::string::npos);
    expectNear(object->get_position(), Vector3(0.0f, 0.0f, 0.0f), 1e-4f);
}

TEST_F(AnimatorTest, ObjectAnimationThatDoesNotLoopPlaysToItsLastKeyOnce)
{
    // Keys at x = 0, 1, 2 a tenth of a second apart: the pass lasts 0.2 s.
    struct Case
    {
        const char* name;
        float speed;
        float dt;
        std::vector<std::string> events;
        float endX;
    };
    const Case cases[] = {
        {"one key per step", 1.0f, 0.1f, {"path frame 1", "path frame 2", "path ended"}, 2.0f},
        {"steps between keys", 1.0f, 0.075f, {"path frame 0", "path frame 1", "path frame 2", "path ended"}, 2.0f},
        {"double speed", 2.0f, 0.1f, {"path frame 2", "path ended"}, 2.0f},
        {"backwards", -1.0f, 0.1f, {"path frame 1", "path frame 0", "path ended"}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        animator->stopAll();
        events.clear();
        object->setPosition(Vector3(5.0f, 0.0f, 0.0f));
        SharedPtr<ObjectAnimation> path(new ObjectAnimation("path", 10.0f));
        for (float x : {0.0f, 1.0f, 2.0f})
            path->addFrame(Vector3(x, 0.0f, 0.0f));
        ASSERT_TRUE(path->build(IM_LINEAR));
        animator->play(path.get(), false, c.speed);
        for (int i = 0; i < 5; ++i)
            step(c.dt);
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(animator->isPlaying(path.get()));
        expectNear(object->get_position(), Vector3(c.endX, 0.0f, 0.0f));
        // The pass that ended let the owner go.
        expectNear(object->get_linVel(), Vector3());
        EXPECT_FALSE(animator->getEntityController().isEnabled());
    }
}

TEST_F(AnimatorTest, ObjectAnimationThatDoesNotLoopRestsOnItsLastKeyBetweenSteps)
{
    // Steps of a sixtieth of a second, each frame shown part of the way into the next step:
    // the frame after the last step must still show the last key, not a point short of it.
    SharedPtr<ObjectAnimation> path(new ObjectAnimation("path", 10.0f));
    for (float x : {0.0f, 1.0f, 2.0f})
        path->addFrame(Vector3(x, 0.0f, 0.0f));
    ASSERT_TRUE(path->build(IM_LINEAR));
    for (float alpha : {0.25f, 1e-3f}) {
        SCOPED_TRACE(alpha);
        object->setPosition(Vector3());
        animator->play(path.get(), false);
        for (int i = 0; i < 30; ++i) {
            animator->update(1.0f / 60.0f);
            animator->interpolate(alpha);
        }
        EXPECT_FALSE(animator->isPlaying(path.get()));
        expectNear(object->get_position(), Vector3(2.0f, 0.0f, 0.0f));
    }
}

TEST_F(AnimatorTest, SpeedsThatAreNotFiniteAreRefused)
{
    SharedPtr<ModelAnimation> raise = raiseArm();
    for (float speed : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(speed);
        EXPECT_THROW(animator->play(raise.get(), true, speed), QalderException);
        EXPECT_FALSE(animator->isPlaying(raise.get()));
        animator->play(raise.get(), true, 2.0f);
        EXPECT_THROW(animator->speed(raise.get(), speed), QalderException);
        EXPECT_FLOAT_EQ(animator->getController(raise.get())->getSpeed(), 2.0f);
        animator->pause(raise.get());
        EXPECT_THROW(animator->play(raise.get(), false, speed), QalderException);
        EXPECT_FALSE(animator->isPlaying(raise.get()));
        animator->stop(raise.get());
    }

    // A finite speed whose step runs past the float range restarts the pass instead.
    animator->play(raise.get(), true, 3e38f);
    step(2.0f);
    KeyframeController* controller = animator->getController(raise.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(std::isfinite(controller->getTime()));
    for (const char* name : {"shoulder", "elbow"}) {
        const Vector3 p = bone(name).get_position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << name;
    }
}

TEST_F(AnimatorTest, SceneWithoutWorldPlaysTheAnimationsOfItsObjects)
{
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Scene> scene(new Scene(partition.get()));
    scene->add(object.get());
    SharedPtr<ObjectAnimation> line(new ObjectAnimation("line", 4.0f));
    line->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    ASSERT_TRUE(line->build(IM_LINEAR));
    animator->play(line.get());
    scene->step(125.0f);
    expectNear(object->get_position(), Vector3(0.125f, 0.0f, 0.0f));
    scene->remove(object.get());
}

TEST_F(AnimatorTest, TwoObjectAnimationsAverageTheOwnerPosition)
{
    SharedPtr<ObjectAnimation> left(new ObjectAnimation("left", 1.0f));
    left->addFrame(Vector3(-2.0f, 0.0f, 0.0f));
    left->build(IM_LINEAR);
    SharedPtr<ObjectAnimation> right(new ObjectAnimation("right", 1.0f));
    right->addFrame(Vector3(4.0f, 2.0f, 0.0f));
    right->build(IM_LINEAR);
    animator->play(left.get());
    animator->play(right.get());
    step(0.25f);
    expectNear(object->get_position(), Vector3(1.0f, 1.0f, 0.0f));
}

TEST_F(AnimatorTest, DestroyedAnimatorStopsEverythingAndADeadOwnerIsLeftAlone)
{
    SharedPtr<ModelAnimation> raise = raiseArm();
    animator->play(raise.get());
    SharedPtr<ObjectAnimation> line(new ObjectAnimation("line", 4.0f));
    line->addFrame(Vector3());
    animator->play(line.get());
    animator->pause(line.get());
    animator->stopAll();
    EXPECT_EQ(events, (std::vector<std::string>{"raise ended", "line ended"}));
    EXPECT_FALSE(animator->getEntityController().isEnabled());

    animator->play(raise.get());
    animator->play(line.get());
    animator->update(0.125f);
    object.reset();
    step(0.125f);
    EXPECT_EQ(animator->getEntityController().getEntity(), nullptr);
    EXPECT_EQ(animator->getEntityController().getBlender(), nullptr);
    // Stopping what still drives the dead owner reaches nothing of it.
    animator->play(line.get());
    animator->stopAll();
    EXPECT_FALSE(animator->getEntityController().isEnabled());
}

TEST_F(AnimatorTest, AnimatorHeldPastItsOwnerStopsWithoutTouchingIt)
{
    SharedPtr<ObjectAnimation> line(new ObjectAnimation("line", 4.0f));
    line->addFrame(Vector3(1.0f, 0.0f, 0.0f));
    line->build(IM_LINEAR);
    animator->play(line.get());
    step(0.125f);
    EXPECT_EQ(animator->getEntityController().getEntity(), object.get());
    object.reset();
    events.clear();
    animator->stop(line.get());
    EXPECT_FALSE(animator->getEntityController().isEnabled());
    EXPECT_EQ(animator->getEntityController().getEntity(), nullptr);
    // Events need a live owner.
    EXPECT_TRUE(events.empty());
}

} // namespace qalder::test
