/*
 * Tests the WAV loader on files built by wavFile, read either from a string stream by the loadWave
 * helper or from disk through the pool. Any PCM layout loads as it stands: the format fields and
 * the data chunk's bytes are kept, and no buffer is made. Malformed or non-PCM files fail with
 * exactly one warning giving the reason. The pool does not cache sounds, so every request reads
 * the file again.
 */
#include "loaders/sound/WAVLoader.h"
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "resources/Sound.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::TempDir;
using qalder::test::warningLine;
using qalder::test::wavFile;

namespace {

// Reads the bytes as a file named s.wav with no pool.
SharedPtr<Resource> loadWave(const std::string& bytes)
{
    std::istringstream stream(bytes);
    WAVLoader loader(nullptr);
    return loader.Load(stream, "s.wav");
}

// Every PCM layout loads as it stands, also those the sound device cannot play (which refuses
// them when they are first played).
TEST(WAVLoader, KeepsTheDataChunkOfEveryPcmFormat)
{
    struct Case
    {
        const char* name;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        std::string data;
    };
    // The layouts include 24-bit, six channels, zero channels and no samples, which are all kept
    // as given.
    const Case cases[] = {
        {"8-bit mono", 1, 8000, 8, std::string("\x00\x80\xff", 3)},
        {"8-bit stereo", 2, 11025, 8, std::string("\x10\x20\x30\x40", 4)},
        {"16-bit mono", 1, 22050, 16, std::string("\x01\x80\xff\x7f", 4)},
        {"16-bit stereo", 2, 44100, 16, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"no samples", 2, 44100, 16, ""},
        {"24-bit stereo", 2, 48000, 24, std::string("\x01\x02\x03\x04\x05\x06", 6)},
        {"16-bit 5.1", 6, 48000, 16, std::string(24, '\x22')},
        {"no channels", 0, 44100, 16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes after the data chunk are appended to show that the loader ignores them.
        SharedPtr<Resource> resource = loadWave(wavFile(1, c.channels, c.rate, c.bits, c.data) + "trailing");
        auto* sound = dynamic_cast<Sound*>(resource.get());
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->kind, 12);
        EXPECT_EQ(sound->name, String("s.wav"));
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sampleRate, int(c.rate));
        EXPECT_EQ(sound->bitsPerSample, c.bits);
        // size is the data chunk's byte count, and the bytes must match exactly.
        ASSERT_EQ(sound->size, c.data.size());
        EXPECT_EQ(std::memcmp(sound->data, c.data.data(), c.data.size()), 0);
        // The loader makes no sound buffer.
        EXPECT_FALSE(sound->buffer);
    }
}

// Writes a new 32-bit little-endian data size at byte 40. This assumes the layout wavFile writes:
// a 12-byte RIFF header, a 24-byte format chunk, then the data id at byte 36.
std::string withDataSize(std::string file, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        file[size_t(40 + i)] = char((size >> (8 * i)) & 0xff);
    return file;
}

TEST(WAVLoader, RefusesMalformedAndUnplayableFilesWithTheReason)
{
    const std::string good = wavFile(1, 2, 44100, 16, std::string(16, '\x11'));
    std::string longFormat = good;
    // Byte 16 is the format chunk's size field. It is raised from 16 to 18, and two bytes go in at
    // 36, at the end of the format chunk.
    longFormat[16] = 18;
    longFormat.insert(36, "\0\0", 2);
    std::string list = good;
    // A LIST chunk of size 4 holding INFO, 12 bytes in all, sits between the format and data
    // chunks. This loader refuses it.
    list.insert(36, std::string("LIST\x04\0\0\0INFO", 12));
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string warning;
    };
    // The refusals run from the RIFF header through the format chunk to the data. A claimed size
    // of 17 or of 0xffffffff against the 16 bytes present fails the same way as a file cut one
    // byte short.
    const Case cases[] = {
        {"empty", "", "Error reading RIFF header: Read beyond End of File"},
        {"big-endian RIFX", "RIFX" + good.substr(4), "Invalid RIFF header"},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12), "RIFF, but not WAVE"},
        {"no format chunk", good.substr(0, 12) + "junk" + good.substr(16), "Invalid format header"},
        {"ends in the format chunk", good.substr(0, 30), "Error reading format header: Read beyond End of File"},
        {"IEEE float", wavFile(3, 2, 44100, 32, std::string(16, '\0')),
         "WAVE, but not PCM. This parser only supports PCM"},
        {"18-byte format chunk", longFormat, "Invalid data"},
        {"LIST before data", list, "Invalid data"},
        {"ends in the data chunk", good.substr(0, good.size() - 1), "Error reading wave data: Read beyond End of File"},
        {"data size past the end", withDataSize(good, 17), "Error reading wave data: Read beyond End of File"},
        {"data size 4 GiB - 1", withDataSize(good, 0xffffffffu), "Error reading wave data: Read beyond End of File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(loadWave(c.bytes));
        EXPECT_EQ(log.text(), warningLine(c.warning));
    }
}

TEST(WAVLoader, ThePoolReadsTheFileAgainOnEveryRequest)
{
    TempDir dir;
    SharedPtr<ResourcePool> pool(new ResourcePool());
    registerResourceLoaders(*pool);
    // The 3-byte data abc gives a size of 3.
    const String path(dir.write("beep.wav", wavFile(1, 1, 8000, 8, "abc")).string().c_str());
    SharedPtr<Sound> first = pool->getSound(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3u);
    SharedPtr<Sound> second = pool->getSound(path);
    ASSERT_TRUE(second);
    // Distinct objects show that each request loads the file again.
    EXPECT_NE(first.get(), second.get());
}

} // namespace
