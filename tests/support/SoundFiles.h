#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qalder::test {

/// A canonical RIFF/WAVE file: a 16-byte format chunk, then the data chunk with these bytes.
std::string wavFile(uint16_t audioFormat, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                    const std::string& data);

/// One logical Ogg Vorbis stream to encode: interleaved float samples (frames × channels).
struct VorbisStream
{
    int serial = 1;
    int channels = 1;
    long rate = 44100;
    std::vector<float> samples;
    /// Header packet 0, 1 or 2 whose bytes are replaced by garbage; -1 for none.
    int brokenHeader = -1;
};

/// The pages of the streams encoded with libvorbis, one stream after the other (a chained file).
std::string oggVorbisFile(const std::vector<VorbisStream>& streams);
/// The pages of each stream, kept apart: callers interleave them to multiplex streams.
std::vector<std::string> oggVorbisPages(const VorbisStream& stream);
/// One page of a stream that is not Vorbis: a beginning page with one packet of these bytes
/// and an end page.
std::vector<std::string> oggForeignPages(int serial, const std::string& packet);

/// A sine wave of the frequency, frames × channels interleaved samples of the amplitude.
std::vector<float> sineSamples(int channels, long rate, int frames, float frequency, float amplitude);

} // namespace qalder::test
