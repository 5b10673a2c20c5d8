#pragma once

#include "core/SharedPtr.h"
#include "resources/Blob.h"
#include "resources/SoundBuffer.h"

namespace qalder {

/// Interleaved PCM samples and their format (RK_SOUND). The audio side fills buffer on the
/// sound's first play.
class Sound : public Blob
{
public:
    /// Takes ownership of data (memAlloc storage) of size bytes.
    Sound(const String& soundName, int channelCount, int samplesPerSecond, int sampleBits, void* samples,
          uint32_t byteCount)
        : Blob(soundName, samples, byteCount, RK_SOUND),
          channels(channelCount),
          sampleRate(samplesPerSecond),
          bitsPerSample(sampleBits)
    {
    }
    ~Sound() override { buffer.reset(); }

    SharedPtr<SoundBuffer> buffer;
    /// 1 mono, 2 stereo.
    int channels;
    /// Samples per second.
    int sampleRate;
    /// 8 or 16 to be playable.
    int bitsPerSample;
};

} // namespace qalder
