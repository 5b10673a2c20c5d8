#include "scene/OctreePartition.h"
#include "core/Error.h"
#include "core/ThreadPool.h"
#include "math/AABox.h"
#include "math/Frustum.h"
#include "math/Sphere.h"
#include "scene/PartitionQuery.h"
#include "scene/Scene.h"
#include "tests/scene/ModelFixtures.h"
#include "tests/scene/OctreeChecks.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

using namespace qalder;

namespace {

struct OctreePartitionTest : ::testing::Test
{
    BoxObject* put(const Vector3& at, float edge = 1.0f)
    {
        SharedPtr<BoxObject> object(new BoxObject(edge));
        object->setPosition(at);
        scene->add(object.get());
        objects.push_back(object);
        return object.get();
    }

    std::vector<Object*> held() const
    {
        std::vector<Object*> out;
        for (const SharedPtr<BoxObject>& object : objects) {
            if (object->getPartition())
                out.push_back(object.get());
        }
        return out;
    }

    /// 100 unit boxes: x from 0 to 18 in steps of 2, y from 0 to 16 in steps of 4, z 0 and 4.
    void grid()
    {
        for (int i = 0; i < 100; ++i)
            put(Vector3(2.0f * static_cast<float>(i % 10), 4.0f * static_cast<float>((i / 10) % 5),
                        4.0f * static_cast<float>(i / 50)));
    }

    /// 100 unit boxes two apart in a 5 x 5 x 4 block from the corner.
    void block(const Vector3& corner)
    {
        for (int i = 0; i < 100; ++i) {
            Vector3 step(static_cast<float>(i % 5), static_cast<float>((i / 5) % 5), static_cast<float>(i / 25));
            put(corner + step * 2.0f);
        }
    }

    OctreePartition* top() const { return static_cast<OctreePartition*>(octree->getChild(0)); }

    SharedPtr<OctreePartition> octree{new OctreePartition()};
    SharedPtr<Scene> scene{new Scene(octree.get())};
    std::vector<SharedPtr<BoxObject>> objects;
};

} // namespace

TEST_F(OctreePartitionTest, ConstructorsTakeTheirParametersInTheScriptOrder)
{
    EXPECT_EQ(octree->getMaxObjects(), 100u);
    EXPECT_EQ(octree->getMinChildObjects(), 5u);
    EXPECT_FLOAT_EQ(octree->getLooseness(), 0.01f);
    OctreePartition custom(2, 50, 0.2f);
    EXPECT_EQ(custom.getMinChildObjects(), 2u);
    EXPECT_EQ(custom.getMaxObjects(), 50u);
    EXPECT_FLOAT_EQ(custom.getLooseness(), 0.2f);
    EXPECT_EQ(custom.getChildCount(), 0u);
    EXPECT_THROW(custom.getChild(0), QalderException);
}

TEST_F(OctreePartitionTest, LoosenessOutsideZeroToAHalfIsRefusedForTheDefault)
{
    struct Case
    {
        const char* name;
        float asked;
        float kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{"zero", 0.0f, 0.0f}, Case{"a fifth", 0.2f, 0.2f}, Case{"a half", 0.5f, 0.5f},
                          Case{"above a half", 0.51f, 0.01f}, Case{"negative", -0.1f, 0.01f},
                          Case{"not a number", nan, 0.01f}, Case{"infinite", infinity, 0.01f}}) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        OctreePartition tree(5, 100, c.asked);
        EXPECT_EQ(tree.getLooseness(), c.kept);
        EXPECT_EQ(log.text(), c.kept == c.asked
                                  ? ""
                                  : test::warningLine("Octree looseness must lie between 0 and 0.5! Using 0.01."));
    }

    // With more than 0.5 a grown root would be smaller than the old top it adopts, and queries
    // would pass by the objects sticking out of it.
    test::LogCapture log;
    octree = SharedPtr<OctreePartition>(new OctreePartition(5, 100, 0.75f));
    EXPECT_EQ(log.text(), test::warningLine("Octree looseness must lie between 0 and 0.5! Using 0.01."));
    scene = SharedPtr<Scene>(new Scene(octree.get()));
    grid();
    put(Vector3(9, 9, 0));
    block(Vector3(40, 0, 0));
    put(Vector3(41, 41, 1));
    ASSERT_TRUE(octreeHolds(octree.get(), held()));
    uint32_t missed = 0;
    for (Object* object : held()) {
        const Vector3 quarter(0.25f, 0.25f, 0.25f);
        AABox around(object->get_position() - quarter, object->get_position() + quarter);
        std::vector<Object*> found = collected(octree.get(), &around);
        missed += std::count(found.begin(), found.end(), object) == 1 ? 0 : 1;
    }
    EXPECT_EQ(missed, 0u);
}

TEST_F(OctreePartitionTest, TheHundredAndFirstObjectSplitsTheRootIntoACubeAroundAll)
{
    grid();
    EXPECT_EQ(octree->getChildCount(), 0u);
    put(Vector3(9, 9, 0));
    ASSERT_EQ(octree->getChildCount(), 1u);
    // The grid spans x from -0.5 to 18.5: a 19-wide cube centred on (9, 8, 2).
    EXPECT_EQ(top()->getBox().min, Vector3(-0.5f, -1.5f, -7.5f));
    EXPECT_EQ(top()->getBox().max, Vector3(18.5f, 17.5f, 11.5f));
    EXPECT_EQ(top()->getChildCount(), 8u);
    EXPECT_LT(octree->getOwnObjectCount() + top()->getOwnObjectCount(), 101u);
    EXPECT_TRUE(octreeHolds(octree.get(), held()));
    // Child 2 is the high part on Y, low on X and Z: each reaches 0.01 * 19 past the centre.
    auto* child = static_cast<OctreePartition*>(top()->getChild(2));
    EXPECT_FLOAT_EQ(child->getBox().min.y, 8.0f - 0.19f);
    EXPECT_FLOAT_EQ(child->getBox().max.x, 9.0f + 0.19f);
}

TEST_F(OctreePartitionTest, EveryNodeForgetsADeadSceneAndKnowsTheNextOne)
{
    grid();
    put(Vector3(9, 9, 0));
    uint32_t below = 0;
    for (const SharedPtr<BoxObject>& object : objects)
        below += object->getPartition() != octree.get() ? 1 : 0;
    ASSERT_GT(below, 0u);
    scene.reset();
    for (const SharedPtr<BoxObject>& object : objects)
        EXPECT_EQ(object->get_scene(), nullptr);
    SharedPtr<Scene> next(new Scene(octree.get()));
    for (const SharedPtr<BoxObject>& object : objects)
        EXPECT_EQ(object->get_scene(), next.get());
}

TEST_F(OctreePartitionTest, ANewModelMovesTheObjectToTheCellOfItsNewVolume)
{
    grid();
    put(Vector3(9, 9, 0));
    SharedPtr<Object> object(new Object());
    object->setPosition(1, 1, 0);
    object->set_model(makeModel({makeSurface({Vector3(-0.5f, 0, 0), Vector3(0.5f, 0, 0)})}).get());
    scene->add(object.get());
    ASSERT_NE(object->getPartition(), octree.get());
    std::vector<Object*> expected = held();
    expected.push_back(object.get());

    // The new mesh lies 40 along z, far outside the leaf the object was filed in.
    object->set_model(makeModel({makeSurface({Vector3(0, 0, 40), Vector3(2, 0, 40)})}).get());
    EXPECT_TRUE(octreeHolds(octree.get(), expected));
    Sphere there(Vector3(2, 1, 40), 2.0f);
    EXPECT_EQ(collected(octree.get(), &there), std::vector<Object*>{object.get()});

    // Without a model the object has no volume, and only the root holds such objects.
    object->set_model(nullptr);
    EXPECT_EQ(object->getPartition(), octree.get());
    EXPECT_TRUE(octreeHolds(octree.get(), expected));
}

TEST_F(OctreePartitionTest, ObjectsWithoutVolumesKeepNoLaterObjectFromSplittingTheRoot)
{
    // Only the root holds objects without a volume: more of them than a node may hold, and
    // the root's split checks find nothing to place, until objects with volumes come.
    std::vector<SharedPtr<Object>> bare;
    for (int i = 0; i < 150; ++i) {
        bare.push_back(SharedPtr<Object>(new Object()));
        scene->add(bare.back().get());
    }
    EXPECT_EQ(octree->getChildCount(), 0u);
    BoxObject* first = put(Vector3(1, 1, 1));
    ASSERT_EQ(octree->getChildCount(), 1u);
    EXPECT_NE(first->getPartition(), octree.get());
    // One far outside the top grows the root towards it.
    const Vector3 topMax = top()->getBox().max;
    put(Vector3(50, 50, 50));
    EXPECT_GT(top()->getBox().max.x, topMax.x);
    EXPECT_EQ(octree->getObjectCount(), 152u);
    for (const SharedPtr<Object>& object : bare)
        scene->remove(object.get());
    EXPECT_TRUE(octreeHolds(octree.get(), held()));
}

TEST_F(OctreePartitionTest, AnObjectMovedInsideItsNodeStaysAndOneMovedAcrossIsFoundOnce)
{
    grid();
    BoxObject* mover = put(Vector3(2, 2, 0));
    Partition* before = mover->getPartition();
    ASSERT_NE(before, octree.get());
    mover->setPosition(Vector3(2.1f, 2.1f, 0));
    EXPECT_EQ(mover->getPartition(), before);

    mover->setPosition(Vector3(16, 14, 0));
    EXPECT_NE(mover->getPartition(), before);
    EXPECT_TRUE(octreeHolds(octree.get(), held()));
    AABox around(Vector3(15, 13, -1), Vector3(17, 15, 1));
    std::vector<Object*> found = collected(octree.get(), &around);
    EXPECT_EQ(std::count(found.begin(), found.end(), mover), 1);
    found = collected(octree.get(), nullptr);
    EXPECT_EQ(std::count(found.begin(), found.end(), mover), 1);
    EXPECT_EQ(found.size(), 101u);
}

// The growth used to relocate through a node its own merge had deleted, and the merge undid
// it; the grown top node must stay, and the tree must hold.
TEST_F(OctreePartitionTest, RootGrowsDownwardsAndKeepsTheOldTopAsItsHighChild)
{
    grid();
    put(Vector3(9, 9, 0));
    OctreePartition* oldTop = top();
    const AABox oldBox = oldTop->getBox();
    // Boxes just below the top node on X, within it on Y and Z, until the root overflows.
    for (int i = 0; i < 101; ++i)
        put(Vector3(-3.0f - static_cast<float>(i % 3), static_cast<float>(i % 17), 0));
    ASSERT_EQ(octree->getChildCount(), 1u);
    OctreePartition* grown = top();
    ASSERT_NE(grown, oldTop);
    EXPECT_EQ(oldTop->getParent(), grown);
    EXPECT_LT(grown->getBox().min.x, oldBox.min.x);
    expectNear(grown->getBox().max, oldBox.max, 1e-4f);
    // Below on X, ties on Y and Z: the old top is the high part on every axis.
    EXPECT_EQ(grown->getChild(7), oldTop);
    EXPECT_TRUE(octreeHolds(octree.get(), held()));
    EXPECT_LE(octree->getOwnObjectCount(), 100u);
}

// Merging the root moves objects between nodes; they stay in the scene, so their removal hook
// (a GUI element's drops its children) must not run.
TEST_F(OctreePartitionTest, MergingTheRootMovesObjectsWithoutRemovingThem)
{
    block(Vector3(0, 0, 0));
    block(Vector3(200, 200, 200));
    OctreePartition* oldTop = top();
    // The first far box went into the top node, the others stayed in the root. Once the far
    // boxes leave, everything gathers in one child of the top node, which takes its place;
    // the first far box moves to the root on the way.
    for (SharedPtr<BoxObject>& object : objects) {
        if (object->get_position().x >= 100.0f)
            scene->remove(object.get());
    }
    ASSERT_EQ(octree->getChildCount(), 1u);
    EXPECT_NE(top(), oldTop);
    EXPECT_TRUE(octreeHolds(octree.get(), held()));
    for (const SharedPtr<BoxObject>& object : objects) {
        bool removed = object->get_position().x >= 100.0f;
        EXPECT_EQ(object->removals, removed ? 1 : 0);
        EXPECT_EQ(object->getPartition() == nullptr, removed);
    }
}

TEST_F(OctreePartitionTest, RemovingUntilChildrenHoldFourCollapsesThemIntoTheirNode)
{
    octree = SharedPtr<OctreePartition>(new OctreePartition(5, 8, 0.01f));
    scene = SharedPtr<Scene>(new Scene(octree.get()));
    // One box in each corner of a cube, one more splits the root; eight more in the low
    // corner's child split that child.
    for (int k = 0; k < 8; ++k)
        put(Vector3((k & 4) ? 99.0f : -99.0f, (k & 2) ? 99.0f : -99.0f, (k & 1) ? 99.0f : -99.0f));
    put(Vector3(-75, -75, -75));
    ASSERT_EQ(octree->getChildCount(), 1u);
    auto* corner = static_cast<OctreePartition*>(top()->getChild(0));
    const float centre = (corner->getBox().min.x + corner->getBox().max.x) * 0.5f;
    std::vector<BoxObject*> cluster;
    for (int k = 0; k < 8; ++k) {
        Vector3 offset((k & 4) ? 25.0f : -25.0f, (k & 2) ? 25.0f : -25.0f, (k & 1) ? 25.0f : -25.0f);
        cluster.push_back(put(Vector3(centre, centre, centre) + offset));
    }
    ASSERT_EQ(corner->getChildCount(), 8u);
    ASSERT_EQ(corner->getObjectCount(), 10u);
    for (size_t i = 0; i < 5; ++i)
        scene->remove(cluster[i]);
    EXPECT_EQ(corner->getChildCount(), 8u);
    scene->remove(cluster[5]);
    EXPECT_EQ(corner->getChildCount(), 0u);
    EXPECT_EQ(corner->getOwnObjectCount(), 4u);
    EXPECT_TRUE(octreeHolds(octree.get(), held()));
}

// A removal hook that takes further objects out of the scene (a GUI element drops its
// children) runs in the middle of a removal: the tree must survive it and end up tidy.
TEST_F(OctreePartitionTest, RemovalHooksThatRemoveOthersLeaveATidyTree)
{
    struct Parent : BoxObject
    {
        void onRemoved() override
        {
            BoxObject::onRemoved();
            for (Object* child : children)
                child->setScene(nullptr);
        }
        std::vector<Object*> children;
    };
    block(Vector3(0, 0, 0));
    block(Vector3(200, 200, 200));
    SharedPtr<Parent> parent(new Parent());
    parent->setPosition(Vector3(4, 4, 4));
    for (const SharedPtr<BoxObject>& object : objects)
        parent->children.push_back(object.get());
    scene->add(parent.get());
    scene->remove(parent.get());
    EXPECT_EQ(parent->removals, 1);
    EXPECT_EQ(octree->getObjectCount(), 0u);
    EXPECT_EQ(octree->getChildCount(), 0u);
    EXPECT_TRUE(octreeHolds(octree.get(), {}));
}

// A frustum that contains the top node's box takes whole subtrees: no object is tested against
// it, yet both filters see every object.
TEST_F(OctreePartitionTest, AContainingViewTakesSubtreesWholeThroughTheFilters)
{
    grid();
    put(Vector3(9, 9, 0));
    Frustum view;
    view.setup(1.0f, 500.0f, 1.2f, 1.2f);
    Transform eye;
    eye.setPosition(Vector3(9, -100, 0));
    view.update(eye);
    ASSERT_TRUE(view.contains(top()->getBox()));
    PartitionQuery query;
    query.shape = &view;
    // Copies of the filters may run on several workers at once.
    std::atomic<int> pre{0};
    std::atomic<int> post{0};
    query.preFilter = [&](Object*) { return ++pre > 0; };
    query.postFilterFunction = [&](Object*) { return ++post > 0; };
    octree->collect(query);
    EXPECT_EQ(pre, 101);
    EXPECT_EQ(post, 101);
    EXPECT_EQ(query.results.count(), 101u);
    EXPECT_EQ(query.objectsTested, 101u);
    EXPECT_EQ(query.nodesVisited, 10u);
}

// A small tree is walked on the calling thread, saving the wake-ups; below no size it is
// fanned out to the workers, and the caller, which is none, only waits.
TEST_F(OctreePartitionTest, ASmallTreeIsWalkedOnTheCallingThreadUnlessEveryWalkFansOut)
{
    grid();
    put(Vector3(9, 9, 0));
    ASSERT_GT(octree->getChildCount(), 0u);
    for (uint32_t fanOut : {100000u, 0u}) {
        SCOPED_TRACE(fanOut);
        octree->setFanOutObjects(fanOut);
        PartitionQuery query;
        std::atomic<int> onCaller{0};
        std::atomic<int> onWorkers{0};
        query.postFilterFunction = [&](Object*) {
            ++(globalThreadPool.getWorkerIndex() == 0 ? onCaller : onWorkers);
            return true;
        };
        octree->collect(query);
        EXPECT_EQ(query.results.count(), 101u);
        EXPECT_EQ(onCaller, fanOut != 0 ? 101 : 0);
        EXPECT_EQ(onWorkers, fanOut != 0 ? 0 : 101);
    }
}

TEST_F(OctreePartitionTest, ClearEmptiesEveryNodeAndKeepsTheTree)
{
    grid();
    put(Vector3(9, 9, 0));
    scene->clear();
    EXPECT_EQ(octree->getObjectCount(), 0u);
    EXPECT_EQ(octree->getChildCount(), 1u);
    EXPECT_EQ(top()->getObjectCount(), 0u);
    for (const SharedPtr<BoxObject>& object : objects) {
        EXPECT_EQ(object->getPartition(), nullptr);
        EXPECT_EQ(object->removals, 1);
    }
}
