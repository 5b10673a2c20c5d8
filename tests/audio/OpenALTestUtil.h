#pragma once

// OpenAL-soft reads its configuration once per process, at the first device it opens: every
// test of this folder therefore mixes into its wave-file backend, which writes what the
// listener hears to a file (each device open starts it afresh), in real time.

#include "core/Memory.h"
#include "core/SharedPtr.h"
#include "resources/Sound.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qalder::test {

/// Points OpenAL-soft at the wave-file backend (stereo, 16-bit, 44100 Hz, no dither, no HRTF),
/// before the first device of the process opens. Returns the output file's path.
const std::filesystem::path& useWaveOutput();

/// One stereo frame of the output.
struct StereoFrame
{
    int16_t left;
    int16_t right;
};

/// The frames of the wave file, read after its device has closed.
std::vector<StereoFrame> readWaveOutput();

/// The sum of squared samples of each channel over the frames.
struct ChannelEnergy
{
    double left = 0;
    double right = 0;
};
ChannelEnergy energy(const std::vector<StereoFrame>& frames, size_t first = 0, size_t count = SIZE_MAX);

/// A 440 Hz 16-bit tone of the length in frames, at half of full scale.
SharedPtr<Sound> toneSound(int channels = 1, int frames = 44100, int bits = 16);

} // namespace qalder::test
