#include "scene/Link.h"
#include "math/Sphere.h"
#include "scene/Locator.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/PartitionQuery.h"
#include "scene/Scene.h"
#include "tests/scene/ModelFixtures.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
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

TEST_F(LinkTest, AnAddTellsTheOwnersObserversButPlacesOnlyTheNewChild)
{
    // The earlier child was moved away on its own: the add neither moves nor notifies it; the
    // owner's next change puts it back.
    owner->setPosition(4, 0, 0);
    SharedPtr<Entity> earlier = make(), added = make(), grandchild = make();
    Link* link = owner->get_link();
    link->add(earlier.get(), LM_OVERRIDE, LT_TRANSLATION);
    earlier->setPosition(-1, 0, 0);
    added->get_link()->add(grandchild.get(), LM_OVERRIDE, LT_TRANSLATION);
    MaskRecorder ownerHeard(owner.get()), earlierHeard(earlier.get()), grandchildHeard(grandchild.get());
    link->add(added.get(), LM_OVERRIDE, LT_TRANSLATION);
    EXPECT_EQ(ownerHeard.masks, std::vector<int>{LT_TRANSLATION});
    EXPECT_TRUE(earlierHeard.masks.empty());
    EXPECT_EQ(grandchildHeard.masks, std::vector<int>{LT_TRANSLATION});
    expectNear(earlier->get_position(), Vector3(-1, 0, 0), 0.0f);
    expectNear(added->get_position(), Vector3(4, 0, 0), 0.0f);
    expectNear(grandchild->get_position(), Vector3(4, 0, 0), 0.0f);
    owner->translate(1, 0, 0);
    expectNear(earlier->get_position(), Vector3(5, 0, 0), 0.0f);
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

TEST_F(LinkTest, RecordsMatchAModelThroughRandomAddsRemovesDeathsAndWalks)
{
    // The model: add appends, remove and a walk's drop move the last record into the gap, and
    // a walk drops dead records from the last down. Entities die and are made again.
    struct Record
    {
        const Entity* address;
        bool alive;
    };
    std::vector<Record> model;
    auto swapRemove = [&](size_t i) {
        model[i] = model.back();
        model.pop_back();
    };
    auto find = [&](const Entity* e) {
        for (size_t i = 0; i < model.size(); ++i) {
            if (model[i].address == e)
                return i;
        }
        return model.size();
    };
    auto walk = [&] {
        for (size_t i = model.size(); i-- > 0;) {
            if (!model[i].alive)
                swapRemove(i);
        }
    };
    std::mt19937 random(27);
    std::vector<SharedPtr<Entity>> pool(48);
    Link* link = owner->get_link();
    for (int step = 0; step < 20000; ++step) {
        SharedPtr<Entity>& entity = pool[random() % pool.size()];
        if (!entity)
            entity = make();
        const Entity* e = entity.get();
        size_t at = find(e);
        switch (random() % 5) {
        case 0:
        case 1: {
            const bool relative = random() % 2 == 0;
            link->add(entity.get(), relative ? LM_RELATIVE : LM_OVERRIDE);
            if (at != model.size())
                break;
            model.push_back({e, true});
            if (!relative)
                walk();
            break;
        }
        case 2:
            link->remove(entity.get());
            if (at != model.size())
                swapRemove(at);
            break;
        case 3:
            entity.reset();
            if (at != model.size())
                model[at].alive = false;
            break;
        default:
            owner->translate(1, 0, 0);
            walk();
            break;
        }
        ASSERT_EQ(link->count(), model.size()) << "step " << step;
        for (uint32_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(link->get(i), model[i].alive ? model[i].address : nullptr) << "step " << step << " record " << i;
    }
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

TEST_F(LinkTest, DeepChainsFollowTheirRootWithoutRecursing)
{
    // Each entity sits one unit along x from its owner; whole-number positions stay exact in
    // float, so every link of the chain can be checked exactly. Head-first the chain is as deep
    // as a game may make it; tail-first every add moves the whole tail below, so it is shorter,
    // but still far deeper than a propagation that recursed through the stack could go.
    struct Case
    {
        const char* name;
        uint32_t depth;
        bool tailFirst;
    };
    for (const Case& c : {Case{"head first", 100000, false}, Case{"tail first", 3000, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<SharedPtr<Entity>> chain;
        for (uint32_t i = 0; i <= c.depth; ++i) {
            chain.push_back(make());
            chain.back()->setPosition(1, 0, 0);
        }
        auto linkBelow = [&](uint32_t i) { chain[i]->get_link()->add(chain[i + 1].get(), LM_CHILD); };
        if (c.tailFirst) {
            for (uint32_t i = c.depth; i-- > 0;)
                linkBelow(i);
        } else {
            for (uint32_t i = 0; i < c.depth; ++i)
                linkBelow(i);
        }
        chain[0]->setPosition(7, -3, 2);
        uint32_t misplaced = 0;
        for (uint32_t i = 0; i <= c.depth; ++i)
            misplaced += chain[i]->get_position() == Vector3(7.0f + float(i), -3, 2) ? 0 : 1;
        EXPECT_EQ(misplaced, 0u);
        expectNear(chain.back()->get_position(), Vector3(7.0f + float(c.depth), -3, 2), 0.0f);
    }
}

TEST_F(LinkTest, AChainLinkedTailFirstIsReadAndFiledWhereItsLinksPlaceIt)
{
    // Objects with a volume, each ten units along x from its owner, in an octree: the adds
    // leave the links below the new one to be walked later, which no reader may notice.
    SharedPtr<Scene> scene(new Scene(new OctreePartition()));
    constexpr uint32_t depth = 40;
    std::vector<SharedPtr<Object>> chain;
    for (uint32_t i = 0; i <= depth; ++i) {
        chain.emplace_back(new Object());
        chain.back()->set_model(makeModel({makeSurface({Vector3(-1, -1, -1), Vector3(1, 1, 1)})}).get());
        chain.back()->setPosition(10, 0, 0);
        scene->add(chain.back().get());
    }
    auto foundAt = [&](const Vector3& place) {
        Sphere around(place, 2.0f);
        PartitionQuery query;
        query.shape = &around;
        scene->collect(query);
        std::vector<Object*> found;
        for (Object* object : query.results)
            found.push_back(object);
        return found;
    };
    for (uint32_t i = depth; i-- > 0;)
        chain[i]->get_link()->add(chain[i + 1].get(), LM_CHILD);
    EXPECT_EQ(foundAt(Vector3(10.0f * (depth + 1), 0, 0)), std::vector<Object*>{chain.back().get()});
    expectNear(chain[depth / 2]->get_position(), Vector3(10.0f * (depth / 2 + 1), 0, 0), 0.0f);

    // Built again from the tail up, then read only through an observer added meanwhile and
    // the root's move: the observer hears the move alone, and the tail is filed at its end.
    for (uint32_t i = depth; i-- > 0;)
        chain[i]->get_link()->remove(chain[i + 1].get());
    for (uint32_t i = depth; i-- > 0;)
        chain[i]->get_link()->add(chain[i + 1].get(), LM_CHILD);
    MaskRecorder middle(chain[depth / 2].get());
    EXPECT_TRUE(middle.masks.empty());
    chain[0]->setPosition(0, 100, 0);
    EXPECT_EQ(middle.masks, std::vector<int>{LT_ALL});
    // The second build took each world place as the offset: link k is 10 * (k + 1) along.
    const Vector3 tail(10.0f * float((depth + 1) * (depth + 2) / 2 - 1), 100, 0);
    EXPECT_EQ(foundAt(tail), std::vector<Object*>{chain.back().get()});
    expectNear(chain.back()->get_position(), tail, 0.0f);
}

TEST_F(LinkTest, AChildObserverThatMovesItsOwnerDuringADeepWalkIsPassedOnAFewTimes)
{
    // A loop through a child's observer: the chain's tail moves the root each time it hears of
    // a change. The walks it starts are bounded, so the propagation still ends.
    struct Looper : qObserver
    {
        Entity* root;
        int heard = 0;
        void changed(const void*, Observable::UpdateType)
        {
            ++heard;
            root->translate(1, 0, 0);
        }
    };
    std::vector<SharedPtr<Entity>> chain{owner};
    for (int i = 0; i < 3000; ++i) {
        chain.push_back(make());
        chain[i]->get_link()->add(chain[i + 1].get(), LM_CHILD);
    }
    Looper looper;
    looper.root = owner.get();
    chain.back()->addObserver(&looper, NT_UPDATE, &Looper::changed);
    owner->setPosition(0, 0, 0);
    chain.back()->removeObserver(&looper, NT_BOTH);
    // The first walk and the seven nested ones it started, each heard once at the tail; the
    // root's eighth move is not passed on.
    EXPECT_EQ(looper.heard, 8);
    expectNear(owner->get_position(), Vector3(8, 0, 0), 0.0f);
    expectNear(chain.back()->get_position(), Vector3(7, 0, 0), 0.0f);
    // Nothing is left raised: the next change walks the chain again.
    owner->setPosition(-1, 0, 0);
    expectNear(chain.back()->get_position(), Vector3(-1, 0, 0), 0.0f);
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
