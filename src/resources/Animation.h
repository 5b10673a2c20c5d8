#pragma once

#include "core/String.h"
#include "resources/Resource.h"

#include <cstdint>

namespace qalder {

/// Base of the animation resources a model keeps by name: frames sampled one timestep apart.
/// The animation layer derives ModelAnimation (RK_MODEL_ANIMATION), ObjectAnimation
/// (RK_OBJECT_ANIMATION) and SubAnimation (its source's kind) from it.
class Animation : public Resource
{
public:
    ~Animation() override = default;

    virtual uint32_t get_totalframes() const = 0;
    /// The frame record at index: a ModelKeyFrame for kind 10, a key Transform for kind 11.
    /// Fatal past the frame count.
    virtual const void* frame(uint32_t index) const = 0;

    /// The script's "name"; the resource name is the pool's id.
    String animationName;
    /// Seconds per frame; 0 until set.
    float timestep = 0.0f;
    /// Length in seconds; 0 until set.
    float totaltime = 0.0f;

protected:
    Animation(const String& title, const String& resourceName, ResourceKind animationKind)
        : Resource(resourceName, animationKind), animationName(title)
    {
    }
    Animation(const Animation& other) = default;
};

} // namespace qalder
