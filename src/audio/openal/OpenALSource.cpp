/*
 * Drives one OpenAL source on behalf of a scene object. Every operation goes through activate(),
 * which locks the weak context and makes it current, and skips the OpenAL call when the context
 * has gone. The constructor generates the source name and subscribes onUpdate to update
 * notifications, which push position, direction and velocity. The destructor unsubscribes and
 * deletes the name only while the context lives. play() makes the sound's buffer lazily, hands it
 * to the context and stores it on the sound for later plays.
 */
#include "audio/openal/OpenALSource.h"

#include "audio/openal/OpenALBuffer.h"
#include "audio/openal/OpenALContext.h"
#include "audio/openal/OpenALUtils.h"
#include "core/Error.h"
#include "core/Log.h"
#include "resources/Sound.h"

#include <AL/al.h>

namespace qalder {

OpenALSource::OpenALSource(OpenALContext& context) : context_(&context)
{
    context.makeCurrent();
    // Clears any earlier error so that the check after alGenSources sees only its own result.
    alGetError();
    ALuint name = 0;
    alGenSources(1, &name);
    if (alGetError() != AL_NO_ERROR)
        reportError(1, "Could not generate source!");
    name_ = name;
    addObserver(this, NT_UPDATE, &OpenALSource::onUpdate);
}

OpenALSource::~OpenALSource()
{
    removeObserver(this, NT_UPDATE);
    // A gone context took its sources with it; another context's source may carry the name.
    if (SharedPtr<OpenALContext> context = activate()) {
        ALuint name = name_;
        alDeleteSources(1, &name);
    }
}

SharedPtr<OpenALContext> OpenALSource::activate() const
{
    SharedPtr<OpenALContext> context = context_.lock();
    if (context)
        context->makeCurrent();
    return context;
}

bool OpenALSource::play(Sound* sound)
{
    if (sound == nullptr)
        return false;
    SharedPtr<OpenALContext> context = activate();
    if (!context)
        return false;

    // One buffer per sound, made on its first play and shared by every source of the device.
    auto* buffer = dynamic_cast<OpenALBuffer*>(sound->buffer.get());
    // A missing buffer, or one that playableIn rejects for this context, is replaced by a fresh
    // one filled from the sound.
    if (buffer == nullptr || !buffer->playableIn(*context)) {
        SharedPtr<OpenALBuffer> made(new OpenALBuffer(*context));
        if (!made->fill(*sound)) {
            Logger::warning("Could not create buffer from sound!");
            return false;
        }
        context->adoptBuffer(made.get());
        sound->buffer = made;
        buffer = made.get();
    }

    // OpenAL rejects a buffer change on a playing or paused source, so the source stops first; the
    // error state is then cleared so the next check reports only the attach.
    alSourceStop(name_);
    alGetError();
    alSourcei(name_, AL_BUFFER, ALint(buffer->getName()));
    if (alGetError() != AL_NO_ERROR) {
        Logger::warning("Could not attach buffer!");
        return false;
    }
    alSourcePlay(name_);
    return true;
}

void OpenALSource::stop()
{
    if (activate())
        alSourceStop(name_);
}

void OpenALSource::pause()
{
    if (activate())
        alSourcePause(name_);
}

void OpenALSource::resume()
{
    if (activate())
        alSourcePlay(name_);
}

void OpenALSource::set_loop(bool enable)
{
    if (activate())
        alSourcei(name_, AL_LOOPING, enable ? 1 : 0);
}

void OpenALSource::set_volume(float volume)
{
    if (activate())
        alSourcef(name_, AL_GAIN, volume);
}

void OpenALSource::onUpdate(const void*, UpdateType)
{
    // Source names belong to one context, so each property push needs that context current.
    if (!activate())
        return;
    alSourcefv(name_, AL_POSITION, toAL(get_position()).data());
    alSourcefv(name_, AL_DIRECTION, toAL(get_direction()).data());
    alSourcefv(name_, AL_VELOCITY, toAL(entityVelocity(*this)).data());
}

} // namespace qalder
