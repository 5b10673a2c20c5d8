#include "animation/ModelAnimation.h"
#include "animation/SubAnimation.h"
#include "core/Error.h"
#include "tests/animation/ArmFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace qalder::test {

TEST(ModelAnimation, NewAnimationHasItsFramesWithoutJoints)
{
    SharedPtr<ModelAnimation> animation(new ModelAnimation("walk", "figure/walk", 4));
    EXPECT_EQ(animation->getKind(), 10);
    EXPECT_EQ(animation->get_totalframes(), 4u);
    EXPECT_EQ(std::string(animation->animationName.c_str()), "walk");
    EXPECT_EQ(std::string(animation->getName().c_str()), "figure/walk");
    EXPECT_EQ(animation->timestep, 0.0f);
    EXPECT_EQ(animation->totaltime, 0.0f);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<const ModelKeyFrame*>(animation->frame(i))->joints.count(), 0u);
    EXPECT_THROW(animation->frame(4), QalderException);
}

TEST(SubAnimation, WindowIsClampedOrderedAndNamed)
{
    SharedPtr<ModelAnimation> source(new ModelAnimation("walk", "figure/walk", 20));
    source->timestep = 0.1f;
    struct Case
    {
        const char* name;
        uint32_t first, last;
        uint32_t wantFirst, wantLast;
        const char* wantName;
    };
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
        EXPECT_EQ(std::string(sub->getAnimationName().c_str()), c.wantName);
        // Written out by that first read, into the resource name too.
        EXPECT_EQ(std::string(sub->animationName.c_str()), c.wantName);
        EXPECT_EQ(std::string(sub->getName().c_str()), c.wantName);
        EXPECT_FLOAT_EQ(sub->totaltime, static_cast<float>(c.wantLast - c.wantFirst + 1) * 0.1f);
        EXPECT_EQ(sub->frame(0), source->frame(c.wantFirst));
    }
}

TEST(SubAnimation, KeepsItsSourceAliveAndLetsTheSourceCheckTheRange)
{
    SubAnimation* sub = nullptr;
    SharedPtr<SubAnimation> held;
    {
        SharedPtr<ModelAnimation> source(new ModelAnimation("wave", "arm/wave", 3));
        held = SharedPtr<SubAnimation>(new SubAnimation(source.get(), 1, 2));
        sub = held.get();
    }
    EXPECT_NE(sub->frame(1), nullptr);
    EXPECT_THROW(sub->frame(2), QalderException);

    // A source without frames leaves the window as given; any frame asked for is refused.
    SharedPtr<ModelAnimation> empty(new ModelAnimation("none", "arm/none", 0));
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
    SharedPtr<SubAnimation> inner(new SubAnimation(outer.get(), 20, 2));
    SharedPtr<SubAnimation> innermost(new SubAnimation(inner.get(), 3, 3));
    SharedPtr<SubAnimation> beside(new SubAnimation(outer.get(), 1, 1));
    EXPECT_EQ(inner->getFirst(), 2u);
    EXPECT_EQ(inner->getLast(), 11u);
    EXPECT_EQ(inner->get_totalframes(), 10u);
    EXPECT_FLOAT_EQ(inner->totaltime, 1.0f);
    EXPECT_EQ(innermost->getSource(), source.get());

    // A renamed window keeps the names its windows were given; windows made later take the new.
    outer->setAnimationName("stride");
    SharedPtr<SubAnimation> later(new SubAnimation(outer.get(), 0, 0));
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
    EXPECT_EQ(std::string(next->getAnimationName().c_str()), "walk:4-15:2-11:3-3:0-0");
    next->setAnimationName("mine");
    SharedPtr<SubAnimation> named(new SubAnimation(next.get(), 0, 0));
    EXPECT_EQ(std::string(named->getAnimationName().c_str()), "mine:0-0");
}

} // namespace qalder::test
