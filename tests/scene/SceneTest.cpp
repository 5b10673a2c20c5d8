#include "scene/Scene.h"
#include "scene/Object.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "tests/support/CallbackDelegate.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qalder;

namespace {

struct SceneTest : ::testing::Test
{
    SharedPtr<Partition> partition{new Partition()};
    SharedPtr<Scene> scene{new Scene(partition.get())};
};

} // namespace

TEST_F(SceneTest, StepFiresSteppedOnceWithScaledSeconds)
{
    std::vector<float> steps;
    scene->stepped += test::CallbackDelegate::make("step", [&](Argument* args, uint32_t count) {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(args[0].type, AT_FLOAT);
        steps.push_back(args[0].floatVal);
        return true;
    });
    scene->set_simulationSpeed(2.0f);
    scene->step(16.0f);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FLOAT_EQ(steps[0], 0.032f);
}

TEST_F(SceneTest, AddRemoveAndClearGoThroughThePartition)
{
    SharedPtr<Object> a(new Object()), b(new Object());
    scene->add(a.get());
    scene->add(b.get());
    scene->add(nullptr);
    EXPECT_EQ(a->get_scene(), scene.get());
    EXPECT_EQ(partition->getObjectCount(), 2u);

    scene->remove(a.get());
    EXPECT_EQ(a->get_scene(), nullptr);
    scene->remove(a.get());
    EXPECT_EQ(partition->getObjectCount(), 1u);

    PartitionQuery query;
    scene->collect(query);
    ASSERT_EQ(query.results.count(), 1u);
    EXPECT_EQ(query.results[0].get(), b.get());

    scene->clear();
    EXPECT_EQ(b->get_scene(), nullptr);
    EXPECT_EQ(partition->getObjectCount(), 0u);
}

TEST_F(SceneTest, SetSceneMovesAnObjectBetweenScenes)
{
    SharedPtr<Scene> other(new Scene(new Partition()));
    Object* object = new Object();
    SharedPtr<Object> held(object);
    object->setScene(scene.get());
    held.reset();
    // Only the partition holds it now; moving must not destroy it on the way.
    object->setScene(other.get());
    EXPECT_EQ(object->get_scene(), other.get());
    EXPECT_EQ(partition->getObjectCount(), 0u);
    object->setScene(nullptr);
}

TEST_F(SceneTest, ADyingSceneIsNoLongerItsPartitionsOwner)
{
    SharedPtr<Object> object(new Object());
    scene->add(object.get());
    scene.reset();
    EXPECT_EQ(partition->getOwner(), nullptr);
    EXPECT_EQ(object->get_scene(), nullptr);
}
