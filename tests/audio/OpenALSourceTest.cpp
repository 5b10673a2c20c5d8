/*
 * Tests OpenALSource through a fixture that opens a wave-output device with a context for the
 * fixture's own scene. The tests cover which sample layouts a source accepts, how plays share a
 * sound's buffer, and how pause, stop and resume map onto OpenAL source states. They also cover
 * how position, direction and velocity reach OpenAL, and what the mix written to the wave file
 * holds. The scene member is initialized before the constructor body runs, so createContext gets a
 * live scene. Tests that inspect the mix drop their sources, then call finish().
 */
#include "audio/openal/OpenALSource.h"
#include "audio/openal/OpenALBuffer.h"
#include "audio/openal/OpenALContext.h"
#include "audio/openal/OpenALDevice.h"
#include "audio/openal/OpenALListener.h"
#include "loaders/sound/WAVLoader.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "resources/Sound.h"
#include "scene/OctreePartition.h"
#include "scene/Scene.h"
#include "tests/audio/OpenALTestUtil.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoundFiles.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace qalder;
using qalder::test::energy;
using qalder::test::LogCapture;
using qalder::test::readWaveOutput;
using qalder::test::StereoFrame;
using qalder::test::toneSound;
using qalder::test::useWaveOutput;
using qalder::test::warningLine;
using qalder::test::wavFile;

namespace {

/// A device with one scene's context; closing it finishes the wave file.
class OpenALSourceTest : public testing::Test
{
protected:
    OpenALSourceTest()
    {
        useWaveOutput();
        device = SharedPtr<OpenALDevice>(new OpenALDevice());
        context = device->createContext(*scene);
    }

    SharedPtr<OpenALSource> source() { return SharedPtr<OpenALSource>(context->createSource()); }

    ALint state(const OpenALSource& s)
    {
        // value starts at 0, which is none of the AL state constants, so a failed query cannot
        // pass for a real state.
        ALint value = 0;
        alGetSourcei(s.getName(), AL_SOURCE_STATE, &value);
        return value;
    }

    /// Ends the output and returns what it holds.
    std::vector<StereoFrame> finish()
    {
        // The scene goes first because its context holds the device; releasing both closes the
        // device, and only a closed device leaves a complete wave file to read.
        scene.reset();
        device.reset();
        return readWaveOutput();
    }

    SharedPtr<Scene> scene{new Scene(new OctreePartition())};
    SharedPtr<OpenALDevice> device;
    OpenALContext* context = nullptr;
};

TEST_F(OpenALSourceTest, PlaysOnlyEightOrSixteenBitMonoOrStereo)
{
    struct Case
    {
        const char* name;
        int channels;
        int bits;
        bool plays;
    };
    const Case cases[] = {
        {"8-bit mono", 1, 8, true},     {"16-bit mono", 1, 16, true}, {"8-bit stereo", 2, 8, true},
        {"16-bit stereo", 2, 16, true}, {"24-bit", 2, 24, false},     {"6 channels", 6, 16, false},
    };
    // One source plays every case in turn, so each play replaces the previous sound rather than
    // starting on a fresh source.
    SharedPtr<OpenALSource> s = source();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4410 frames at 44100 Hz is a tenth of a second; only the 16-bit cases carry the sine,
        // the rest are zero samples of the right size.
        SharedPtr<Sound> sound = toneSound(c.channels, 4410, c.bits);
        LogCapture log;
        EXPECT_EQ(s->play(sound.get()), c.plays);
        EXPECT_EQ(log.text(), c.plays ? "" : warningLine("Could not create buffer from sound!"));
        // A refused layout leaves the sound without a buffer.
        EXPECT_EQ(bool(sound->buffer), c.plays);
        if (c.plays) {
            EXPECT_EQ(state(*s), AL_PLAYING);
        }
    }
    LogCapture log;
    // A null sound is refused without the warning that a bad layout gives.
    EXPECT_FALSE(s->play(nullptr));
    EXPECT_EQ(log.text(), "");
}

// WAV files of a layout the device cannot play load as sounds; playing them is what fails.
TEST_F(OpenALSourceTest, WavFilesOfUnplayableLayoutsLoadAndAreRefusedAtPlay)
{
    const struct
    {
        const char* name;
        uint16_t channels, bits;
    } cases[] = {{"24-bit stereo", 2, 24}, {"16-bit 5.1", 6, 16}};
    SharedPtr<OpenALSource> s = source();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The data is channels times bits zero bytes, a whole number of frames for both layouts:
        // 48 bytes are eight 6-byte frames of 24-bit stereo, 96 bytes eight 12-byte frames of
        // 16-bit 5.1.
        std::istringstream file(wavFile(1, c.channels, 48000, c.bits, std::string(size_t(c.channels) * c.bits, '\0')));
        WAVLoader loader(nullptr);
        SharedPtr<Resource> sound;
        {
            LogCapture log;
            // Loading must log nothing: the loader accepts what the device cannot play.
            sound = loader.Load(file, "unplayable.wav");
            ASSERT_TRUE(sound);
            EXPECT_EQ(log.text(), "");
        }
        LogCapture log;
        EXPECT_FALSE(s->play(static_cast<Sound*>(sound.get())));
        EXPECT_EQ(log.text(), warningLine("Could not create buffer from sound!"));
    }
}

TEST_F(OpenALSourceTest, SourcesShareTheBufferOfASound)
{
    SharedPtr<Sound> sound = toneSound();
    SharedPtr<OpenALSource> first = source();
    SharedPtr<OpenALSource> second = source();
    // The first play creates the sound's buffer; the later plays, from either source, must reuse
    // it, which the pointer comparison below checks.
    ASSERT_TRUE(first->play(sound.get()));
    SoundBuffer* buffer = sound->buffer.get();
    ASSERT_TRUE(second->play(sound.get()));
    ASSERT_TRUE(first->play(sound.get()));
    EXPECT_EQ(sound->buffer.get(), buffer);
    ALint attached[2] = {};
    // Both sources report the same AL buffer name, and it is the one the sound's OpenALBuffer
    // wraps.
    alGetSourcei(first->getName(), AL_BUFFER, &attached[0]);
    alGetSourcei(second->getName(), AL_BUFFER, &attached[1]);
    EXPECT_EQ(attached[0], attached[1]);
    EXPECT_EQ(ALuint(attached[0]), static_cast<OpenALBuffer*>(buffer)->getName());
}

TEST_F(OpenALSourceTest, StopPauseAndResumeMapOntoTheSourceStates)
{
    SharedPtr<Sound> sound = toneSound();
    SharedPtr<OpenALSource> s = source();
    // A new source has never played, so OpenAL reports AL_INITIAL.
    EXPECT_EQ(state(*s), AL_INITIAL);
    ASSERT_TRUE(s->play(sound.get()));
    EXPECT_EQ(state(*s), AL_PLAYING);
    s->pause();
    EXPECT_EQ(state(*s), AL_PAUSED);
    s->resume();
    EXPECT_EQ(state(*s), AL_PLAYING);
    s->stop();
    EXPECT_EQ(state(*s), AL_STOPPED);
    // resume also restarts a stopped source, not only a paused one.
    s->resume();
    EXPECT_EQ(state(*s), AL_PLAYING);
}

TEST_F(OpenALSourceTest, AMoveAlonePushesPositionDirectionAndVelocity)
{
    SharedPtr<OpenALSource> s = source();
    // A half turn about +Z must bring the direction's y component to -1, which holds when the
    // unturned facing is +Y.
    s->setRotation(Vector3(0, 0, 1), 3.1415927f);
    s->set_linVel(Vector3(1, 2, 3));
    // Rotation and velocity are set before the move; reading all three after it shows that they
    // reached OpenAL by then.
    s->setPosition(7, 8, 9);
    float position[3] = {};
    float direction[3] = {};
    float velocity[3] = {};
    alGetSourcefv(s->getName(), AL_POSITION, position);
    alGetSourcefv(s->getName(), AL_DIRECTION, direction);
    alGetSourcefv(s->getName(), AL_VELOCITY, velocity);
    EXPECT_EQ(position[0], 7);
    EXPECT_EQ(position[1], 8);
    EXPECT_EQ(position[2], 9);
    EXPECT_NEAR(direction[1], -1, 1e-6f);
    EXPECT_EQ(velocity[0], 1);
    EXPECT_EQ(velocity[1], 2);
    EXPECT_EQ(velocity[2], 3);
}

TEST_F(OpenALSourceTest, ASourceWithABodyReportsTheBodysVelocity)
{
    SharedPtr<World> world(new World(nullptr));
    SharedPtr<OpenALSource> s = source();
    // This velocity must be overridden: once a proxy is attached, the body's velocity is what
    // OpenAL gets.
    s->set_linVel(Vector3(9, 9, 9));
    Proxy* body = world->createProxy(PT_DYNAMIC);
    s->set_proxy(body);
    body->addSphere(1);
    world->addProxy(body);
    body->setLinVel(Vector3(0, 0, -3));
    // The move pushes the source's state, so velocity is read after it.
    s->setPosition(1, 0, 0);
    float velocity[3] = {};
    alGetSourcefv(s->getName(), AL_VELOCITY, velocity);
    EXPECT_EQ(velocity[0], 0);
    EXPECT_EQ(velocity[1], 0);
    EXPECT_EQ(velocity[2], -3);
    // The proxy leaves the world while the source still refers to it, before world and source are
    // released.
    world->removeProxy(body);
}

// What the wave backend writes: the sound plays for about a quarter of a second.
TEST_F(OpenALSourceTest, ASourceOnTheListenersRightIsLouderOnTheRight)
{
    struct Case
    {
        const char* name;
        Vector3 source;
        float listenerTurn;
        bool louderRight;
    };
    const Case cases[] = {
        {"to the right", Vector3(5, 0, 0), 0, true},
        {"to the left", Vector3(-5, 0, 0), 0, false},
        {"right, listener turned around", Vector3(5, 0, 0), 3.1415927f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // finish() of the previous case released the device and scene, so each later case opens
        // them afresh; the first case uses the fixture's.
        if (!device) {
            scene = SharedPtr<Scene>(new Scene(new OctreePartition()));
            device = SharedPtr<OpenALDevice>(new OpenALDevice());
            context = device->createContext(*scene);
        }
        SharedPtr<Sound> sound = toneSound();
        // A half turn of the listener swaps its left and right, so a source on +X is then heard on
        // the left.
        context->getListener()->setRotation(Vector3(0, 0, 1), c.listenerTurn);
        SharedPtr<OpenALSource> s = source();
        s->setPosition(c.source);
        ASSERT_TRUE(s->play(sound.get()));
        // The backend mixes in real time on its own thread, which a busy machine may hold up: the
        // tone is written once the source has played it to its end.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop ends when the source leaves AL_PLAYING or ten seconds pass; the check after it
        // tells the two apart.
        while (state(*s) == AL_PLAYING && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(state(*s), AL_STOPPED);
        s.reset();
        // energy sums squared samples per channel; the louder side must exceed four times the
        // other.
        const auto sum = energy(finish());
        ASSERT_GT(sum.left + sum.right, 0);
        if (c.louderRight)
            EXPECT_GT(sum.right, 4 * sum.left);
        else
            EXPECT_GT(sum.left, 4 * sum.right);
    }
}

TEST_F(OpenALSourceTest, ASourceFarBeyondItsRangeIsSilent)
{
    SharedPtr<Sound> sound = toneSound();
    SharedPtr<OpenALSource> near = source();
    SharedPtr<OpenALSource> far = source();
    // 1e6 units along +Y puts the source so far away that every written sample must be zero.
    far->setPosition(0, 1e6f, 0);
    ASSERT_TRUE(far->play(sound.get()));
    // The wait lets the real-time backend write frames while the far source plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    far.reset();
    near.reset();
    const auto frames = finish();
    ASSERT_FALSE(frames.empty());
    for (const StereoFrame& frame : frames) {
        // Samples must be exactly zero; dither is off in useWaveOutput, so no noise is added to
        // silence.
        ASSERT_EQ(frame.left, 0);
        ASSERT_EQ(frame.right, 0);
    }
}

TEST_F(OpenALSourceTest, AStoppedSourceWritesSilence)
{
    SharedPtr<Sound> sound = toneSound();
    SharedPtr<OpenALSource> s = source();
    // Looping keeps the tone going, so only the stop can silence it.
    s->set_loop(true);
    s->setPosition(0, 2, 0);
    ASSERT_TRUE(s->play(sound.get()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s->stop();
    // The backend keeps mixing in real time: what it writes from here on is after the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto frames = finish();
    // The tail is 44100 / 5 = 8820 frames, the last 200 ms at 44100 Hz; the 400 ms of waiting
    // after stop puts the whole tail after it.
    const size_t tail = 44100 / 5;
    // More than two tails of frames leaves a played part before the tail to measure.
    ASSERT_GT(frames.size(), 2 * tail);
    const auto played = energy(frames, 0, frames.size() - tail);
    const auto after = energy(frames, frames.size() - tail);
    EXPECT_GT(played.left + played.right, 0);
    EXPECT_EQ(after.left + after.right, 0);
}

} // namespace
