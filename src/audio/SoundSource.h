#pragma once

#include "scene/Object.h"

namespace qalder {

/// A scene object that plays sounds (OT_DEFAULT, no model); the back end derives its sources
/// from it.
class SoundSource : public Object
{
public:
    SoundSource() : Object(OT_DEFAULT) {}
};

} // namespace qalder
