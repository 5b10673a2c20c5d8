/*
 * Checks how a Scene drives the physics World it gets when the fixture's PhysicsWorlds member is
 * present. It covers fixed steps of 1/60 s, the stepped event, the order of animator and ragdoll
 * calls, and the proxies given to ragdoll bones and to models with collision shapes. A recording
 * animator and ragdoll append lines to one global journal, and each test compares the whole
 * journal with the order it expects. Floats are written with six significant digits, so step sizes
 * and blend factors compare as text. Scenes with no world maker, with no partition, or whose world
 * outlives them come last.
 */
#include "scene/SceneWorld.h"
#include "math/Box.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "resources/Model.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"
#include "scene/Partition.h"
#include "scene/Scene.h"
#include "tests/support/CallbackDelegate.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsWorlds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qalder;

namespace {

// Global, since the recorders get no handle back to the test; the fixture's SetUp clears it, and
// the test without the fixture clears it itself.
std::vector<std::string> journal;

// %.6g writes 1.0 as "1" and 1/60 as "0.0166667", the forms the expected lines are built from.
std::string number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%.6g", value);
    return text;
}

class RecordingAnimator : public ObjectAnimator
{
public:
    void setOwner(Object*) override {}
    void update(float dt) override { journal.push_back("animator update " + number(dt)); }
    void interpolate(float alpha) override { journal.push_back("animator interpolate " + number(alpha)); }
};

/// A ragdoll of two bone entities, each with a dynamic proxy of the world it is given.
class RecordingRagdoll : public ObjectRagdoll
{
public:
    // Each bone is an ET_BONE entity with a dynamic proxy holding a 0.1 sphere, made by the world
    // but not added; adding the owner to a scene puts them in.
    explicit RecordingRagdoll(World& world)
    {
        for (SharedPtr<Entity>& bone : bones) {
            bone = SharedPtr<Entity>(new Entity(ET_BONE));
            Proxy* proxy = world.createProxy(PT_DYNAMIC);
            bone->set_proxy(proxy);
            proxy->addSphere(0.1f);
        }
    }
    void setOwner(Object*) override {}
    void setPartition(Partition*) override {}
    void update(float dt) override { journal.push_back("ragdoll update " + number(dt)); }
    void updateController(float dt) override { journal.push_back("ragdoll controller " + number(dt)); }
    void updateOwnerPosition() override { journal.push_back("ragdoll owner"); }
    // Appends to out rather than replacing what it holds.
    void getBones(Array<Entity*>& out) const override
    {
        for (const SharedPtr<Entity>& bone : bones)
            out.add(bone.get());
    }

    SharedPtr<Entity> bones[2];
};

struct SceneWorldTest : ::testing::Test
{
    // The journal outlives every test, so it is emptied before each one.
    void SetUp() override { journal.clear(); }
    test::PhysicsWorlds worlds;

    // The cast assumes the scene's world is a physics World.
    World& world() { return *static_cast<World*>(scene->get_world()); }

    // Declared before scene, so the scene is destroyed first; worlds is declared first of all and
    // goes last.
    SharedPtr<Partition> partition{new Partition()};
    SharedPtr<Scene> scene{new Scene(partition.get())};
};

} // namespace

TEST_F(SceneWorldTest, StepRunsFixedStepsThenInterpolatesOnce)
{
    SharedPtr<Object> object(new Object());
    object->set_animator(new RecordingAnimator());
    // Asks for the world before the object joins, so the scene already has it when the object is
    // added.
    world();
    scene->add(object.get());
    scene->stepped += test::CallbackDelegate::make("stepped", [](Argument* args, uint32_t) {
        journal.push_back("stepped " + number(args[0].floatVal));
        return true;
    });
    // 40 ms is 0.04 s: two fixed steps of 1/60 s, each an animator update followed by the stepped
    // event, then one interpolate at about 0.4 of a step.
    scene->step(40.0f);
    const std::string step = number(1.0f / 60.0f);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"animator update " + step, "stepped " + step, "animator update " + step,
                                        "stepped " + step, "animator interpolate " + number(0.39999983f)}));
}

TEST_F(SceneWorldTest, RagdollsStepWithTheWorldAndTheirBonesJoinIt)
{
    SharedPtr<Object> object(new Object());
    // The bones get their proxies from this world before the ragdoll is attached.
    auto* ragdoll = new RecordingRagdoll(world());
    object->set_ragdoll(ragdoll);
    object->set_animator(new RecordingAnimator());
    scene->add(object.get());
    // Adding the object added both bone proxies.
    EXPECT_EQ(world().getProxyCount(), 2);
    for (const SharedPtr<Entity>& bone : ragdoll->bones)
        EXPECT_TRUE(dynamic_cast<Proxy*>(bone->get_proxy())->isInWorld());
    // 20 ms gives one step; the remaining 0.02 - 1/60 s is 0.2 of a step.
    scene->step(20.0f);
    // What the world keeps of 20 ms after one step, as a fraction of the step.
    const float alpha = (20.0f * (1.0f * 0.001f) - 1.0f / 60.0f) / (1.0f / 60.0f);
    const std::string step = number(1.0f / 60.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"ragdoll update " + step, "animator update " + step,
                                                 "ragdoll controller " + step, "animator interpolate " + number(alpha),
                                                 "ragdoll owner"}));
    // Removing the object takes the bones out of the world; a later step reaches neither the
    // animator nor the ragdoll.
    scene->remove(object.get());
    EXPECT_EQ(world().getProxyCount(), 0);
    journal.clear();
    scene->step(20.0f);
    EXPECT_TRUE(journal.empty());
}

TEST_F(SceneWorldTest, ObjectsWithCollisionShapesGetAStaticProxyInTheWorld)
{
    SharedPtr<Model> model(new Model(String("crate")));
    // The one box shape on the model is what makes the scene give the crate a proxy.
    model->shapes.add(makeAdopted<Box>());
    SharedPtr<Object> crate(new Object());
    crate->set_model(model.get());
    scene->add(crate.get());
    auto* proxy = dynamic_cast<Proxy*>(crate->get_proxy());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->get_type(), PT_STATIC);
    EXPECT_EQ(proxy->getGeoms().count(), 1u);
    EXPECT_TRUE(proxy->isInWorld());
    EXPECT_EQ(world().getProxyCount(), 1);

    // A proxy it already has is kept.
    scene->remove(crate.get());
    // Removal takes the proxy out of the world but leaves it on the crate.
    EXPECT_FALSE(proxy->isInWorld());
    scene->add(crate.get());
    EXPECT_EQ(crate->get_proxy(), proxy);
    EXPECT_EQ(world().getProxyCount(), 1);
}

TEST_F(SceneWorldTest, RemovingFromASceneWithoutWorldMakesOne)
{
    SharedPtr<Object> object(new Object());
    EXPECT_EQ(scene->findWorld(), nullptr);
    // findWorld gives null first; a remove alone is enough to make the world.
    scene->remove(object.get());
    EXPECT_NE(scene->findWorld(), nullptr);
}

TEST_F(SceneWorldTest, AWorldAScriptKeepsForgetsItsDeadScene)
{
    // Holds its own reference to the scene's world, as a script might.
    SharedPtr<SceneWorld> kept = SharedPtr<SceneWorld>::fromBlock(ReferenceBlock::of(scene->get_world()));
    SharedPtr<Object> object(new Object());
    object->set_animator(new RecordingAnimator());
    scene->add(object.get());
    // With the scene dead, an update of the surviving world must not reach the scene's animator,
    // and it leaves no update observer on the world.
    scene.reset();
    SharedPtr<Event> listener(new Event());
    kept->update(0.1f, *listener);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(kept->updateObserverCount(), 0u);
}

TEST(SceneWithoutWorldMaker, StepsItsAnimatorsByTheFrameTime)
{
    journal.clear();
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Scene> scene(new Scene(partition.get()));
    EXPECT_EQ(scene->get_world(), nullptr);
    SharedPtr<Object> object(new Object());
    object->set_animator(new RecordingAnimator());
    scene->add(object.get());
    // With no world, the animator is updated once by the whole frame time and interpolated at 1.
    scene->step(40.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"animator update " + number(0.04f), "animator interpolate 1"}));
}

TEST_F(SceneWorldTest, SceneWithoutPartitionLeavesTheWorldAlone)
{
    SharedPtr<Scene> bare(new Scene(nullptr));
    SharedPtr<Model> model(new Model(String("crate")));
    model->shapes.add(makeAdopted<Box>());
    SharedPtr<Object> crate(new Object());
    crate->set_model(model.get());
    {
        test::LogCapture log;
        // With no partition, add is refused with a warning: the crate gets no proxy and no world
        // is made.
        bare->add(crate.get());
        EXPECT_EQ(log.text(), test::warningLine("Scene has no partition! Ignoring call."));
    }
    EXPECT_EQ(crate->get_proxy(), nullptr);
    EXPECT_EQ(bare->findWorld(), nullptr);
}
