#pragma once

#include "core/SharedPtr.h"
#include "scene/Entity.h"

namespace qalder {

class OpenALContext;

/// The ears of one context: an entity (ET_UNKNOWN) whose every move, turn or scale pushes its
/// position, facing and velocity into its context. Its context holds it. Game job only.
class OpenALListener : public Entity, public qObserver
{
public:
    explicit OpenALListener(OpenALContext& context);
    OpenALListener(const OpenALListener&) = delete;
    OpenALListener& operator=(const OpenALListener&) = delete;
    ~OpenALListener() override;

private:
    /// Makes the context current, then sets position, orientation (+Y forward, +Z up) and
    /// velocity. Nothing once the context has gone.
    void onUpdate(const void* source, UpdateType type);

    // Weak: a script may keep the listener after its scene and context have gone.
    WeakPtr<OpenALContext> context_;
};

} // namespace qalder
