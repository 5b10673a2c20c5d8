#pragma once

#include <cstdint>

namespace qalder {

/// A light's kind. Below the scene so that the renderer's frame records name it without it.
enum qLightType : int32_t
{
    LT_DIRECTIONAL = 0,
    LT_POINT = 1,
    LT_SPOT = 2,
};

} // namespace qalder
