#pragma once

#include "core/RefBase.h"

namespace qalder {

/// The sound of one scene, which holds it; the audio layer derives its contexts from it, so
/// the scene never depends on a sound library.
class SoundContext : public qRefBase
{};

} // namespace qalder
