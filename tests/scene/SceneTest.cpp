/*
 * Tests a Scene over a Partition: stepping with a simulation speed, the range of speeds it
 * accepts, and how add, remove, clear and collect pass objects to and from the partition while
 * each Object's scene pointer follows. Each SceneTest gets a fresh partition and a scene built on
 * it, so object counts start at zero. Further tests cover a scene that dies, a scene with no
 * partition at all, and a clear during which removing one GUI element takes another out.
 */
#include "scene/Scene.h"

#include "core/Error.h"
#include "scene/Object.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "tests/support/CallbackDelegate.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace qalder;

namespace {

// The scene gets only the raw partition pointer while the fixture's SharedPtr holds the partition,
// so a test may reset scene and still inspect partition.
struct SceneTest : ::testing::Test
{
    SharedPtr<Partition> partition{new Partition()};
    SharedPtr<Scene> scene{new Scene(partition.get())};
};

} // namespace

TEST_F(SceneTest, StepFiresSteppedOnceWithScaledSeconds)
{
    std::vector<float> steps;
    // The handler checks that stepped passes exactly one float argument and records it, so the
    // number of recorded values is the number of firings.
    scene->stepped += test::CallbackDelegate::make("step", [&](Argument* args, uint32_t count) {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(args[0].type, AT_FLOAT);
        steps.push_back(args[0].floatVal);
        return true;
    });
    scene->set_simulationSpeed(2.0f);
    // A step of 16 at speed 2 scales to 32, which the handler receives in seconds as 0.032.
    scene->step(16.0f);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FLOAT_EQ(steps[0], 0.032f);
}

// A world steps as long as its accumulator holds a step: an endless speed is an endless frame.
TEST_F(SceneTest, SpeedMustBeFiniteAndNotNegative)
{
    // Both infinities, NaN, -1 and a tiny negative value must all be refused; SCOPED_TRACE names
    // the value when a check fails.
    const float refused[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::nanf(""), -1.0f, -1e-30f};
    scene->set_simulationSpeed(2.0f);
    for (float speed : refused) {
        SCOPED_TRACE(speed);
        EXPECT_THROW(scene->set_simulationSpeed(speed), QalderException);
        // A refused value must leave the earlier speed of 2 in place.
        EXPECT_EQ(scene->get_simulationSpeed(), 2.0f);
    }
    // Zero, a huge value and the largest finite float are all stored exactly.
    for (float speed : {0.0f, 1e6f, std::numeric_limits<float>::max()}) {
        scene->set_simulationSpeed(speed);
        EXPECT_EQ(scene->get_simulationSpeed(), speed);
    }
}

TEST_F(SceneTest, AddRemoveAndClearGoThroughThePartition)
{
    SharedPtr<Object> a(new Object()), b(new Object());
    scene->add(a.get());
    scene->add(b.get());
    // A null object is ignored, so the partition still counts 2.
    scene->add(nullptr);
    EXPECT_EQ(a->get_scene(), scene.get());
    EXPECT_EQ(partition->getObjectCount(), 2u);

    scene->remove(a.get());
    EXPECT_EQ(a->get_scene(), nullptr);
    // Removing a again after it has left changes nothing; only b remains.
    scene->remove(a.get());
    EXPECT_EQ(partition->getObjectCount(), 1u);

    PartitionQuery query;
    // An empty PartitionQuery gathers what is left in the partition, here just b.
    scene->collect(query);
    ASSERT_EQ(query.results.count(), 1u);
    EXPECT_EQ(query.results[0], b.get());

    scene->clear();
    EXPECT_EQ(b->get_scene(), nullptr);
    EXPECT_EQ(partition->getObjectCount(), 0u);
}

TEST_F(SceneTest, SetSceneMovesAnObjectBetweenScenes)
{
    // other gets a second, separate partition.
    SharedPtr<Scene> other(new Scene(new Partition()));
    Object* object = new Object();
    SharedPtr<Object> held(object);
    object->setScene(scene.get());
    held.reset();
    // Only the partition holds it now; moving must not destroy it on the way.
    object->setScene(other.get());
    EXPECT_EQ(object->get_scene(), other.get());
    // The move takes the object out of the first partition as well as setting its new scene.
    EXPECT_EQ(partition->getObjectCount(), 0u);
    // Leaving every scene ends the test with the object in no partition.
    object->setScene(nullptr);
}

TEST_F(SceneTest, ADyingSceneIsNoLongerItsPartitionsOwner)
{
    SharedPtr<Object> object(new Object());
    scene->add(object.get());
    // Destroying the scene while the fixture still holds the partition must clear the partition's
    // owner and the object's scene.
    scene.reset();
    EXPECT_EQ(partition->getOwner(), nullptr);
    EXPECT_EQ(object->get_scene(), nullptr);
}

TEST(SceneWithoutPartition, RefusesAddClearAndCollectWithAWarning)
{
    // A scene built on a null partition warns with the same text on add, clear and collect.
    SharedPtr<Scene> scene(new Scene(nullptr));
    SharedPtr<Object> object(new Object());
    const std::string warning = test::warningLine("Scene has no partition! Ignoring call.");
    {
        test::LogCapture log;
        scene->add(object.get());
        EXPECT_EQ(log.text(), warning);
    }
    // The refused add left the object in no partition.
    EXPECT_EQ(object->getPartition(), nullptr);
    {
        test::LogCapture log;
        scene->clear();
        EXPECT_EQ(log.text(), warning);
    }
    PartitionQuery query;
    {
        test::LogCapture log;
        scene->collect(query);
        EXPECT_EQ(log.text(), warning);
    }
    EXPECT_EQ(query.results.count(), 0u);
    // remove of an object that was never added runs outside any capture; the test only needs it to
    // return.
    scene->remove(object.get());
}

TEST_F(SceneTest, RemovingAnotherScenesObjectChangesNeither)
{
    SharedPtr<Partition> otherPartition(new Partition());
    SharedPtr<Scene> other(new Scene(otherPartition.get()));
    SharedPtr<Object> mine(new Object()), theirs(new Object());
    scene->add(mine.get());
    other->add(theirs.get());
    // theirs belongs to other, so this remove must leave both scenes and both partitions as they
    // were.
    scene->remove(theirs.get());
    EXPECT_EQ(theirs->get_scene(), other.get());
    EXPECT_EQ(otherPartition->getObjectCount(), 1u);
    EXPECT_EQ(mine->get_scene(), scene.get());
    EXPECT_EQ(partition->getObjectCount(), 1u);
}

namespace {

/// A GUI element's removal takes its child element out of the scene too.
class ParentElement : public Object
{
public:
    ParentElement() : Object(OT_GUI) {}
    // Runs when the element leaves its scene and takes the child out too, so during clear the
    // child may already be gone when clear reaches it.
    void onRemoved() override
    {
        if (child)
            child->setScene(nullptr);
    }
    // The test also adds this child to the scene directly, so clear meets it both on its own and
    // through its parent.
    SharedPtr<Object> child;
};

} // namespace

TEST_F(SceneTest, ClearCountsGuiChildrenTakenOutByTheirParentOnce)
{
    SharedPtr<ParentElement> parent(new ParentElement());
    parent->child = SharedPtr<Object>(new Object(Object::OT_GUI));
    SharedPtr<Object> plain(new Object());
    scene->add(parent.get());
    scene->add(parent->child.get());
    scene->add(plain.get());
    ASSERT_EQ(partition->getObjectCount(), 3u);
    // Whichever of parent and child clear reaches first, each is taken out once and the count must
    // end at zero.
    scene->clear();
    EXPECT_EQ(partition->getObjectCount(), 0u);
    EXPECT_EQ(parent->get_scene(), nullptr);
    EXPECT_EQ(parent->child->get_scene(), nullptr);
    EXPECT_EQ(plain->get_scene(), nullptr);
}
