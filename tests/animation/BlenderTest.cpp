#include "animation/Blender.h"

#include "math/MathDefs.h"
#include "scene/Entity.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qalder::test {

namespace {

Transform moved(const Vector3& position)
{
    Transform t;
    t.setPosition(position);
    return t;
}

Transform scaled(float s)
{
    Transform t;
    t.setScale(s);
    return t;
}

} // namespace

// A frame with nothing animated writes only the parts a script offset changes, so a moved bone
// keeps its move; an offset set back to the identity writes nothing again.
TEST(BlenderTest, FrameWithoutAnimationWritesThePartsTheOffsetChanges)
{
    struct Case
    {
        const char* name;
        Transform earlierOffset;
        Transform offset;
        uint8_t written;
    };
    const Case cases[] = {
        {"identity", Transform(), Transform(), 0},
        {"moved", Transform(), moved(Vector3(1.0f, 2.0f, 3.0f)), LT_TRANSLATION},
        {"scaled", Transform(), scaled(2.0f), LT_SCALE},
        {"moved, then back", moved(Vector3(1.0f, 0.0f, 0.0f)), Transform(), 0},
        {"scaled, then moved", scaled(2.0f), moved(Vector3(0.0f, 4.0f, 0.0f)), LT_TRANSLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity entity;
        const Transform pose = moved(Vector3(0.0f, 0.0f, 5.0f));
        entity.set_xForm(pose);
        Blender blender(&entity, pose);
        blender.finish();
        blender.setOffset(c.earlierOffset);
        blender.setOffset(c.offset);

        EXPECT_EQ(blender.blendTo(1.0f, Transform()), c.written);
        // The parts not written stay as they were.
        const Transform offsetPose = c.offset * pose;
        const Transform& position = (c.written & LT_TRANSLATION) ? offsetPose : pose;
        const Transform& rotation = (c.written & LT_ROTATION) ? offsetPose : pose;
        const Transform& scale = (c.written & LT_SCALE) ? offsetPose : pose;
        expectVectorNear(entity.get_xForm().get_position(), position.get_position(), 1e-6f);
        EXPECT_NEAR(entity.get_xForm().get_quaternion().dot(rotation.get_quaternion()), 1.0f, 1e-6f);
        expectVectorNear(entity.get_xForm().get_scale(), scale.get_scale(), 1e-6f);
    }
}

} // namespace qalder::test
