#pragma once

#include "loaders/fbx/scene/ImportRunner.h"

#include <string>
#include <string_view>

namespace qalder::test {

/// The runner's import of a file of these bytes, handed to it open as a game hands a model's
/// file (a memory file written here).
bool importBytes(fbx::ImportRunner& runner, std::string_view bytes, const fbx::ImportLimits& limits,
                 fbx::ImporterAnswer& answer, std::string& reason);

} // namespace qalder::test
