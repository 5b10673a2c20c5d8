#pragma once

#include "core/RefBase.h"

struct ALCdevice_struct;

namespace qalder {

class OpenALContext;
class Scene;

/// The system's default sound output device. Lives while a script or one of its contexts
/// holds it. Game job only.
class OpenALDevice : public qRefBase
{
public:
    /// Fatal "Could not create OpenAL device! Error: " with the ALC error when no device opens.
    OpenALDevice();
    OpenALDevice(const OpenALDevice&) = delete;
    OpenALDevice& operator=(const OpenALDevice&) = delete;
    ~OpenALDevice() override;

    /// A new context for the scene, which holds it (replacing its earlier one); the result is
    /// not counted for the caller. Fatal when OpenAL cannot make or activate the context.
    OpenALContext* createContext(Scene& scene);

    ALCdevice_struct* handle() const { return device_; }

private:
    ALCdevice_struct* device_ = nullptr;
};

} // namespace qalder
