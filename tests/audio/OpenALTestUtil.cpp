/*
 * Shared helpers of the OpenAL tests. They provide a one-time OpenAL-soft configuration that sends
 * all output to a wave file in a temporary folder, a reader that turns that file back into stereo
 * frames, a per-channel energy sum, and a generator of tone sounds in a chosen layout.
 * useWaveOutput must run before the first device opens; readWaveOutput calls it only for the path.
 */
#include "OpenALTestUtil.h"

#include "tests/support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qalder::test {

const std::filesystem::path& useWaveOutput()
{
    // Both statics last for the process, so only the first call writes the configuration and sets
    // the environment; every later call returns the same path, and the folder lasts until exit.
    static std::unique_ptr<TempDir> dir;
    static std::filesystem::path output;
    if (!dir) {
        dir = std::make_unique<TempDir>("qalder-openal");
        output = *dir / "output.wav";
        const std::filesystem::path config = dir->write("alsoft.conf", "[general]\n"
                                                                       "drivers=wave\n"
                                                                       "channels=stereo\n"
                                                                       "sample-type=int16\n"
                                                                       "frequency=44100\n"
                                                                       "dither=false\n"
                                                                       "hrtf=false\n"
                                                                       "[wave]\n"
                                                                       "file=" +
                                                                           output.string() + "\n");
        // The third argument 1 overwrites any value the environment already holds.
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    return output;
}

std::vector<StereoFrame> readWaveOutput()
{
    const std::string bytes = readFile(useWaveOutput());
    std::vector<StereoFrame> frames;
    // The first "data" chunk id marks the samples; with none the result is empty.
    const size_t data = bytes.find("data");
    if (data == std::string::npos)
        return frames;
    // Skips the 4-byte chunk id and its 4-byte size; the size is not read, so every byte to the
    // end of the file counts as samples, cut down to whole 4-byte frames.
    const size_t start = data + 8;
    frames.resize((bytes.size() - start) / sizeof(StereoFrame));
    std::memcpy(frames.data(), bytes.data() + start, frames.size() * sizeof(StereoFrame));
    return frames;
}

ChannelEnergy energy(const std::vector<StereoFrame>& frames, size_t first, size_t count)
{
    ChannelEnergy sum;
    // Stops at the end of frames or after count frames from first; a first past the end gives
    // zeros, and the default count reads to the end.
    for (size_t i = first; i < frames.size() && i - first < count; ++i) {
        sum.left += double(frames[i].left) * frames[i].left;
        sum.right += double(frames[i].right) * frames[i].right;
    }
    return sum;
}

SharedPtr<Sound> toneSound(int channels, int frames, int bits)
{
    // 8 bits or fewer take one byte; wider samples round up to whole bytes, so 16 bits take 2 and
    // 24 take 3.
    const size_t bytesPerSample = size_t(bits > 8 ? (bits + 7) / 8 : 1);
    const size_t size = size_t(frames) * size_t(channels) * bytesPerSample;
    auto* data = static_cast<uint8_t*>(memAlloc(size));
    for (int i = 0; i < frames; ++i) {
        // A 440 Hz sine sampled at 44100 Hz with peak 16383, about half of int16 full scale.
        const auto value = int16_t(16383.0 * std::sin(2 * 3.14159265358979 * 440.0 * i / 44100.0));
        for (int c = 0; c < channels; ++c) {
            uint8_t* sample = data + (size_t(i) * size_t(channels) + size_t(c)) * bytesPerSample;
            // Every channel of a frame gets the same sample; depths other than 16 bits are filled
            // with zeros, so they carry the layout but no signal.
            if (bits == 16)
                std::memcpy(sample, &value, 2);
            else
                std::memset(sample, 0, bytesPerSample);
        }
    }
    return SharedPtr<Sound>(new Sound("tone", channels, 44100, bits, data, uint32_t(size)));
}

} // namespace qalder::test
