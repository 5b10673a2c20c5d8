#include "animation/Ragdoll.h"

#include "animation/Animator.h"

#include "math/Sphere.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "scene/BoundingVolume.h"
#include "scene/Partition.h"
#include "scene/PrimitiveModels.h"
#include "scene/Scene.h"
#include "tests/animation/ArmFixture.h"
#include "tests/support/PhysicsWorlds.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qalder;
using qalder::test::expectVectorNear;

namespace {

/// The arm with a bounding sphere, a ragdoll of an upper and a lower rag bone (each one unit
/// along its skeleton bone), in a scene whose world pulls down the Z axis onto a floor at 0.
class RagdollTest : public test::ArmFixture
{
protected:
    void SetUp() override
    {
        ArmFixture::SetUp();
        model->surfaces.add(createCubeSurface());
        makeArm();
        world().set_gravity(Vector3(0.0f, 0.0f, -9.81f));
        floor = SharedPtr<Object>(new Object());
        floor->setPosition(0.0f, 0.0f, -0.5f);
        Proxy* ground = world().createProxy(PT_STATIC);
        floor->set_proxy(ground);
        ground->addBox(100.0f, 100.0f, 1.0f);
        world().addProxy(ground);
    }

    /// A new arm object at (0, 0, 5) with a new ragdoll.
    void makeArm()
    {
        object = SharedPtr<Object>(new Object());
        object->set_model(model.get());
        object->setPosition(0.0f, 0.0f, 5.0f);
        ragdoll = SharedPtr<Ragdoll>(new Ragdoll());
        object->set_ragdoll(ragdoll.get());
    }

    World& world() { return *static_cast<World*>(scene->get_world()); }

    /// Both rag bones, each with a dynamic unit box body of mass 1.
    void addBodies()
    {
        for (const char* name : {"shoulder", "elbow"}) {
            RagBone* bone = ragdoll->addBone(String(name, "-rag"), name, test::jointPose(Vector3(0.0f, 0.0f, 1.0f)));
            ASSERT_NE(bone, nullptr);
            Proxy* proxy = world().createProxy(PT_DYNAMIC);
            bone->set_proxy(proxy);
            proxy->addBox(1.0f, 1.0f, 1.0f);
        }
    }

    /// The arm held out along -Y, a quarter turn about X (the elbow at (0, -2) from the
    /// shoulder), as an animation of two frames; an animator on the object, the bodies added,
    /// the object in the scene and the ragdoll following the animation. Nothing plays yet.
    void holdArmOut()
    {
        const Quaternion quarterAboutX(Vector3(1.0f, 0.0f, 0.0f), static_cast<float>(M_PI / 2.0));
        const Transform shoulderPose = test::jointPose(Vector3(), quarterAboutX);
        const Transform elbowPose = test::jointPose(Vector3(0.0f, -2.0f, 0.0f), quarterAboutX);
        held = test::armAnimation("held", {{shoulderPose, elbowPose}, {shoulderPose, elbowPose}});
        animator = SharedPtr<Animator>(new Animator());
        object->set_animator(animator.get());
        addBodies();
        scene->add(object.get());
        ragdoll->controller.set_mode(CM_ANIMATIONDRIVEN);
    }

    Sphere& sphere() { return *static_cast<Sphere*>(object->getVolume()->getShape()); }
    Proxy& proxyOf(Entity& entity) { return *static_cast<Proxy*>(entity.get_proxy()); }

    /// Steps the scene a frame at a time until the ragdoll disables itself or frames run out.
    int runUntilDisabled(int frames)
    {
        int frame = 0;
        for (; frame < frames && ragdoll->enabled(); ++frame)
            scene->step(1000.0f / 60.0f);
        return frame;
    }

    test::PhysicsWorlds worlds;
    SharedPtr<Partition> partition{new Partition()};
    SharedPtr<Scene> scene{new Scene(partition.get())};
    SharedPtr<Ragdoll> ragdoll;
    SharedPtr<Object> floor;
    SharedPtr<ModelAnimation> held;
    SharedPtr<Animator> animator;
};

} // namespace

TEST_F(RagdollTest, AddBoneFindsTheSkeletonBoneOrAddsNothing)
{
    const Transform offset = test::jointPose(Vector3(0.0f, 0.0f, 1.0f));
    RagBone* elbow = ragdoll->addBone("lower", "elbow", offset);
    ASSERT_NE(elbow, nullptr);
    // Named after its skeleton bone, placed by bone pose x offset, picked as the object.
    EXPECT_EQ(elbow->name, String("elbow"));
    expectVectorNear(elbow->get_xForm().get_position(), Vector3(0.0f, 0.0f, 8.0f), 1e-5f);
    EXPECT_EQ(elbow->getPhysicsEntity(), object.get());

    EXPECT_EQ(ragdoll->addBone("lower", "shoulder"), elbow);
    EXPECT_EQ(ragdoll->addBone("wrist", "wrist"), nullptr);
    EXPECT_EQ(ragdoll->getBoneCount(), 1u);
    EXPECT_EQ(ragdoll->getBone("lower"), elbow);

    ragdoll->removeBone("lower");
    EXPECT_EQ(ragdoll->getBoneCount(), 0u);
    Ragdoll ownerless;
    EXPECT_EQ(ownerless.addBone("lower", "elbow"), nullptr);
}

TEST_F(RagdollTest, FallsOntoTheFloorComesToRestAndCarriesTheSkeleton)
{
    // The arm lies level, so its boxes land side by side.
    object->setRotation(Vector3(1.0f, 0.0f, 0.0f), static_cast<float>(M_PI / 2.0));
    addBodies();
    scene->add(object.get());
    const int frames = runUntilDisabled(3000);
    ASSERT_FALSE(ragdoll->enabled()) << "still awake after " << frames << " frames";
    for (uint32_t i = 0; i < ragdoll->getBoneCount(); ++i) {
        RagBone& bone = *ragdoll->getBone(i);
        EXPECT_NEAR(bone.get_xForm().get_position().z, 0.5f, 0.05f) << bone.name.c_str();
        EXPECT_FALSE(proxyOf(bone).enabled());
        // The skeleton bone sits where the body implies.
        SkelBone& skelBone = *skeleton().getBone(bone.name);
        expectVectorNear(skelBone.get_xForm().get_position(), (bone.get_xForm() * bone.offset.inverse()).get_position(),
                         1e-4f);
    }
    // Only the bounding sphere follows the bodies: the object itself stays put.
    expectVectorNear(object->get_position(), Vector3(0.0f, 0.0f, 5.0f), 1e-6f);
    const Vector3 centre = (ragdoll->getBone(0u)->get_position() + ragdoll->getBone(1u)->get_position()) * 0.5f;
    expectVectorNear(ragdoll->getCentre(), centre, 1e-5f);
    expectVectorNear(sphere().centre, centre, 1e-5f);
    expectVectorNear(sphere().localCentre, centre, 1e-5f);
    EXPECT_FLOAT_EQ(ragdoll->getTotalMass(), 2.0f);
}

TEST_F(RagdollTest, SwitchesToAnimationAndBack)
{
    addBodies();
    Proxy* own = world().createProxy(PT_DYNAMIC);
    object->set_proxy(own);
    own->addBox(1.0f, 1.0f, 1.0f);
    own->set_collidesWithBitmask(0x5u);
    scene->add(object.get());
    const Vector3 savedCentre = sphere().localCentre;
    runUntilDisabled(30);

    // Nothing was saved by a switch yet: the owner's body stays as it is.
    ragdoll->controller.set_mode(CM_ANIMATIONDRIVEN);
    EXPECT_EQ(own->get_type(), PT_DYNAMIC);
    EXPECT_TRUE(ragdoll->enabled());
    EXPECT_FALSE(ragdoll->isAutoDisabling());
    expectVectorNear(sphere().localCentre, savedCentre, 1e-6f);
    for (uint32_t i = 0; i < ragdoll->getBoneCount(); ++i)
        EXPECT_EQ(proxyOf(*ragdoll->getBone(i)).get_type(), PT_KINEMATIC);

    ragdoll->controller.set_mode(CM_PHYSICSDRIVEN);
    EXPECT_EQ(own->get_type(), PT_KINEMATIC);
    EXPECT_EQ(own->get_collidesWithBitmask(), 0u);
    EXPECT_TRUE(ragdoll->isAutoDisabling());
    for (uint32_t i = 0; i < ragdoll->getBoneCount(); ++i)
        EXPECT_EQ(proxyOf(*ragdoll->getBone(i)).get_type(), PT_DYNAMIC);

    ragdoll->controller.set_mode(CM_CHARACTERDRIVEN);
    EXPECT_EQ(own->get_type(), PT_DYNAMIC);
    EXPECT_EQ(own->get_collidesWithBitmask(), 0x5u);
    // Steered while still dynamic.
    for (uint32_t i = 0; i < ragdoll->getBoneCount(); ++i)
        EXPECT_EQ(proxyOf(*ragdoll->getBone(i)).get_type(), PT_DYNAMIC);
}

TEST_F(RagdollTest, TakesOverAnAnimatedSkeletonAndHandsItBack)
{
    holdArmOut();
    animator->play(held.get());
    // Frames of one and a half physics steps: a frame that ends on a step shows nothing new of
    // the blended poses.
    const float frame = 25.0f;
    auto expectAnimated = [&](const char* when) {
        SCOPED_TRACE(when);
        expectVectorNear(skeleton().getBone("elbow")->get_position(), Vector3(0.0f, -2.0f, 5.0f), 1e-4f);
        // The kinematic bodies are steered onto the animated pose: the elbow's one unit on.
        expectVectorNear(ragdoll->getBone("elbow-rag")->get_position(), Vector3(0.0f, -3.0f, 5.0f), 1e-3f);
    };
    for (int i = 0; i < 5; ++i)
        scene->step(frame);
    expectAnimated("animated");

    // Falling, the bodies own the bones: an animation played meanwhile (as an end handler
    // might) writes none of them.
    ragdoll->controller.set_mode(CM_PHYSICSDRIVEN);
    EXPECT_FALSE(animator->isPlaying(held.get()));
    animator->play(held.get());
    int frames = 0;
    for (; frames < 2000 && ragdoll->enabled(); ++frames)
        scene->step(frame);
    ASSERT_FALSE(ragdoll->enabled()) << "still awake after " << frames << " frames";
    scene->step(frame);
    EXPECT_TRUE(animator->isPlaying(held.get()));
    for (uint32_t i = 0; i < ragdoll->getBoneCount(); ++i) {
        RagBone& bone = *ragdoll->getBone(i);
        SCOPED_TRACE(bone.name.c_str());
        EXPECT_LT(bone.get_position().z, 1.0f);
        expectVectorNear(skeleton().getBone(bone.name)->get_position(),
                         (bone.get_xForm() * bone.offset.inverse()).get_position(), 1e-4f);
    }

    // Handed back, the animation poses the bones again and steers the bodies up to them.
    ragdoll->controller.set_mode(CM_ANIMATIONDRIVEN);
    animator->play(held.get());
    for (int i = 0; i < 5; ++i)
        scene->step(frame);
    expectAnimated("animated again");
}

TEST_F(RagdollTest, TheControllerSteersTheBonesItHoldsAndLetsRemovedOnesBe)
{
    holdArmOut();
    // Kept alive here: the ragdoll lets go of it.
    SharedPtr<RagBone> removed(ragdoll->getBone("elbow-rag"));
    const Vector3 removedAt = removed->get_position();
    ragdoll->removeBone("elbow-rag");
    animator->play(held.get());
    for (int i = 0; i < 5; ++i)
        scene->step(25.0f);
    // The shoulder's body is steered one unit along the held-out arm; the removed one stays.
    expectVectorNear(ragdoll->getBone("shoulder-rag")->get_position(), Vector3(0.0f, -1.0f, 5.0f), 1e-3f);
    expectVectorNear(removed->get_position(), removedAt, 1e-6f);
}

TEST_F(RagdollTest, SurvivesItsOwnerBeingDroppedMidFall)
{
    addBodies();
    scene->add(object.get());
    for (int frame = 0; frame < 10; ++frame)
        scene->step(1000.0f / 60.0f);
    RagBone* lower = ragdoll->getBone("elbow-rag");
    scene->remove(object.get());
    object.reset();

    EXPECT_EQ(ragdoll->getOwner(), nullptr);
    EXPECT_EQ(lower->getPhysicsEntity(), lower);
    ragdoll->update(1.0f / 60.0f);
    ragdoll->updateOwnerPosition();
    ragdoll->updateController(1.0f / 60.0f);
    ragdoll->controller.set_mode(CM_ANIMATIONDRIVEN);
    EXPECT_EQ(ragdoll->controller.get_mode(), CM_PHYSICSDRIVEN);
    EXPECT_EQ(ragdoll->addBone("wrist", "elbow"), nullptr);
    scene->step(1000.0f / 60.0f);
    ragdoll.reset();
}

TEST_F(RagdollTest, WithoutMassTheBoundingSphereStays)
{
    // Bones without bodies, and one whose body is kinematic: no mass to centre on.
    ASSERT_NE(ragdoll->addBone("upper", "shoulder"), nullptr);
    RagBone* lower = ragdoll->addBone("lower", "elbow");
    Proxy* proxy = world().createProxy(PT_KINEMATIC);
    lower->set_proxy(proxy);
    proxy->addSphere(0.5f);
    const Vector3 centre = sphere().centre;
    const Vector3 localCentre = sphere().localCentre;
    ragdoll->updateOwnerPosition();
    EXPECT_EQ(ragdoll->getTotalMass(), 0.0f);
    EXPECT_TRUE(std::isfinite(sphere().centre.x) && std::isfinite(sphere().centre.z));
    expectVectorNear(sphere().centre, centre, 0.0f);
    expectVectorNear(sphere().localCentre, localCentre, 0.0f);
}

TEST_F(RagdollTest, MovingTheOwnerCarriesSkeletonAndRagBonesRigidly)
{
    struct Case
    {
        const char* what;
        Transform pose;
    };
    const Quaternion quarterTurn(Vector3(1.0f, 0.0f, 0.0f), static_cast<float>(M_PI / 2.0));
    const Case cases[] = {
        {"moved", Transform(Quaternion(), Vector3(1.0f, 2.0f, 8.0f), Vector3(1.0f, 1.0f, 1.0f))},
        // A turn alone moves the bones too.
        {"turned", Transform(quarterTurn, Vector3(0.0f, 0.0f, 5.0f), Vector3(1.0f, 1.0f, 1.0f))},
        {"scaled", Transform(Quaternion(), Vector3(0.0f, 0.0f, 5.0f), Vector3(2.0f, 2.0f, 2.0f))},
        {"all", Transform(quarterTurn, Vector3(1.0f, 2.0f, 8.0f), Vector3(2.0f, 2.0f, 2.0f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeArm();
        const Transform offset = test::jointPose(Vector3(0.0f, 0.0f, 1.0f));
        RagBone* lower = ragdoll->addBone("lower", "elbow", offset);
        ASSERT_NE(lower, nullptr);
        // Rag bone pose in the owner's frame before the move.
        const Transform local = object->get_xForm().inverse() * lower->get_xForm();
        object->set_xForm(c.pose);
        const Transform want = c.pose * local;
        expectVectorNear(lower->get_xForm().get_position(), want.get_position(), 1e-4f);
        expectVectorNear(skeleton().getBone("elbow")->get_xForm().get_position(),
                         (c.pose * test::jointPose(Vector3(0.0f, 0.0f, 2.0f))).get_position(), 1e-4f);
        EXPECT_TRUE(samePose(ragdoll->getReference(), object->get_xForm()));
    }
}

TEST_F(RagdollTest, RestCountNeedsEveryBoneStillAndRestartsOnMovement)
{
    addBodies();
    scene->add(object.get());
    world().set_gravity(Vector3());
    ragdoll->autoDisable.stepLimit = 10;
    const float dt = 1.0f / 60.0f;
    // Each resting bone adds a step: two bones rest for 5 calls.
    for (int i = 0; i < 4; ++i)
        ragdoll->update(dt);
    EXPECT_EQ(ragdoll->getRestSteps(), 8);
    EXPECT_EQ(ragdoll->getRestingBones(), 2);
    // The last bone in order moving clears the count.
    Proxy& last = proxyOf(*ragdoll->getBone(1u));
    last.setLinVel(Vector3(0.0f, 0.0f, 1.0f));
    ragdoll->update(dt);
    EXPECT_EQ(ragdoll->getRestSteps(), 0);
    EXPECT_EQ(ragdoll->getRestingBones(), 1);
    last.setLinVel(Vector3());
    for (int i = 0; i < 4 && ragdoll->enabled(); ++i)
        ragdoll->update(dt);
    EXPECT_TRUE(ragdoll->enabled());
    ragdoll->update(dt);
    EXPECT_FALSE(ragdoll->enabled());
    EXPECT_EQ(ragdoll->getRestSteps(), 0);
}

TEST_F(RagdollTest, RemovedRestingBoneLeavesTheRestCount)
{
    addBodies();
    scene->add(object.get());
    world().set_gravity(Vector3());
    ragdoll->autoDisable.bonesNeeded = 2;
    ragdoll->autoDisable.stepLimit = 10;
    const float dt = 1.0f / 60.0f;
    ragdoll->update(dt);
    EXPECT_EQ(ragdoll->getRestingBones(), 2);
    ragdoll->removeBone("elbow-rag");
    EXPECT_EQ(ragdoll->getRestingBones(), 1);
    // The bone left cannot make the two needed alone.
    for (int i = 0; i < 20; ++i)
        ragdoll->update(dt);
    EXPECT_TRUE(ragdoll->enabled());
}
