#include "scene/Partition.h"
#include "math/Box.h"
#include "math/Frustum.h"
#include "math/Sphere.h"
#include "scene/BoundingVolume.h"
#include "scene/Object.h"
#include "scene/PartitionQuery.h"
#include "tests/scene/ModelFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qalder;

namespace {

struct PartitionTest : ::testing::Test
{
    SharedPtr<Object> make(Object::Type type, float x = 0.0f, bool withVolume = true)
    {
        SharedPtr<Object> object(new Object(type));
        if (withVolume)
            object->set_model(makeModel({makeSurface({Vector3(-1, 0, 0), Vector3(1, 0, 0)})}).get());
        object->setPosition(x, 0, 0);
        return object;
    }

    std::vector<Object*> results(const PartitionQuery& query)
    {
        std::vector<Object*> out;
        for (const SharedPtr<Object>& object : query.results)
            out.push_back(object.get());
        return out;
    }

    std::unique_ptr<ScratchHeap> heapOwner = std::make_unique<ScratchHeap>();
    ScratchHeap* heap = heapOwner.get();
    SharedPtr<Partition> partition{new Partition()};
};

} // namespace

TEST_F(PartitionTest, AddingTwiceWarnsAndChangesNothing)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    partition->add(object.get());
    test::LogCapture log;
    partition->add(object.get());
    EXPECT_TRUE(log.hasLine("WARNING - Object already in a partition! Ignoring call."));
    EXPECT_EQ(partition->getObjectCount(), 1u);
    EXPECT_EQ(partition->findBucket(Object::OT_DEFAULT)->count(), 1u);
}

TEST_F(PartitionTest, RemovingFromTheWrongPartitionIsFatal)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    EXPECT_THROW(partition->remove(object.get()), QalderException);
    SharedPtr<Partition> other(new Partition());
    other->add(object.get());
    EXPECT_THROW(partition->remove(object.get()), QalderException);
    other->remove(object.get());
    EXPECT_EQ(object->getPartition(), nullptr);
    EXPECT_EQ(other->getObjectCount(), 0u);
}

TEST_F(PartitionTest, ClearLetsEveryObjectGoAndCountsZero)
{
    SharedPtr<Object> a = make(Object::OT_DEFAULT), b = make(Object::OT_LIGHT);
    partition->add(a.get());
    partition->add(b.get());
    partition->clear();
    EXPECT_EQ(partition->getObjectCount(), 0u);
    EXPECT_EQ(a->getPartition(), nullptr);
    EXPECT_EQ(b->getPartition(), nullptr);
    partition->add(a.get());
    EXPECT_EQ(partition->getObjectCount(), 1u);
}

TEST_F(PartitionTest, TypeListSetsTheOrderAndLeavesEmptyBuckets)
{
    SharedPtr<Object> def = make(Object::OT_DEFAULT), light = make(Object::OT_LIGHT);
    partition->add(def.get());
    partition->add(light.get());
    PartitionQuery query(heap);
    query.types.add(Object::OT_LIGHT);
    query.types.add(Object::OT_DEFAULT);
    query.types.add(Object::OT_GUI);
    partition->collect(query);
    EXPECT_EQ(results(query), (std::vector<Object*>{light.get(), def.get()}));
    EXPECT_EQ(query.nodesVisited, 1u);
    ASSERT_NE(partition->findBucket(Object::OT_GUI), nullptr);
    EXPECT_EQ(partition->findBucket(Object::OT_CAMERA), nullptr);

    // Without types: ascending type value.
    PartitionQuery all(heap);
    partition->collect(all);
    EXPECT_EQ(results(all), (std::vector<Object*>{def.get(), light.get()}));
}

TEST_F(PartitionTest, ShapeTestsOnlyObjectsWithAVolume)
{
    SharedPtr<Object> near = make(Object::OT_DEFAULT, 0.0f);
    SharedPtr<Object> far = make(Object::OT_DEFAULT, 100.0f);
    SharedPtr<Object> bare = make(Object::OT_DEFAULT, 100.0f, false);
    for (Object* o : {near.get(), far.get(), bare.get()})
        partition->add(o);
    Box box;
    box.setLocalTransform(Transform(Quaternion(), Vector3(), Vector3(4, 4, 4)));
    box.update(Transform());

    PartitionQuery query(heap);
    query.shape = &box;
    partition->collect(query);
    EXPECT_EQ(results(query), (std::vector<Object*>{near.get(), bare.get()}));
    EXPECT_EQ(query.objectsTested, 3u);

    PartitionQuery unshaped(heap);
    unshaped.shape = &box;
    partition->collectAll(unshaped);
    EXPECT_EQ(unshaped.results.count(), 3u);
}

TEST_F(PartitionTest, FiltersRejectButEveryObjectIsCounted)
{
    SharedPtr<Object> a = make(Object::OT_DEFAULT), b = make(Object::OT_DEFAULT);
    partition->add(a.get());
    partition->add(b.get());
    PartitionQuery query(heap);
    std::vector<Object*> filed;
    query.preFilter = [&](Object* o) { return o != a.get(); };
    query.postFilterFunction = [&](Object* o) {
        filed.push_back(o);
        return false;
    };
    partition->collect(query);
    EXPECT_EQ(query.results.count(), 0u);
    EXPECT_EQ(query.objectsTested, 2u);
    EXPECT_EQ(filed, std::vector<Object*>{b.get()});
}

TEST_F(PartitionTest, MoveHereTakesTheObjectFromItsNode)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    SharedPtr<Partition> other(new Partition());
    other->add(object.get());
    partition->moveHere(object.get());
    EXPECT_EQ(object->getPartition(), partition.get());
    EXPECT_EQ(other->getObjectCount(), 0u);
    EXPECT_EQ(partition->getObjectCount(), 1u);
    EXPECT_EQ(other->findBucket(Object::OT_DEFAULT)->count(), 0u);
    partition->remove(object.get());
}

TEST_F(PartitionTest, ADyingPartitionLeavesNoDanglingPointerInItsObjects)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    partition->add(object.get());
    partition.reset();
    EXPECT_EQ(object->getPartition(), nullptr);
    EXPECT_EQ(object->get_scene(), nullptr);
    object->setPosition(1, 0, 0);
}
