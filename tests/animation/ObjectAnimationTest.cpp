/*
 * Tests the keyed object animation. It covers timestep and totaltime derived from the frame rate,
 * and keys that set position, rotation or both. It checks how keys are numbered through removals
 * and adds, and how paths are laid out as one key per frame. It checks the bound on the total key
 * count, with its error text, and build(), which joins the keys into curves whose kinds depend on
 * the interpolation method. The helpers make an animation at a given rate and read a key through
 * frame() as a Transform.
 */
#include "animation/ObjectAnimation.h"
#include "core/Error.h"
#include "core/SharedPtr.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace qalder::test {

namespace {

// Every animation here has the same name; only the frame rate varies.
SharedPtr<ObjectAnimation> animationAt(float frameRate)
{
    return SharedPtr<ObjectAnimation>(new ObjectAnimation("path", frameRate));
}

// frame(i) gives the i-th key in number order, not the key numbered i. After removals the two
// differ, as the tests below show.
const Transform& key(const ObjectAnimation& animation, uint32_t i)
{
    return *static_cast<const Transform*>(animation.frame(i));
}

Vector3 keyPosition(const ObjectAnimation& animation, uint32_t i)
{
    return key(animation, i).get_position();
}

} // namespace

TEST(ObjectAnimation, FrameRateSetsTimestepAndTotalTime)
{
    SharedPtr<ObjectAnimation> animation = animationAt(25.0f);
    EXPECT_EQ(animation->getKind(), 11);
    // At 25 per second the timestep is 0.04.
    EXPECT_FLOAT_EQ(animation->get_framerate(), 25.0f);
    EXPECT_EQ(animation->totaltime, 0.0f);
    animation->addFrame(Vector3(1.0f, 0.0f, 0.0f));
    // One key already gives one timestep of time, 0.04. Three keys give the span between first and
    // last, two timesteps, 0.08.
    EXPECT_FLOAT_EQ(animation->totaltime, 0.04f);
    animation->addFrame(Vector3(2.0f, 0.0f, 0.0f));
    animation->addFrame(Vector3(3.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(animation->totaltime, 0.08f);
    // A rate of 0 sets the timestep to 0 rather than dividing by it, and the time goes back to 0.
    animation->set_framerate(0.0f);
    EXPECT_EQ(animation->timestep, 0.0f);
    EXPECT_EQ(animation->get_framerate(), 0.0f);
    EXPECT_EQ(animation->totaltime, 0.0f);
}

TEST(ObjectAnimation, KeysSetOnlyTheirParts)
{
    SharedPtr<ObjectAnimation> animation = animationAt(1.0f);
    // Stored as given, not normalised: z stays 2 in the keys below.
    Quaternion unnormalised(0.0f, 0.0f, 2.0f, 0.0f);
    // addFrame returns the new key's number, which here is the count before the add.
    EXPECT_EQ(animation->addFrame(Vector3(1.0f, 2.0f, 3.0f)), 0u);
    EXPECT_EQ(animation->addFrame(unnormalised), 1u);
    EXPECT_EQ(animation->addFrame(Vector3(4.0f, 5.0f, 6.0f), unnormalised), 2u);
    // A position key, a rotation key and a key with both each get their own part type.
    EXPECT_EQ(animation->keys.valueAt(0).type, 2);
    EXPECT_EQ(animation->keys.valueAt(1).type, 1);
    EXPECT_EQ(animation->keys.valueAt(2).type, 255);
    expectNear(keyPosition(*animation, 0), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(key(*animation, 0).get_quaternion().w, 1.0f);
    // A key keeps the identity in the parts it does not set: zero position here, w of 1 in key 0.
    expectNear(keyPosition(*animation, 1), Vector3());
    EXPECT_EQ(key(*animation, 1).get_quaternion().z, 2.0f);
    EXPECT_EQ(key(*animation, 2).get_quaternion().z, 2.0f);
    expectNear(key(*animation, 2).get_scale(), Vector3(1.0f, 1.0f, 1.0f));
    // Three keys, at positions 0 to 2, so position 3 throws.
    EXPECT_THROW(animation->frame(3), QalderException);
}

TEST(ObjectAnimation, RemovedKeysKeepTheOthersNumbers)
{
    SharedPtr<ObjectAnimation> animation = animationAt(1.0f);
    for (int i = 0; i < 3; ++i)
        animation->addFrame(Vector3(static_cast<float>(i), 0.0f, 0.0f));
    // Removing past the last key is ignored, and the count stays 3.
    animation->removeFrame(3);
    EXPECT_EQ(animation->get_totalframes(), 3u);
    animation->removeFrame(0);
    ASSERT_EQ(animation->get_totalframes(), 2u);
    // The next key is numbered by the count, 2, which is still in use: that key is replaced.
    EXPECT_EQ(animation->addFrame(Vector3(9.0f, 0.0f, 0.0f)), 2u);
    ASSERT_EQ(animation->get_totalframes(), 2u);
    // Key 0 is gone and key 2 was replaced, so the keys left are numbered 1 and 2.
    EXPECT_EQ(animation->keys.keyAt(0), 1);
    EXPECT_EQ(animation->keys.keyAt(1), 2);
    expectNear(keyPosition(*animation, 1), Vector3(9.0f, 0.0f, 0.0f));
}

TEST(ObjectAnimation, KeysStayInNumberOrderThroughRemovalsAndInserts)
{
    SharedPtr<ObjectAnimation> animation = animationAt(1.0f);
    for (int i = 0; i < 6; ++i)
        animation->addFrame(Vector3(static_cast<float>(i), 0.0f, 0.0f));
    // removeFrame takes a position in number order, so four removals at position 1 take keys 1 to
    // 4 in turn.
    for (int i = 0; i < 4; ++i)
        animation->removeFrame(1);
    // Keys 0 and 5 are left; the next numbers, 2 to 4, fall between them, and 5 is replaced.
    for (float x : {20.0f, 30.0f, 40.0f, 50.0f})
        animation->addFrame(Vector3(x, 0.0f, 0.0f));
    const float want[] = {0.0f, 20.0f, 30.0f, 40.0f, 50.0f};
    ASSERT_EQ(animation->get_totalframes(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        // The numbers are 0, 2, 3, 4, 5: position i holds number i + 1, except position 0.
        EXPECT_EQ(animation->keys.keyAt(i), static_cast<int>(i == 0 ? 0 : i + 1)) << i;
        expectNear(keyPosition(*animation, i), Vector3(want[i], 0.0f, 0.0f));
    }
    // Removing a key in the middle keeps the others in their order.
    animation->removeFrame(1);
    // Position 1, number 2 (x 20), is removed, so x 30 moves down to position 1 and x 50 to
    // position 3.
    expectNear(keyPosition(*animation, 1), Vector3(30.0f, 0.0f, 0.0f));
    expectNear(keyPosition(*animation, 3), Vector3(50.0f, 0.0f, 0.0f));
}

TEST(ObjectAnimation, PositionPathHasOneKeyPerFrameAndEndsOnItsTarget)
{
    struct Case
    {
        const char* name;
        float frameRate;
        float time;
        uint32_t keys;
    };
    // keys is time x rate rounded up, plus one for the end. For example 0.25 x 10 = 2.5, which
    // rounds up to 3, giving 4 keys. Even 0.01 s needs a start key and an end key.
    const Case cases[] = {
        {"whole frames", 4.0f, 1.0f, 5},    {"part of a frame left", 10.0f, 0.25f, 4},
        {"24 per second", 24.0f, 1.0f, 25}, {"30 per second", 30.0f, 1.0f, 31},
        {"60 per second", 60.0f, 1.0f, 61}, {"less than a frame", 10.0f, 0.01f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<ObjectAnimation> animation = animationAt(c.frameRate);
        animation->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), c.time);
        ASSERT_EQ(animation->get_totalframes(), c.keys);
        expectNear(keyPosition(*animation, 0), Vector3());
        expectNear(keyPosition(*animation, c.keys - 1), Vector3(1.0f, 0.0f, 0.0f));
        // The keys are spaced evenly over the count, not at frame times: the 4-key case steps 1/3
        // per key.
        float spacing = 1.0f / static_cast<float>(c.keys - 1);
        for (uint32_t i = 1; i < c.keys; ++i)
            EXPECT_NEAR(keyPosition(*animation, i).x - keyPosition(*animation, i - 1).x, spacing, 1e-5f);
        // Path keys set only position, the same type as a position key added by hand.
        EXPECT_EQ(animation->keys.valueAt(c.keys - 1).type, 2);
    }

    SharedPtr<ObjectAnimation> animation = animationAt(4.0f);
    animation->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    // 5 keys at 0.25 s span 1.0 s.
    EXPECT_FLOAT_EQ(animation->totaltime, 1.0f);
    // A time of 0 adds no key and leaves the count at 5.
    animation->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(animation->get_totalframes(), 5u);
}

TEST(ObjectAnimation, RotationPathTurnsEvenlyAndCopesWithEqualEnds)
{
    SharedPtr<ObjectAnimation> animation = animationAt(2.0f);
    Quaternion quarter(Vector3(0.0f, 0.0f, 1.0f), 1.5707964f);
    // Two per second over 1 s gives 3 keys, so the middle key is an eighth turn.
    animation->addPath(Quaternion(), quarter, 1.0f);
    ASSERT_EQ(animation->get_totalframes(), 3u);
    Quaternion eighth(Vector3(0.0f, 0.0f, 1.0f), 0.7853982f);
    EXPECT_NEAR(key(*animation, 1).get_quaternion().z, eighth.z, 1e-5f);
    EXPECT_NEAR(key(*animation, 1).get_quaternion().w, eighth.w, 1e-5f);
    EXPECT_NEAR(key(*animation, 2).get_quaternion().z, quarter.z, 1e-6f);
    // Rotation path keys set only rotation, the same type as a rotation key added by hand.
    EXPECT_EQ(animation->keys.valueAt(2).type, 1);

    SharedPtr<ObjectAnimation> still = animationAt(30.0f);
    // Equal ends, 0.5 x 30 = 15 steps plus the end: 16 keys. The zero angle between the ends must
    // still give no NaN.
    still->addPath(quarter, quarter, 0.5f);
    ASSERT_EQ(still->get_totalframes(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        const Quaternion& q = key(*still, i).get_quaternion();
        EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.w));
        EXPECT_NEAR(q.z, quarter.z, 1e-6f);
    }
}

TEST(ObjectAnimation, PathWithoutFrameRateAddsNothing)
{
    SharedPtr<ObjectAnimation> animation = animationAt(0.0f);
    // Collects the log text so that the warning below can be checked.
    LogCapture log;
    animation->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    animation->addPath(Quaternion(), Quaternion(0.0f, 0.0f, 1.0f, 0.0f), 1.0f);
    // Neither kind of path adds keys when the rate is 0.
    EXPECT_EQ(animation->get_totalframes(), 0u);
    EXPECT_NE(log.text().find("has no frame rate"), std::string::npos);

    // A key added by hand makes a time of 0: nothing to play.
    animation->addFrame(Vector3());
    EXPECT_EQ(animation->totaltime, 0.0f);
}

// The bound is on the animation, not on one call: paths that fit one by one stop at it, with
// nothing added by the call that does not fit.
TEST(ObjectAnimation, KeysStopAtTheBoundWithAnExceptionBeforeAnyIsAdded)
{
    const uint32_t bound = ObjectAnimation::maxKeys;
    SharedPtr<ObjectAnimation> animation = animationAt(1.0f);
    // bound / 2 - 1 seconds at 1 per second lays down bound / 2 keys, which is half the bound.
    animation->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), static_cast<float>(bound / 2 - 1));
    ASSERT_EQ(animation->get_totalframes(), bound / 2);

    struct Case
    {
        const char* name;
        std::function<void()> add;
        const char* text;
    };
    // Each refusal message ends with the count held, bound / 2, and the bound itself.
    const std::string held = " keys to an object animation that holds 524288: it holds at most 1048576";
    // Each case asks for more than the room left. bound / 2 seconds asks for 524289 keys, one more
    // than the 524288 left. 1e9 seconds asks for 1000000001 keys. 3e38 seconds is past any integer
    // count, so only the start of its message is checked.
    const Case cases[] = {
        {"a path one key too long", [&] { animation->addPath(Vector3(), Vector3(), static_cast<float>(bound / 2)); },
         "Cannot add 524289"},
        {"a rotation path far too long", [&] { animation->addPath(Quaternion(), Quaternion(), 1e9f); },
         "Cannot add 1000000001"},
        {"a time no integer holds", [&] { animation->addPath(Vector3(), Vector3(), 3e38f); }, "Cannot add 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.add();
            ADD_FAILURE() << "no exception";
        } catch (const QalderException& e) {
            std::string text = e.text();
            // rfind with position 0 is 0 only when the message begins with the expected text.
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
            EXPECT_EQ(text.substr(text.size() - held.size()), held);
        }
        // A refused call adds none of its keys.
        EXPECT_EQ(animation->get_totalframes(), bound / 2);
    }

    // What fits is added, up to the bound itself; then even one more key is refused.
    animation->addPath(Vector3(), Vector3(1.0f, 0.0f, 0.0f), static_cast<float>(bound / 2 - 1));
    ASSERT_EQ(animation->get_totalframes(), bound);
    try {
        animation->addFrame(Vector3());
        ADD_FAILURE() << "no exception";
    } catch (const QalderException& e) {
        EXPECT_STREQ(e.text(), "Cannot add 1 keys to an object animation that holds 1048576: it holds at most 1048576");
    }
    EXPECT_EQ(animation->get_totalframes(), bound);
    // A key that replaces one of its number adds nothing.
    animation->removeFrame(0);
    // Removing position 0 leaves bound - 1 keys, numbered 1 to bound - 1. The new key takes the
    // count, bound - 1, which is still in use, so it replaces that key and the total stays bound -
    // 1.
    EXPECT_EQ(animation->addFrame(Vector3(2.0f, 0.0f, 0.0f)), bound - 1);
    EXPECT_EQ(animation->get_totalframes(), bound - 1);
}

TEST(ObjectAnimation, BuildJoinsKeysByMethod)
{
    struct Case
    {
        const char* name;
        qInterpolationMethod method;
        uint32_t keys;
        std::vector<qCurveKind> kinds;
    };
    // Linear and spline give one curve per gap, and one key gives a single linear curve. With
    // controls, the keys are cut into runs of four that make one cubic each. What is left over
    // joins the last key as follows: three keys make a quadratic, two make a line, and two keys
    // alone make a cubic.
    const Case cases[] = {
        {"one key, any method", IM_CURVED, 1, {CK_LINEAR}},
        {"linear", IM_LINEAR, 4, {CK_LINEAR, CK_LINEAR, CK_LINEAR}},
        {"controls, 2 keys", IM_CURVED_CONTROL, 2, {CK_CUBIC}},
        {"controls, 3 keys", IM_CURVED_CONTROL, 3, {CK_QUADRATIC}},
        {"controls, 4 keys", IM_CURVED_CONTROL, 4, {CK_CUBIC}},
        {"controls, 5 keys", IM_CURVED_CONTROL, 5, {CK_CUBIC, CK_LINEAR}},
        {"controls, 6 keys", IM_CURVED_CONTROL, 6, {CK_CUBIC, CK_QUADRATIC}},
        {"spline", IM_CURVED, 4, {CK_CUBIC, CK_CUBIC, CK_CUBIC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<ObjectAnimation> animation = animationAt(1.0f);
        for (uint32_t i = 0; i < c.keys; ++i)
            animation->addFrame(Vector3(static_cast<float>(i), 0.0f, 0.0f));
        EXPECT_TRUE(animation->build(c.method));
        EXPECT_EQ(animation->interpolationMethod, c.method);
        ASSERT_EQ(animation->curves.count(), c.kinds.size());
        for (uint32_t i = 0; i < animation->curves.count(); ++i)
            EXPECT_EQ(animation->curves[i].kind, c.kinds[i]) << "curve " << i;
        // Every key here is a position key, so the curve animates position.
        EXPECT_EQ(animation->curves[0].type, LT_TRANSLATION);
    }

    // Two keys with controls: start 0, controls 1 and 0, end 1.
    SharedPtr<ObjectAnimation> two = animationAt(1.0f);
    two->addFrame(Vector3());
    two->addFrame(Vector3(1.0f, 0.0f, 0.0f));
    two->build(IM_CURVED_CONTROL);
    expectNear(two->curves[0].controls[0].get_position(), Vector3(1.0f, 0.0f, 0.0f));
    expectNear(two->curves[0].controls[1].get_position(), Vector3());

    SharedPtr<ObjectAnimation> empty = animationAt(1.0f);
    empty->interpolationMethod = IM_CURVED;
    // With no keys, build fails and leaves the method as it was.
    EXPECT_FALSE(empty->build(IM_LINEAR));
    EXPECT_EQ(empty->interpolationMethod, IM_CURVED);

    // An unknown method throws and leaves no curves, not even those of the earlier build.
    EXPECT_THROW(two->build(static_cast<qInterpolationMethod>(7)), QalderException);
    EXPECT_EQ(two->curves.count(), 0u);
}

TEST(ObjectAnimation, CurvesPassThroughTheirKeysAtKnownFractions)
{
    SharedPtr<ObjectAnimation> animation = animationAt(1.0f);
    animation->addFrame(Vector3(0.0f, 0.0f, 0.0f));
    animation->addFrame(Vector3(2.0f, 2.0f, 0.0f));
    animation->addFrame(Vector3(4.0f, 0.0f, 0.0f));

    ASSERT_TRUE(animation->build(IM_LINEAR));
    // Curve 1 runs from key 1 to key 2: (2, 2) + 0.25 x ((4, 0) - (2, 2)) = (2.5, 1.5).
    expectNear(animation->curves[1].evaluate(0.25f).get_position(), Vector3(2.5f, 1.5f, 0.0f));

    // One quadratic segment with key 1 as its control: (1-x)^2 S + 2x(1-x) C + x^2 E.
    ASSERT_TRUE(animation->build(IM_CURVED_CONTROL));
    // At 0.5: 0.25 x (0, 0) + 0.5 x (2, 2) + 0.25 x (4, 0) = (2, 1). At 0.25: 0.375 x (2, 2) +
    // 0.0625 x (4, 0) = (1, 0.75).
    expectNear(animation->curves[0].evaluate(0.5f).get_position(), Vector3(2.0f, 1.0f, 0.0f));
    expectNear(animation->curves[0].evaluate(0.25f).get_position(), Vector3(1.0f, 0.75f, 0.0f));
    // A position key plays no rotation.
    EXPECT_EQ(animation->curves[0].evaluate(0.5f).get_quaternion().w, 1.0f);

    // The spline meets every key with equal first and second derivatives on both sides.
    animation->addFrame(Vector3(6.0f, 3.0f, 0.0f));
    ASSERT_TRUE(animation->build(IM_CURVED));
    // Four keys, so the spline makes three cubics, one per gap.
    ASSERT_EQ(animation->curves.count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        expectNear(animation->curves[i].evaluate(0.0f).get_position(), keyPosition(*animation, i));
        expectNear(animation->curves[i].evaluate(1.0f).get_position(), keyPosition(*animation, i + 1));
    }
    for (uint32_t i = 0; i + 1 < 3; ++i) {
        const Curve& left = animation->curves[i];
        const Curve& right = animation->curves[i + 1];
        Vector3 k = left.end.get_position();
        // Equal first derivatives: the left curve's end minus its second control equals the right
        // curve's first control minus that same key.
        expectNear(k - left.controls[1].get_position(), right.controls[0].get_position() - k, 1e-4f);
        // Equal second derivatives: first control - 2 x second control + end on the left must
        // match start - 2 x first control + second control on the right.
        Vector3 leftSecond = left.controls[0].get_position() - left.controls[1].get_position() * 2.0f + k;
        Vector3 rightSecond = k - right.controls[0].get_position() * 2.0f + right.controls[1].get_position();
        expectNear(leftSecond, rightSecond, 1e-4f);
    }
}

} // namespace qalder::test
