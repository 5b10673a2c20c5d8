#pragma once

#include "core/RefBase.h"

namespace qalder {

/// What a Control needs of a scene it advances: one step per frame on the game job.
class IScene : public qRefBase
{
public:
    /// Advances the scene by the frame time dt, in milliseconds.
    virtual void step(float dt) = 0;
};

} // namespace qalder
