#pragma once

#include "core/RefBase.h"

namespace qalder {

/// The audio side's buffer made from a sound on its first play; the audio layer derives its
/// OpenAL buffer from it, so resources never depend on OpenAL.
class SoundBuffer : public qRefBase
{};

} // namespace qalder
