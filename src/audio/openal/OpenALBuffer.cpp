/*
 * Wraps one OpenAL buffer name. The name is generated at construction and filled from a Sound's
 * PCM. It is deleted either by the owning context's destroy call or by the destructor, which first
 * makes that context current. playableIn uses the device pointer and the weak context together to
 * decide whether another context's sources may use it.
 */
#include "audio/openal/OpenALBuffer.h"

#include "audio/openal/OpenALContext.h"
#include "core/Error.h"
#include "core/String.h"
#include "resources/Sound.h"

#include <AL/al.h>

#include <cstdint>

namespace qalder {

OpenALBuffer::OpenALBuffer(OpenALContext& context) : device_(&context.getDevice()), context_(&context)
{
    // Clears any earlier error so the check below reports only this generation.
    alGetError();
    ALuint name = 0;
    alGenBuffers(1, &name);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        reportError(1, String("Could not generate buffer! Error: ", String(int32_t(error))));
    name_ = name;
}

OpenALBuffer::~OpenALBuffer()
{
    if (name_ == 0)
        return;
    // Deleting needs a context of the buffer's device to be current.
    if (SharedPtr<OpenALContext> context = context_.lock()) {
        context->makeCurrent();
        ALuint name = name_;
        alDeleteBuffers(1, &name);
    }
}

bool OpenALBuffer::fill(const Sound& sound)
{
    ALenum format = 0;
    const auto bits = int16_t(sound.bitsPerSample);
    if (sound.channels == 1 && bits == 8)
        format = AL_FORMAT_MONO8;
    else if (sound.channels == 1 && bits == 16)
        format = AL_FORMAT_MONO16;
    else if (sound.channels == 2 && bits == 8)
        format = AL_FORMAT_STEREO8;
    else if (sound.channels == 2 && bits == 16)
        format = AL_FORMAT_STEREO16;
    else
        return false;
    // ALsizei is a signed 32-bit count, so larger sizes would turn negative and are refused.
    if (sound.size > uint32_t(INT32_MAX))
        return false;
    alGetError();
    alBufferData(name_, format, sound.data, ALsizei(sound.size), sound.sampleRate);
    return alGetError() == AL_NO_ERROR;
}

bool OpenALBuffer::playableIn(const OpenALContext& context) const
{
    return name_ != 0 && device_ == &context.getDevice() && !context_.expired();
}

void OpenALBuffer::destroy()
{
    ALuint name = name_;
    // Zeroed before deleting, so the destructor, which skips a zero name, never deletes it a
    // second time.
    name_ = 0;
    if (name != 0)
        alDeleteBuffers(1, &name);
}

} // namespace qalder
