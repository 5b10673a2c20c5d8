#include "audio/openal/OpenALDevice.h"

#include "audio/openal/OpenALContext.h"
#include "core/Error.h"
#include "core/String.h"
#include "scene/Scene.h"

#include <AL/alc.h>

namespace qalder {

OpenALDevice::OpenALDevice()
{
    device_ = alcOpenDevice(nullptr);
    // The AL error query needs a current context and has none here: the device-less ALC
    // error is the one that says why.
    if (device_ == nullptr)
        reportError(1, String("Could not create OpenAL device! Error: ", String(int32_t(alcGetError(nullptr)))));
}

OpenALDevice::~OpenALDevice()
{
    if (device_)
        alcCloseDevice(device_);
}

OpenALContext* OpenALDevice::createContext(Scene& scene)
{
    // Handed to the scene only once it is whole: a failed creation leaves the scene's old one.
    SharedPtr<OpenALContext> context(new OpenALContext(*this));
    scene.setSoundContext(context.get());
    return context.get();
}

} // namespace qalder
