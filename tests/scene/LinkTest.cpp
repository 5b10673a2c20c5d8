#include "scene/Link.h"
#include "scene/Locator.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qalder;

namespace {

struct LinkTest : ::testing::Test
{
    SharedPtr<Entity> make() { return SharedPtr<Entity>(new Entity()); }

    SharedPtr<Entity> owner = make();
};

} // namespace

TEST_F(LinkTest, AddingTheSameChildTwiceKeepsOneRecordAndNotifiesOnce)
{
    SharedPtr<Entity> child = make();
    MaskRecorder recorder(owner.get());
    Link* link = owner->get_link();
    link->add(child.get(), LM_OVERRIDE, LT_TRANSLATION);
    link->add(child.get(), LM_OVERRIDE, LT_TRANSLATION);
    EXPECT_EQ(link->count(), 1u);
    EXPECT_EQ(recorder.masks, std::vector<int>{LT_TRANSLATION});
}

TEST_F(LinkTest, NullSelfAndOwnerlessAddsAreIgnored)
{
    Link* link = owner->get_link();
    link->add(nullptr);
    link->add(owner.get());
    EXPECT_EQ(link->count(), 0u);

    SharedPtr<Link> kept(link);
    SharedPtr<Entity> child = make();
    owner.reset();
    EXPECT_EQ(kept->getOwner(), nullptr);
    kept->add(child.get());
    EXPECT_EQ(kept->count(), 0u);
}

TEST_F(LinkTest, ModesPlaceTheChildAtOnceOrOnTheNextChange)
{
    owner->setPosition(10, 0, 0);
    owner->setRotation(Vector3(0, 0, 1), 1.5707964f);

    SharedPtr<Entity> child = make();
    child->setPosition(1, 0, 0);
    owner->get_link()->add(child.get(), LM_CHILD);
    // The old transform is the offset: (1, 0, 0) turned a quarter about Z is (0, 1, 0).
    expectNear(child->get_position(), Vector3(10, 1, 0));

    SharedPtr<Entity> copier = make();
    copier->setScale(3.0f);
    owner->get_link()->add(copier.get(), LM_OVERRIDE, LT_TRANSLATION);
    expectNear(copier->get_position(), Vector3(10, 0, 0));
    expectNear(copier->get_scale(), Vector3(3, 3, 3), 0.0f);
    EXPECT_TRUE(copier->get_quaternion() == Quaternion());

    SharedPtr<Entity> relative = make();
    relative->setPosition(5, 5, 5);
    owner->get_link()->add(relative.get(), LM_RELATIVE, LT_TRANSLATION);
    expectNear(relative->get_position(), Vector3(5, 5, 5), 0.0f);
    owner->translate(1, 0, 0);
    expectNear(relative->get_position(), Vector3(6, 5, 5));
    expectNear(copier->get_position(), Vector3(11, 0, 0));
}

TEST_F(LinkTest, DeadChildrenAreCountedUntilTheNextWalk)
{
    SharedPtr<Entity> a = make();
    SharedPtr<Entity> b = make();
    Link* link = owner->get_link();
    link->add(a.get());
    link->add(b.get());
    a.reset();
    EXPECT_EQ(link->count(), 2u);
    EXPECT_EQ(link->get(0), nullptr);
    EXPECT_EQ(link->get(1), b.get());
    owner->translate(1, 0, 0);
    EXPECT_EQ(link->count(), 1u);
    EXPECT_EQ(link->get(0), b.get());
    EXPECT_THROW(link->get(1), QalderException);
}

TEST_F(LinkTest, RemoveMovesTheLastRecordIntoTheGap)
{
    SharedPtr<Entity> a = make(), b = make(), c = make();
    Link* link = owner->get_link();
    link->add(a.get());
    link->add(b.get());
    link->add(c.get());
    link->remove(a.get());
    ASSERT_EQ(link->count(), 2u);
    EXPECT_EQ(link->get(0), c.get());
    EXPECT_EQ(link->get(1), b.get());
    link->remove(a.get());
    EXPECT_EQ(link->count(), 2u);
}

TEST_F(LinkTest, DestroyedOwnerLeavesAnEmptyLinkThatIgnoresAdds)
{
    SharedPtr<Entity> child = make();
    SharedPtr<Link> kept(owner->get_link());
    kept->add(child.get());
    owner.reset();
    EXPECT_EQ(kept->count(), 0u);
    kept->add(child.get());
    EXPECT_EQ(kept->count(), 0u);
}

TEST_F(LinkTest, ChainedChildrenFollowWithinTheOwnersNotification)
{
    SharedPtr<Entity> b = make(), c = make();
    b->setPosition(0, 1, 0);
    c->setPosition(0, 0, 1);
    owner->get_link()->add(b.get(), LM_CHILD);
    b->get_link()->add(c.get(), LM_CHILD);
    owner->setPosition(5, 0, 0);
    expectNear(c->get_position(), Vector3(5, 1, 1));
}

TEST_F(LinkTest, AChildWhoseLinksLeadBackToTheOwnerIsRefused)
{
    struct Case
    {
        const char* name;
        int chain; // entities linked one after the other from owner before closing the loop
    };
    for (const Case& c : {Case{"two entities", 1}, Case{"three entities", 2}}) {
        SCOPED_TRACE(c.name);
        SharedPtr<Entity> first = make();
        std::vector<SharedPtr<Entity>> chain{first};
        for (int i = 1; i < c.chain + 1; ++i)
            chain.push_back(make());
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i]->get_link()->add(chain[i + 1].get(), LM_OVERRIDE, LT_TRANSLATION);
        Entity* last = chain.back().get();
        test::LogCapture log;
        last->get_link()->add(first.get(), LM_OVERRIDE, LT_TRANSLATION);
        EXPECT_EQ(log.text(), test::warningLine("Child links back to the owner! Ignoring call."));
        EXPECT_EQ(last->get_link()->count(), 0u);
        first->setPosition(3, 0, 0);
        expectNear(last->get_position(), Vector3(3, 0, 0));
    }
}

TEST_F(LinkTest, AChildSharingADescendantWithTheOwnerIsLinked)
{
    // A diamond is no cycle: owner -> a -> shared and b -> shared, then owner -> b.
    SharedPtr<Entity> a = make(), b = make(), shared = make();
    owner->get_link()->add(a.get());
    a->get_link()->add(shared.get());
    b->get_link()->add(shared.get());
    test::LogCapture log;
    owner->get_link()->add(b.get());
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(owner->get_link()->count(), 2u);
}

TEST_F(LinkTest, AChildObserverMayDropTheLinkDuringPropagation)
{
    struct Dropper : qObserver
    {
        Entity* owner;
        void changed(const void*, Observable::UpdateType) { owner->set_link(nullptr); }
    };
    SharedPtr<Entity> a = make(), b = make();
    owner->get_link()->add(a.get());
    owner->get_link()->add(b.get());
    Dropper dropper;
    dropper.owner = owner.get();
    b->addObserver(&dropper, NT_UPDATE, &Dropper::changed);
    owner->setPosition(1, 0, 0);
    b->removeObserver(&dropper, NT_BOTH);
    EXPECT_EQ(owner->findLink(), nullptr);
}

TEST(Locator, CopyKeepsNameTypeAndTransformAndSortsByName)
{
    Transform t;
    t.setPosition(1, 2, 3);
    SharedPtr<Locator> a(new Locator(String("muzzle"), t));
    SharedPtr<Locator> copy(new Locator(*a));
    EXPECT_EQ(copy->get_entityType(), Locator::EntityType);
    EXPECT_TRUE(copy->get_name() == String("muzzle"));
    EXPECT_TRUE(copy->get_xForm() == t);
    SharedPtr<Locator> b(new Locator(String("grip"), t));
    EXPECT_TRUE(*b < *a);
}

TEST_F(LinkTest, AnOwnerMovedByAChildObserverStillMovesItsChildren)
{
    struct Pusher : qObserver
    {
        Entity* owner;
        int pushes = 0;
        void changed(const void*, Observable::UpdateType)
        {
            if (pushes++ == 0)
                owner->translate(1, 0, 0);
        }
    };
    SharedPtr<Entity> a = make(), b = make();
    owner->get_link()->add(a.get(), LM_OVERRIDE, LT_TRANSLATION);
    owner->get_link()->add(b.get(), LM_OVERRIDE, LT_TRANSLATION);
    Pusher pusher;
    pusher.owner = owner.get();
    b->addObserver(&pusher, NT_UPDATE, &Pusher::changed);
    owner->setPosition(5, 0, 0);
    b->removeObserver(&pusher, NT_BOTH);
    expectNear(a->get_position(), Vector3(6, 0, 0));
    expectNear(b->get_position(), Vector3(6, 0, 0));
}

TEST_F(LinkTest, ModesAndMasksApplyAtEveryLevelOfAThreeLevelHierarchy)
{
    // owner -> middle (LM_CHILD, all) -> { copier (LM_OVERRIDE, translation),
    // turner (LM_OVERRIDE, rotation), follower (LM_RELATIVE, translation) }
    SharedPtr<Entity> middle = make(), copier = make(), turner = make(), follower = make();
    middle->setPosition(0, 1, 0);
    owner->get_link()->add(middle.get(), LM_CHILD);
    copier->setPosition(5, 5, 5);
    copier->setScale(2.0f);
    middle->get_link()->add(copier.get(), LM_OVERRIDE, LT_TRANSLATION);
    turner->setPosition(2, 2, 2);
    middle->get_link()->add(turner.get(), LM_OVERRIDE, LT_ROTATION);
    follower->setPosition(7, 0, 0);
    middle->get_link()->add(follower.get(), LM_RELATIVE, LT_TRANSLATION);
    expectNear(copier->get_position(), Vector3(0, 1, 0));
    expectNear(follower->get_position(), Vector3(7, 0, 0));

    // A quarter turn about Z takes the middle's offset (0, 1, 0) to (-1, 0, 0).
    owner->setRotation(Vector3(0, 0, 1), 1.5707964f);
    owner->setPosition(10, 0, 0);
    expectNear(middle->get_position(), Vector3(9, 0, 0));
    expectNear(middle->get_direction(), Vector3(-1, 0, 0));

    expectNear(copier->get_position(), Vector3(9, 0, 0));
    expectNear(copier->get_direction(), Vector3(0, 1, 0));
    expectNear(copier->get_scale(), Vector3(2, 2, 2), 0.0f);

    expectNear(turner->get_position(), Vector3(2, 2, 2), 0.0f);
    expectNear(turner->get_direction(), Vector3(-1, 0, 0));

    // Moved by the middle's change since it was added: (9, 0, 0) - (0, 1, 0).
    expectNear(follower->get_position(), Vector3(16, -1, 0));
    expectNear(follower->get_direction(), Vector3(0, 1, 0));
}
