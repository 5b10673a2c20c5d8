/*
 * Tests how the OpenAL audio objects are owned and routed. A scene holds the context its device
 * creates, and a context holds its device. Sources and listeners stay usable after their context
 * is gone, and each source changes only its own context's OpenAL source even while another context
 * is current. A last test checks that a device which cannot open raises a QalderException and logs
 * its reason. Each test calls useWaveOutput before opening a device, so OpenAL-soft mixes into a
 * wave file.
 */
#include "audio/openal/OpenALContext.h"
#include "audio/openal/OpenALDevice.h"
#include "audio/openal/OpenALListener.h"
#include "audio/openal/OpenALSource.h"
#include "core/Error.h"
#include "resources/Sound.h"
#include "scene/OctreePartition.h"
#include "scene/Scene.h"
#include "tests/audio/OpenALTestUtil.h"
#include "tests/support/LogCapture.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::toneSound;
using qalder::test::useWaveOutput;

namespace {

// Every test builds its scene on an octree partition and holds it in a SharedPtr, so resetting
// that pointer ends the scene's hold on its sound context.
SharedPtr<Scene> makeScene()
{
    return SharedPtr<Scene>(new Scene(new OctreePartition()));
}

TEST(OpenALContext, TheSceneHoldsItsContextAndTheContextItsDevice)
{
    useWaveOutput();
    SharedPtr<Scene> scene = makeScene();
    SharedPtr<OpenALDevice> device(new OpenALDevice());
    // createContext hands back a plain pointer: the scene, not the test, keeps the context alive,
    // as the expiry checks below show.
    OpenALContext* context = device->createContext(*scene);
    EXPECT_EQ(scene->getSoundContext(), context);
    WeakPtr<OpenALContext> weakContext(context);
    WeakPtr<OpenALDevice> weakDevice(device);
    ASSERT_NE(context->getListener(), nullptr);
    EXPECT_EQ(context->getListener(), context->getListener());
    EXPECT_EQ(context->getListener()->get_entityType(), ET_UNKNOWN);

    // A second context replaces the first in the scene.
    OpenALContext* second = device->createContext(*scene);
    EXPECT_EQ(scene->getSoundContext(), second);
    // The replaced context had no other owner, so it is gone as soon as the scene drops it.
    EXPECT_TRUE(weakContext.expired());

    device.reset();
    // The second context still holds the device, so dropping the test's own pointer leaves it
    // alive; only releasing the scene, and with it that context, frees the device.
    EXPECT_FALSE(weakDevice.expired());
    scene.reset();
    EXPECT_TRUE(weakDevice.expired());
}

TEST(OpenALContext, SourcesAndListenersOutliveTheirContextSafely)
{
    useWaveOutput();
    SharedPtr<Scene> scene = makeScene();
    SharedPtr<OpenALDevice> device(new OpenALDevice());
    OpenALContext* context = device->createContext(*scene);
    SharedPtr<OpenALSource> source(context->createSource());
    SharedPtr<OpenALListener> listener(context->getListener());
    SharedPtr<Sound> sound = toneSound();
    // The first play gives the sound its buffer, so a buffer exists when the context goes away.
    ASSERT_TRUE(source->play(sound.get()));
    ASSERT_TRUE(sound->buffer);

    // Dropping the scene destroys the context while the source and listener are still held here.
    scene.reset();
    // The capture starts after the reset, so it sees only what the later calls log: play must
    // return false and every other call must pass without a message.
    LogCapture log;
    EXPECT_FALSE(source->play(sound.get()));
    source->stop();
    source->set_volume(0.5f);
    source->setPosition(1, 2, 3);
    listener->setPosition(1, 2, 3);
    source.reset();
    listener.reset();
    EXPECT_EQ(log.text(), "");
}

TEST(OpenALContext, EachSourceActsOnItsOwnContext)
{
    useWaveOutput();
    SharedPtr<OpenALDevice> device(new OpenALDevice());
    SharedPtr<Scene> first = makeScene();
    SharedPtr<Scene> second = makeScene();
    OpenALContext* a = device->createContext(*first);
    SharedPtr<OpenALSource> sourceA(a->createSource());
    OpenALContext* b = device->createContext(*second);
    SharedPtr<OpenALSource> sourceB(b->createSource());

    // b is current now; a's source must still change a's OpenAL source only.
    sourceA->set_volume(0.25f);
    sourceA->set_loop(true);
    sourceA->setPosition(4, 5, 6);
    struct Case
    {
        const char* name;
        OpenALContext* context;
        OpenALSource* source;
        float gain;
        int looping;
        float x;
    };
    const Case cases[] = {{"a", a, sourceA.get(), 0.25f, 1, 4}, {"b", b, sourceB.get(), 1.0f, 0, 0}};
    // b keeps OpenAL's defaults (gain 1, no looping, origin), while a shows the values set after b
    // had become current.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // OpenAL queries read the current context, so each case first makes its own context
        // current.
        ASSERT_TRUE(c.context->makeCurrent());
        float gain = -1;
        ALint looping = -1;
        float position[3] = {-1, -1, -1};
        alGetSourcef(c.source->getName(), AL_GAIN, &gain);
        alGetSourcei(c.source->getName(), AL_LOOPING, &looping);
        alGetSourcefv(c.source->getName(), AL_POSITION, position);
        EXPECT_EQ(gain, c.gain);
        EXPECT_EQ(looping, c.looping);
        EXPECT_EQ(position[0], c.x);
    }
}

TEST(OpenALDevice, ADeviceThatCannotOpenIsAFatalErrorWithItsReason)
{
    // The wave backend cannot write its file where a folder stands.
    const std::filesystem::path& output = useWaveOutput();
    std::filesystem::remove(output);
    std::filesystem::create_directory(output);
    LogCapture log;
    std::string text;
    try {
        // Constructing the device opens it, and the failure is expected as a QalderException; if
        // none is thrown, text stays empty and the prefix check fails.
        OpenALDevice device;
    } catch (const QalderException& exception) {
        text = exception.what();
    }
    // The folder is removed so that later devices of the process can write the wave file again.
    std::filesystem::remove(output);
    // rfind from position 0 is a prefix test; the next check requires a reason beyond a bare zero
    // code.
    EXPECT_EQ(text.rfind("Could not create OpenAL device! Error: ", 0), 0u) << text;
    EXPECT_NE(text, "Could not create OpenAL device! Error: 0");
    // The same message must reach the log exactly once, as a single ERROR line.
    EXPECT_EQ(log.text(), "ERROR - " + text + "\n");
}

} // namespace
