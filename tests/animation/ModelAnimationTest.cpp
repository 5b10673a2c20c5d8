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

} // namespace qalder::test
