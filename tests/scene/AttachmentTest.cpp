// The seams through which physics and animation attach to entities, objects and scenes,
// driven by recording stand-ins of the proxy, animator, ragdoll and skeleton.
#include "core/Error.h"
#include "math/Sphere.h"
#include "resources/Model.h"
#include "scene/EntityProxy.h"
#include "scene/Link.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"
#include "scene/Partition.h"
#include "scene/Scene.h"
#include "tests/scene/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qalder;

namespace {

// Shared log of proxy deaths and animator calls in the order they happen. Each test clears it in
// SetUp and compares it whole or by its last entry.
std::vector<std::string> journal;

class RecordingProxy : public EntityProxy
{
public:
    explicit RecordingProxy(int id) : id_(id) {}
    // The line logged on destruction lets tests see which proxy died and when.
    ~RecordingProxy() override { journal.push_back("proxy " + std::to_string(id_) + " gone"); }

    // The copy gets id + 100 and the same body position, so a copy of proxy 1 logs proxy 101 when
    // it dies and can be told apart from the original.
    EntityProxy* copy() const override
    {
        auto* made = new RecordingProxy(id_ + 100);
        made->body = body;
        return made;
    }
    void setEntity(Entity* entity) override { owner = entity; }
    // Records the shape count of each call, one entry per call.
    void addGeom(const Array<SharedPtr<Shape>>& shapes) override { geomCalls.push_back(shapes.count()); }
    Vector3 getBodyPosition() const override { return body; }
    Vector3 getPositionOffset() const override { return offset; }
    Quaternion getWorldRotation() const override { return rotation; }
    Vector3 getLinVel() const override { return linVel; }
    void setLinVel(const Vector3& v) override { linVel = v; }
    Vector3 getAngVel() const override { return Vector3(); }
    void setAngVel(const Vector3&) override {}
    void enable() override {}

    Entity* owner = nullptr;
    Vector3 body;
    Vector3 offset;
    Quaternion rotation;
    Vector3 linVel;
    std::vector<uint32_t> geomCalls;

private:
    int id_;
};

class RecordingAnimator : public ObjectAnimator
{
public:
    explicit RecordingAnimator(std::string name) : name_(std::move(name)) {}
    void setOwner(Object* object) override { owner = object; }
    // std::to_string prints six decimals, so a 0.032 s step is logged as 0.032000.
    void update(float dt) override { journal.push_back(name_ + " update " + std::to_string(dt)); }
    void interpolate(float alpha) override { journal.push_back(name_ + " interpolate " + std::to_string(alpha)); }

    Object* owner = nullptr;

private:
    std::string name_;
};

class RecordingRagdoll : public ObjectRagdoll
{
public:
    void setOwner(Object* object) override { owner = object; }
    // Keeps every partition passed, in order, so a test can check the latest one.
    void setPartition(Partition* partition) override { partitions.push_back(partition); }
    void update(float) override {}
    void updateController(float) override {}
    void updateOwnerPosition() override {}
    void getBones(Array<Entity*>&) const override {}

    Object* owner = nullptr;
    std::vector<Partition*> partitions;
};

class RecordingSkeleton : public ObjectSkeleton
{
public:
    RecordingSkeleton(Object* skeletonOwner, uint32_t bones) : owner(skeletonOwner), matrices(bones) {}
    // Builds a fresh skeleton for the new owner with as many matrices as this one, which lets a
    // test see that a copied object gets a skeleton of its own.
    ObjectSkeleton* copyFor(Object* newOwner) const override
    {
        return new RecordingSkeleton(newOwner, uint32_t(matrices.size()));
    }
    const Matrix4x4* getSkinMatrices() const override { return matrices.data(); }
    uint32_t getSkinMatrixCount() const override { return uint32_t(matrices.size()); }

    Object* owner;
    std::vector<Matrix4x4> matrices;
};

// Matches the maker an object calls to build a skeleton: one matrix per bind pose, with the object
// as owner.
ObjectSkeleton* makeRecordingSkeleton(const Array<qBindPose>& poses, Object* owner)
{
    return new RecordingSkeleton(owner, poses.count());
}

struct AttachmentTest : ::testing::Test
{
    void SetUp() override { journal.clear(); }
    // setSkeletonMaker has no receiving object, so without this the maker installed by one test
    // would still be in place for later ones.
    void TearDown() override { setSkeletonMaker(nullptr); }
};

} // namespace

TEST_F(AttachmentTest, EntityHoldsItsProxyAndCopiesItOnRequest)
{
    SharedPtr<Entity> entity(new Entity());
    auto* proxy = new RecordingProxy(1);
    proxy->body = Vector3(1.0f, 2.0f, 3.0f);
    // Setting the proxy also tells it its entity through setEntity.
    entity->set_proxy(proxy);
    EXPECT_EQ(entity->get_proxy(), proxy);
    EXPECT_EQ(proxy->owner, entity.get());

    // Copying with false leaves the copy without a proxy. With true, the proxy is copied through
    // copy() and bound to the new entity.
    Entity plain(*entity, false);
    EXPECT_EQ(plain.get_proxy(), nullptr);
    {
        Entity copied(*entity, true);
        auto* copiedProxy = static_cast<RecordingProxy*>(copied.get_proxy());
        ASSERT_NE(copiedProxy, nullptr);
        EXPECT_NE(copiedProxy, proxy);
        EXPECT_EQ(copiedProxy->owner, &copied);
        expectNear(copiedProxy->body, proxy->body);
    }
    // Leaving the block destroys only the copy's proxy, id 1 + 100; the original stays with its
    // entity.
    EXPECT_EQ(journal, std::vector<std::string>{"proxy 101 gone"});

    // Replacing with null releases the only holder; a proxy held elsewhere outlives its entity.
    entity->set_proxy(nullptr);
    EXPECT_EQ(journal.back(), "proxy 1 gone");
    SharedPtr<EntityProxy> kept(new RecordingProxy(2));
    entity->set_proxy(kept.get());
    entity.reset();
    // The last entry is still proxy 1: proxy 2 outlived the entity because kept holds it too.
    EXPECT_EQ(journal.back(), "proxy 1 gone");
}

TEST_F(AttachmentTest, RelativeChildStartsFromItsBodyPose)
{
    SharedPtr<Entity> owner(new Entity());
    SharedPtr<Entity> child(new Entity());
    child->setPosition(5.0f, 5.0f, 5.0f);
    auto* proxy = new RecordingProxy(1);
    proxy->body = Vector3(10.0f, 0.0f, 0.0f);
    proxy->offset = Vector3(1.0f, 0.0f, 0.0f);
    child->set_proxy(proxy);
    // A relative translation link makes the child follow the owner's moves.
    owner->get_link()->add(child.get(), LM_RELATIVE, LT_TRANSLATION);

    owner->translate(0.0f, 2.0f, 0.0f);
    // From the body (10 - 1, 0, 0), not the entity's own (5, 5, 5), moved by the owner's step.
    expectNear(child->get_position(), Vector3(9.0f, 2.0f, 0.0f));
}

TEST_F(AttachmentTest, ModelShapesReachTheProxy)
{
    SharedPtr<Object> object(new Object());
    auto* proxy = new RecordingProxy(1);
    object->set_proxy(proxy);
    SharedPtr<Model> model(new Model(String("test")));
    model->shapes.add(makeAdopted<Sphere>(Vector3(), 1.0f));
    model->shapes.add(makeAdopted<Sphere>(Vector3(), 2.0f));
    // Setting the model hands its two shapes to the proxy in one addGeom call. Clearing the model
    // adds no call, so the log holds a single count of 2.
    object->set_model(model.get());
    object->set_model(nullptr);
    EXPECT_EQ(proxy->geomCalls, std::vector<uint32_t>{2u});
}

TEST_F(AttachmentTest, SecondOrNullAnimatorOrRagdollIsFatal)
{
    SharedPtr<Object> object(new Object());
    // Null is refused for both slots before anything is attached.
    EXPECT_THROW(object->set_animator(nullptr), QalderException);
    EXPECT_THROW(object->set_ragdoll(nullptr), QalderException);

    auto* animator = new RecordingAnimator("a");
    object->set_animator(animator);
    EXPECT_EQ(animator->owner, object.get());
    // The rejected animator is held by a SharedPtr, so it is freed with the test whichever way
    // set_animator goes. The first animator stays in place.
    SharedPtr<ObjectAnimator> second(new RecordingAnimator("b"));
    EXPECT_THROW(object->set_animator(second.get()), QalderException);
    EXPECT_EQ(object->get_animator(), animator);

    auto* ragdoll = new RecordingRagdoll();
    object->set_ragdoll(ragdoll);
    EXPECT_EQ(ragdoll->owner, object.get());
    SharedPtr<ObjectRagdoll> other(new RecordingRagdoll());
    EXPECT_THROW(object->set_ragdoll(other.get()), QalderException);
    EXPECT_EQ(object->get_ragdoll(), ragdoll);

    // The ragdoll hears of every partition change.
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Scene> scene(new Scene(partition.get()));
    // Adding the object to the scene puts it in the scene's partition, and the ragdoll is told of
    // that partition.
    scene->add(object.get());
    ASSERT_FALSE(ragdoll->partitions.empty());
    EXPECT_EQ(ragdoll->partitions.back(), partition.get());
}

TEST_F(AttachmentTest, SkeletonIsBuiltFromBindPosesAndCopiedWithTheObject)
{
    SharedPtr<Model> model(new Model(String("test")));
    model->bindPoses.add(qBindPose{String("root"), Transform(), -1});
    model->bindPoses.add(qBindPose{String("arm"), Transform(), 0});
    SharedPtr<Object> object(new Object());
    object->set_model(model.get());
    EXPECT_EQ(object->get_skeleton(), nullptr) << "no animation system installed";

    // Once a maker is installed, get_skeleton builds the skeleton on its first call from the
    // model's two bind poses and returns that same one afterwards.
    setSkeletonMaker(&makeRecordingSkeleton);
    auto* skeleton = static_cast<RecordingSkeleton*>(object->get_skeleton());
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->owner, object.get());
    EXPECT_EQ(skeleton->getSkinMatrixCount(), 2u);
    EXPECT_EQ(object->get_skeleton(), skeleton) << "built once";

    // The copy ends up with its own skeleton, owned by the copy rather than shared with the
    // source.
    SharedPtr<Object> copy(new Object(*object, true));
    auto* copied = static_cast<RecordingSkeleton*>(copy->get_skeleton());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, skeleton);
    EXPECT_EQ(copied->owner, copy.get());

    SharedPtr<Object> bare(new Object());
    EXPECT_EQ(bare->get_skeleton(), nullptr) << "no model, no bind poses";
}

TEST_F(AttachmentTest, SceneWithoutWorldAdvancesItsAnimators)
{
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Scene> scene(new Scene(partition.get()));
    SharedPtr<Object> first(new Object());
    SharedPtr<Object> second(new Object());
    first->set_animator(new RecordingAnimator("first"));
    second->set_animator(new RecordingAnimator("second"));
    scene->add(first.get());
    scene->add(second.get());
    // Speed 2 doubles each step: 16 ms becomes 16 × 2 / 1000 = 0.032 s of animator time.
    scene->set_simulationSpeed(2.0f);

    // Last to first: every update, then every interpolation at 1.
    scene->step(16.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"second update 0.032000", "first update 0.032000",
                                                 "second interpolate 1.000000", "first interpolate 1.000000"}));

    // A removed object's animator leaves the list; clearing keeps the list, and an animator
    // whose object died since is dropped at the next walk.
    journal.clear();
    // Removing first takes its animator off the list. clear then leaves second's animator in
    // place, so only second runs in the next step.
    scene->remove(first.get());
    scene->clear();
    scene->step(16.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"second update 0.032000", "second interpolate 1.000000"}));
    journal.clear();
    // With second gone, the next step logs nothing, because the walk drops its animator.
    second.reset();
    scene->step(16.0f);
    EXPECT_TRUE(journal.empty());
}

TEST_F(AttachmentTest, ObjectAddedTwiceHasItsAnimatorAdvancedTwice)
{
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Scene> scene(new Scene(partition.get()));
    SharedPtr<Object> object(new Object());
    object->set_animator(new RecordingAnimator("a"));
    scene->add(object.get());
    // Adding twice puts the animator on the list twice. A 10 ms step at the default speed gives
    // 0.010 s, logged once per entry in the update pass and again in the interpolate pass.
    scene->add(object.get());
    scene->step(10.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"a update 0.010000", "a update 0.010000", "a interpolate 1.000000",
                                                 "a interpolate 1.000000"}));
}
