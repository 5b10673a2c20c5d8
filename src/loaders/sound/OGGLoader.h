#pragma once

#include "resources/ResourceLoader.h"

#include <cstdint>
#include <istream>

namespace qalder {

/// Decodes the first Ogg Vorbis stream of a file into 16-bit PCM with libogg and libvorbis.
/// Pages of any other logical stream (multiplexed beside it or chained after it) are skipped.
/// Registers nothing with the pool: each request decodes the file again.
class OGGLoader : public ResourceLoader
{
public:
    /// The most PCM one Sound can hold: its size is a 32-bit byte count.
    static constexpr uint64_t MaxPcmBytes = 0xffffffffu;

    explicit OGGLoader(ResourcePool* owner) : ResourceLoader(owner) {}

    /// The Sound, or empty after a warning that says why.
    SharedPtr<Resource> Load(std::istream& stream, const String& id) override;

    /// The PCM buffer's capacity for this many bytes: the smallest power of two not below it.
    /// 64-bit, so that growth past 2 GiB cannot wrap to a tiny buffer.
    static uint64_t pcmCapacityFor(uint64_t bytes);

    /// One decoded sample as 16-bit PCM: rounded half up from ×32767, clamped to the range.
    static int16_t toPcm16(float sample);

    /// Decoding fails once the PCM would exceed this many bytes; lowered by tests and fuzzing,
    /// where a few bytes of Vorbis may decode to gigabytes.
    uint64_t pcmLimit = MaxPcmBytes;
};

} // namespace qalder
