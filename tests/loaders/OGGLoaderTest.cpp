/*
 * Tests the Ogg Vorbis loader on files built in memory by the sound test helpers. Each file is
 * decoded by the local load helper, which feeds a string stream to an OGGLoader whose PCM limit
 * can be lowered, and the checks look at the Sound it returns. The checks cover the decoded format
 * and loudness, the sample conversion and buffer growth rules the loader exposes as static
 * functions, and the PCM limit. They also cover the choice of the first Vorbis stream in chained
 * or multiplexed files, and refusals of missing or broken headers, each matched against the exact
 * warning captured by LogCapture.
 */
#include "loaders/sound/OGGLoader.h"
#include "resources/Sound.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoundFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::oggForeignPages;
using qalder::test::oggVorbisFile;
using qalder::test::oggVorbisPages;
using qalder::test::sineSamples;
using qalder::test::VorbisStream;
using qalder::test::warningLine;

namespace {

// Decodes the bytes as an in-memory file named s.ogg with no pool; the tests read a null result as
// a refusal. The limit defaults to the loader's own MaxPcmBytes, so only the limit test changes
// it.
SharedPtr<Sound> load(const std::string& bytes, uint64_t limit = OGGLoader::MaxPcmBytes)
{
    std::istringstream stream(bytes);
    OGGLoader loader(nullptr);
    // The limit is set before Load, so the decode is measured against it.
    loader.pcmLimit = limit;
    return dynamicPointerCast<Sound>(loader.Load(stream, "s.ogg"));
}

// Describes one Vorbis stream for the file helpers: a 441 Hz sine at 22050 Hz, so each period is
// exactly 50 frames. It takes a serial number, a channel count, a length in frames and an
// amplitude where 1.0 is full scale.
VorbisStream sine(int serial, int channels, int frames, float amplitude)
{
    VorbisStream stream;
    stream.serial = serial;
    stream.channels = channels;
    stream.rate = 22050;
    stream.samples = sineSamples(channels, stream.rate, frames, 441.0f, amplitude);
    return stream;
}

/// The largest magnitude among the sound's 16-bit samples of one channel.
int peak(const Sound& sound, int channel)
{
    const auto* samples = static_cast<const int16_t*>(sound.data);
    int best = 0;
    // Samples are interleaved, so starting at the channel index and stepping by the channel count
    // visits only that channel. size counts bytes, so size / 2 is the number of 16-bit samples.
    for (uint32_t i = uint32_t(channel); i < sound.size / 2; i += uint32_t(sound.channels))
        best = std::max(best, std::abs(int(samples[i])));
    return best;
}

TEST(OGGLoader, DecodesVorbisIntoSixteenBitSamples)
{
    struct Case
    {
        const char* name;
        int channels;
    };
    const Case cases[] = {{"mono", 1}, {"stereo", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = 22050;
        SharedPtr<Sound> sound = load(oggVorbisFile({sine(7, c.channels, frames, 0.5f)}));
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->kind, 12);
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sampleRate, 22050);
        EXPECT_EQ(sound->bitsPerSample, 16);
        // The size must hold whole frames of 2 bytes per channel, for example 4 bytes per stereo
        // frame.
        EXPECT_EQ(sound->size % uint32_t(2 * c.channels), 0u);
        // Vorbis hands out whole blocks: the decoded length may round up a little.
        EXPECT_GE(sound->size, uint32_t(frames * 2 * c.channels * 9 / 10));
        // For stereo the bounds are 22050 * 4 * 9 / 10 = 79380 bytes and (22050 + 4096) * 4 =
        // 104584 bytes.
        EXPECT_LE(sound->size, uint32_t((frames + 4096) * 2 * c.channels));
        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_NEAR(peak(*sound, channel), 16384, 1500);
    }
}

// The scale is 32767 and halves round up, so 0.5 gives 16383.5 and then 16384, while -0.5 gives
// -16383. Values past ±1 clamp to the full int16 range, so -1.5 reaches -32768 while -1.0 stops at
// -32767.
TEST(OGGLoader, ConvertsSamplesRoundingHalfUpAndClamping)
{
    const std::pair<float, int16_t> cases[] = {
        {0.0f, 0},     {1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767},    {-1.5f, -32768},
        {0.5f, 16384}, {-0.5f, -16383}, {1e30f, 32767},  {-1e30f, -32768},
    };
    for (const auto& [sample, expected] : cases) {
        SCOPED_TRACE(sample);
        EXPECT_EQ(OGGLoader::toPcm16(sample), expected);
    }
}

// The capacity is the smallest power of two not below the byte count, for example 4097 gives 8192.
// The cases past 2^31 show that the result is kept in 64 bits and reaches 2^32 rather than
// wrapping.
TEST(OGGLoader, GrowsItsBufferInPowersOfTwoPastThirtyTwoBits)
{
    const std::pair<uint64_t, uint64_t> cases[] = {
        {1, 1}, {3, 4}, {4096, 4096}, {4097, 8192}, {(1ull << 31) + 1, 1ull << 32}, {0xffffffffull, 1ull << 32},
    };
    for (const auto& [bytes, capacity] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(OGGLoader::pcmCapacityFor(bytes), capacity);
    }
}

TEST(OGGLoader, FailsOnceThePcmWouldPassItsLimit)
{
    LogCapture log;
    // One second of mono decodes to 22050 * 2 = 44100 bytes, well past a 10000-byte limit, so the
    // load fails with a single warning.
    EXPECT_FALSE(load(oggVorbisFile({sine(1, 1, 22050, 0.5f)}), 10000));
    EXPECT_EQ(log.text(), warningLine("Decoded sound too long: more PCM than one sound can hold"));
}

TEST(OGGLoader, TakesTheFirstVorbisStreamOfAChainedOrMultiplexedFile)
{
    const std::string alone = oggVorbisFile({sine(1, 1, 22050, 0.5f)});
    SharedPtr<Sound> reference = load(alone);
    ASSERT_TRUE(reference);

    // Multiplexed: every stream's beginning page comes first, then the pages interleave.
    std::vector<std::string> foreign = oggForeignPages(9, "\x80theora-like header");
    std::vector<std::string> vorbis = oggVorbisPages(sine(1, 1, 22050, 0.5f));
    std::vector<std::string> stereo = oggVorbisPages(sine(3, 2, 22050, 0.25f));
    // The beginning pages come first, in this order: foreign, mono Vorbis, stereo Vorbis. In the
    // pages after them, stereo comes before mono, so the mono stream is first only by its
    // beginning page.
    std::string multiplexed = foreign[0] + vorbis[0] + stereo[0];
    // The loop runs to the longer Vorbis stream; each list is guarded by its own size because the
    // streams differ in length.
    for (size_t i = 1; i < std::max(vorbis.size(), stereo.size()); ++i) {
        if (i < foreign.size())
            multiplexed += foreign[i];
        if (i < stereo.size())
            multiplexed += stereo[i];
        if (i < vorbis.size())
            multiplexed += vorbis[i];
    }
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"chained", alone + oggVorbisFile({sine(2, 2, 44100, 0.25f)})},
        {"multiplexed", multiplexed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SharedPtr<Sound> sound = load(c.bytes);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->channels, 1);
        // Both the size and the bytes must equal the lone stream's decode, and nothing may be
        // logged, so the other streams neither mix in nor cause warnings.
        ASSERT_EQ(sound->size, reference->size);
        EXPECT_EQ(std::memcmp(sound->data, reference->data, sound->size), 0);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(OGGLoader, RefusesFilesWithoutUsableVorbisHeaders)
{
    VorbisStream brokenComment = sine(1, 1, 22050, 0.5f);
    // The brokenHeader values 1 and 2 feed the broken comment case and the broken setup case
    // below.
    brokenComment.brokenHeader = 1;
    VorbisStream brokenSetup = sine(1, 2, 22050, 0.5f);
    brokenSetup.brokenHeader = 2;
    // Two pages of a stream that is not Vorbis make the not Vorbis case.
    const std::vector<std::string> foreign = oggForeignPages(4, "\x80theora-like header");
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string warning;
    };
    const Case cases[] = {
        {"empty", "", "No Ogg stream found"},
        {"no Ogg pages", std::string(10000, 'x'), "No Ogg stream found"},
        {"not Vorbis", foreign[0] + foreign[1], "Invalid format header"},
        // Audio packets follow the broken header: the decoder must not reach them.
        {"broken comment header", oggVorbisFile({brokenComment}),
         "Failed to initialize header info: vorbis_synthesis_headerin"},
        {"broken setup header", oggVorbisFile({brokenSetup}),
         "Failed to initialize header info: vorbis_synthesis_headerin"},
        {"only the first page", oggVorbisPages(sine(1, 1, 22050, 0.5f))[0],
         "Invalid format header: the Vorbis headers are incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Each case fails the load and logs exactly one warning line.
        EXPECT_FALSE(load(c.bytes));
        EXPECT_EQ(log.text(), warningLine(c.warning));
    }
}

} // namespace
