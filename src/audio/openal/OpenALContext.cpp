/*
 * Owns one ALC context and the buffers made in it. Construction creates the context and makes it
 * current, failing fatally if either step fails, and only then attaches a listener. Destruction
 * makes the context current again to delete its buffers, then unbinds and destroys it.
 */
#include "audio/openal/OpenALContext.h"

#include "audio/openal/OpenALBuffer.h"
#include "audio/openal/OpenALDevice.h"
#include "audio/openal/OpenALListener.h"
#include "audio/openal/OpenALSource.h"
#include "core/Error.h"
#include "core/String.h"

#include <AL/alc.h>

namespace qalder {

namespace {

void failContext(ALCdevice* device)
{
    reportError(1, String("Unable to create OpenAL context! Error: ", String(int32_t(alcGetError(device)))));
}

} // namespace

OpenALContext::OpenALContext(OpenALDevice& device) : device_(&device)
{
    // No context is current yet, so the AL error query would report one of its own: the
    // returned context and the device's ALC error decide.
    alcGetError(device.handle());
    context_ = alcCreateContext(device.handle(), nullptr);
    if (context_ == nullptr)
        failContext(device.handle());
    // On a failed activation the half-made context is destroyed before the fatal report.
    if (!makeCurrent()) {
        alcDestroyContext(context_);
        context_ = nullptr;
        failContext(device.handle());
    }
    listener_ = SharedPtr<OpenALListener>(new OpenALListener(*this));
}

OpenALContext::~OpenALContext()
{
    if (context_) {
        makeCurrent();
        // The buffers are deleted while this context is current; destroy zeroes each name, so the
        // buffer's own destructor later skips deletion.
        for (const SharedPtr<OpenALBuffer>& buffer : buffers_)
            buffer->destroy();
    }
    buffers_.clear();
    listener_.reset();
    if (context_) {
        // Unbound only when it is the current context, so no current context is left naming a
        // destroyed one.
        if (alcGetCurrentContext() == context_)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
    }
}

OpenALSource* OpenALContext::createSource()
{
    return new OpenALSource(*this);
}

bool OpenALContext::makeCurrent()
{
    ALCdevice* device = device_->handle();
    alcGetError(device);
    const ALCboolean made = alcMakeContextCurrent(context_);
    // True only when the call succeeded and left no ALC error on the device, whose error was
    // cleared just before.
    return made == ALC_TRUE && alcGetError(device) == ALC_NO_ERROR;
}

void OpenALContext::adoptBuffer(OpenALBuffer* buffer)
{
    // The raw buffer is wrapped in a shared pointer kept in buffers_ until the destructor clears
    // them.
    buffers_.push_back(SharedPtr<OpenALBuffer>(buffer));
}

} // namespace qalder
