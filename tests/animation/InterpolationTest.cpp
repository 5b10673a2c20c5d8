#include "animation/Interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qalder::test {

// The keyframe sampling skips the slerp's arc cosine for close pairs: its result must still be
// the slerp's, to the bit, on both sides of the 0.999 cut and at its edges.
TEST(Interpolation, LinearQuaternionBlendIsTheSlerpToTheBit)
{
    const Quaternion turn(Vector3(0.0f, 0.0f, 1.0f), 0.05f);
    const Quaternion wide(Vector3(1.0f, 2.0f, 0.5f), 1.2f);
    const Quaternion nearCut(Vector3(0.0f, 1.0f, 0.0f), 2.0f * std::acos(0.999f));
    struct Case
    {
        const char* name;
        Quaternion a;
        Quaternion b;
    };
    const Case cases[] = {
        {"close pair", Quaternion(), turn},
        {"close pair the other way round", turn, Quaternion(-0.0f, -0.0f, -0.0f, -1.0f)},
        {"wide pair", Quaternion(), wide},
        {"wide pair on the far side", turn, Quaternion(-wide.x, -wide.y, -wide.z, -wide.w)},
        {"at the cut", Quaternion(), nearCut},
        {"the same rotation", wide, wide},
        {"not unit length", Quaternion(0.0f, 0.0f, 0.1f, 2.0f), Quaternion(0.0f, 0.0f, 0.0f, 2.0f)},
        {"a zero quaternion", Quaternion(0.0f, 0.0f, 0.0f, 0.0f), turn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (float t : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f}) {
            SCOPED_TRACE(t);
            const Quaternion got = interpolateQuaternionLinear(c.a, c.b, t);
            const Quaternion want = Quaternion::slerp(c.a, c.b, t);
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                << got.x << " " << got.y << " " << got.z << " " << got.w << " against " << want.x << " " << want.y
                << " " << want.z << " " << want.w;
        }
    }
}

} // namespace qalder::test
