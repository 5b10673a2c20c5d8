#pragma once

#include "core/SharedPtr.h"
#include "resources/SoundBuffer.h"

#include <cstdint>

namespace qalder {

class OpenALContext;
class OpenALDevice;
class Sound;

/// One OpenAL buffer holding a whole Sound. The Sound and the context that made it hold it;
/// buffers belong to a device, so every context of that device may play it. Game job only.
class OpenALBuffer : public SoundBuffer
{
public:
    /// Generates the buffer in the context, which must be current. Fatal "Could not generate
    /// buffer! Error: " with the AL error when OpenAL has none.
    explicit OpenALBuffer(OpenALContext& context);
    OpenALBuffer(const OpenALBuffer&) = delete;
    OpenALBuffer& operator=(const OpenALBuffer&) = delete;
    ~OpenALBuffer() override;

    /// Uploads the sound's PCM; false for anything but 8- or 16-bit mono or stereo, or when
    /// OpenAL refuses it.
    bool fill(const Sound& sound);
    /// Whether sources of the context can play it: the buffer still exists on its device.
    bool playableIn(const OpenALContext& context) const;
    /// Deletes the OpenAL buffer now (its context is going and current); later it is not playable.
    void destroy();

    uint32_t getName() const { return name_; }

private:
    uint32_t name_ = 0;
    const OpenALDevice* device_;
    WeakPtr<OpenALContext> context_;
};

} // namespace qalder
