#pragma once

#include "animation/ModelAnimation.h"
#include "animation/Skeleton.h"
#include "core/SharedPtr.h"
#include "math/Matrix4x4.h"
#include "math/Transform.h"
#include "resources/Model.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace qalder::test {

/// A two-bone arm: the shoulder at the model's origin, the elbow 2 up the Z axis below it.
inline Array<qBindPose> armBindPoses()
{
    Array<qBindPose> poses;
    qBindPose shoulder;
    shoulder.name = "shoulder";
    poses.add(shoulder);
    qBindPose elbow;
    elbow.name = "elbow";
    elbow.pose.setPosition(0.0f, 0.0f, 2.0f);
    elbow.parent = 0;
    poses.add(elbow);
    return poses;
}

inline Transform jointPose(const Vector3& position, const Quaternion& rotation = Quaternion())
{
    return Transform(rotation, position, Vector3(1.0f, 1.0f, 1.0f));
}

/// A model animation of the arm: one pair of joint poses per frame, timestep 1 / frameRate,
/// totaltime frame count x timestep.
inline SharedPtr<ModelAnimation>
armAnimation(const char* name, std::initializer_list<std::initializer_list<Transform>> frames, float frameRate = 10.0f)
{
    SharedPtr<ModelAnimation> animation(
        new ModelAnimation(name, String("arm/", name), static_cast<uint32_t>(frames.size())));
    uint32_t i = 0;
    for (const auto& joints : frames) {
        ModelKeyFrame& frame = animation->keyFrame(i++);
        frame.joints.setCapacity(static_cast<uint32_t>(joints.size()));
        for (const Transform& joint : joints)
            frame.joints.add(joint);
    }
    animation->timestep = 1.0f / frameRate;
    animation->totaltime = static_cast<float>(animation->get_totalframes()) * animation->timestep;
    return animation;
}

/// An object whose model carries the arm's bind poses, with the skeleton maker installed.
class ArmFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        previousMaker_ = getSkeletonMaker();
        setSkeletonMaker(&makeSkeleton);
        model = SharedPtr<Model>(new Model("arm"));
        model->bindPoses = armBindPoses();
        object = SharedPtr<Object>(new Object());
        object->set_model(model.get());
    }
    void TearDown() override { setSkeletonMaker(previousMaker_); }

    Skeleton& skeleton() { return *static_cast<Skeleton*>(object->get_skeleton()); }

    SharedPtr<Model> model;
    SharedPtr<Object> object;

private:
    SkeletonMaker previousMaker_ = nullptr;
};

inline void expectMatrixNear(const Matrix4x4& got, const Matrix4x4& want, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

} // namespace qalder::test
