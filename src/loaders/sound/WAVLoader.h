#pragma once

#include "resources/ResourceLoader.h"

#include <cstdint>

namespace qalder {

class BinaryReader;

/// The RIFF/WAVE format chunk as read, every field in the host's byte order.
struct WAVFormat
{
    char id[4] = {};
    uint32_t size = 0;
    uint16_t audioFormat = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

/// Reads uncompressed PCM of any channel count and sample width from RIFF/WAVE files into a
/// Sound (the sound device plays 8- or 16-bit mono or stereo and refuses the rest at play). The
/// chunks must stand in their canonical places: a 16-byte "fmt " chunk right after the header
/// and "data" right after it. Registers nothing with the pool: each request reads the file again.
class WAVLoader : public ResourceLoader
{
public:
    explicit WAVLoader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The Sound, or empty after a warning that says why.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;
    /// True only for a "fmt " chunk whose every field was read.
    static bool readFormat(BinaryReader& reader, WAVFormat& format);
};

} // namespace qalder
