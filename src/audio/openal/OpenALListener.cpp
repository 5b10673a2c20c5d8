/*
 * Keeps OpenAL's listener in step with an entity. On each update notification it makes its context
 * current and writes the entity's position, orientation and velocity. The observer is registered
 * at construction and removed at destruction.
 */
#include "audio/openal/OpenALListener.h"

#include "audio/openal/OpenALContext.h"
#include "audio/openal/OpenALUtils.h"

#include <AL/al.h>

namespace qalder {

OpenALListener::OpenALListener(OpenALContext& context) : Entity(ET_UNKNOWN), context_(&context)
{
    addObserver(this, NT_UPDATE, &OpenALListener::onUpdate);
}

OpenALListener::~OpenALListener()
{
    removeObserver(this, NT_UPDATE);
}

void OpenALListener::onUpdate(const void*, UpdateType)
{
    SharedPtr<OpenALContext> context = context_.lock();
    // Returns without writing anything once the context is gone.
    if (!context)
        return;
    // A failed activation is not reported: the values go to whichever context is current.
    context->makeCurrent();
    const Quaternion& rotation = get_quaternion();
    // Forward is the rotated +Y axis and up the rotated +Z axis; AL_ORIENTATION takes them as six
    // floats, forward first.
    const Vector3 forward = rotation.rotVector3(Vector3(0.0f, 1.0f, 0.0f));
    const Vector3 up = rotation.rotVector3(Vector3(0.0f, 0.0f, 1.0f));
    const float orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_POSITION, toAL(get_position()).data());
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerfv(AL_VELOCITY, toAL(entityVelocity(*this)).data());
}

} // namespace qalder
