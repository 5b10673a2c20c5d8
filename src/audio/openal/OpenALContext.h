#pragma once

#include "audio/openal/OpenALDevice.h"
#include "audio/openal/OpenALListener.h"
#include "core/SharedPtr.h"
#include "scene/SoundContext.h"

#include <vector>

struct ALCcontext_struct;

namespace qalder {

class OpenALBuffer;
class OpenALSource;

/// One OpenAL context on a device: the sound of one scene, which holds it. Holds its device,
/// its listener and every buffer it made; listener and sources reach it weakly. Game job only.
class OpenALContext : public SoundContext
{
public:
    /// Fatal "Unable to create OpenAL context! Error: " with the device's ALC error when the
    /// context cannot be made or made current.
    explicit OpenALContext(OpenALDevice& device);
    OpenALContext(const OpenALContext&) = delete;
    OpenALContext& operator=(const OpenALContext&) = delete;
    /// Deletes the buffers it made (sounds that still hold one make a new one on their next
    /// play), then the context.
    ~OpenALContext() override;

    OpenALListener* getListener() const { return listener_.get(); }
    /// A new source of this context; the caller takes the first reference. Fatal "Could not
    /// generate source!" when OpenAL has none to give.
    OpenALSource* createSource();
    /// Makes this context OpenAL's current one; false when the device reports an error.
    bool makeCurrent();

    OpenALDevice& getDevice() const { return *device_; }
    /// Keeps the buffer until the context goes.
    void adoptBuffer(OpenALBuffer* buffer);

private:
    SharedPtr<OpenALDevice> device_;
    ALCcontext_struct* context_ = nullptr;
    SharedPtr<OpenALListener> listener_;
    std::vector<SharedPtr<OpenALBuffer>> buffers_;
};

} // namespace qalder
