#pragma once

#include "audio/SoundSource.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace qalder {

class OpenALContext;
class Sound;

/// A scene object that plays Sounds through one OpenAL source of its context; every move,
/// turn or scale pushes its position, direction and velocity into OpenAL. Scripts keep it
/// alive. Every operation first makes its own context current, and does nothing (play: false)
/// once that context has gone. Game job only.
class OpenALSource : public SoundSource, public qObserver
{
public:
    /// Fatal "Could not generate source!" when OpenAL has no source to give.
    explicit OpenALSource(OpenALContext& context);
    OpenALSource(const OpenALSource&) = delete;
    OpenALSource& operator=(const OpenALSource&) = delete;
    ~OpenALSource() override;

    /// Plays the sound from its start, making its buffer on its first play. False for a null
    /// sound, and with a warning for one OpenAL cannot play.
    bool play(Sound* sound);
    void stop();
    void pause();
    /// Continues a paused sound; restarts a stopped one.
    void resume();
    void set_loop(bool enable);
    /// The gain, passed to OpenAL unchanged.
    void set_volume(float volume);

    uint32_t getName() const { return name_; }

private:
    /// The context made current, or empty when it has gone.
    SharedPtr<OpenALContext> activate() const;
    void onUpdate(const void* source, UpdateType type);

    // Weak: the scene holds the context, and a script may keep the source longer.
    WeakPtr<OpenALContext> context_;
    uint32_t name_ = 0;
};

} // namespace qalder
