#pragma once

#include "core/String.h"

#include <vector>

namespace qalder {

/// One frame of a script call stack as the host's reports name it.
struct ScriptFrame
{
    String function;
    String section;
    int line = 0;
};

/// Innermost first.
using ScriptFrames = std::vector<ScriptFrame>;

} // namespace qalder
