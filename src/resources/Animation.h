#pragma once

#include "resources/Resource.h"

namespace qalder {

/// Base of the animation resources a model keeps by name. The animation layer derives
/// ModelAnimation (kind 10) and ObjectAnimation (kind 11) from it.
class Animation : public Resource
{
protected:
    Animation(const String& animationName, int animationKind) : Resource(animationName, animationKind) {}
    Animation(const Animation& other) = default;
};

} // namespace qalder
