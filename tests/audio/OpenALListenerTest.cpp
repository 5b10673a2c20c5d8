/*
 * Checks that the listener's velocity, rotation and position all reach OpenAL. The values are set,
 * then read back with alGetListenerfv from the context just created, which is the current one.
 */
#include "audio/openal/OpenALListener.h"
#include "audio/openal/OpenALContext.h"
#include "audio/openal/OpenALDevice.h"
#include "scene/OctreePartition.h"
#include "scene/Scene.h"
#include "tests/audio/OpenALTestUtil.h"

#include <AL/al.h>
#include <gtest/gtest.h>

using namespace qalder;
using qalder::test::useWaveOutput;

namespace {

TEST(OpenALListener, PushesPositionFacingAndVelocityOnEveryChange)
{
    useWaveOutput();
    SharedPtr<Scene> scene(new Scene(new OctreePartition()));
    SharedPtr<OpenALDevice> device(new OpenALDevice());
    OpenALListener& listener = *device->createContext(*scene)->getListener();

    listener.set_linVel(Vector3(0, 0, -2));
    listener.setRotation(Vector3(0, 0, 1), 1.5707964f);
    listener.setPosition(3, -4, 5);
    float position[3] = {};
    float orientation[6] = {};
    float velocity[3] = {};
    alGetListenerfv(AL_POSITION, position);
    // AL_ORIENTATION holds six floats, the forward vector followed by the up vector.
    alGetListenerfv(AL_ORIENTATION, orientation);
    alGetListenerfv(AL_VELOCITY, velocity);
    EXPECT_EQ(position[0], 3);
    EXPECT_EQ(position[1], -4);
    EXPECT_EQ(position[2], 5);
    // Turned a quarter about +Z: +Y forward becomes -X, +Z stays up.
    const float expected[6] = {-1, 0, 0, 0, 0, 1};
    // A float quarter turn leaves residues near zero, hence the tolerance.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(orientation[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(velocity[2], -2);
}

} // namespace
