#pragma once

#include "core/EngineConfig.h"
#include "core/String.h"

#include <string>

namespace qalder::test {

/// The game folder that ships the engine's default materials and shaders (the demo).
std::string defaultAssetFolder();

/// Sets the configuration's nineteen names to the shipped materials, as the shipped config.ini
/// names them but with absolute paths, so that a renderer made in a test process finds them.
/// Keys the file lacks become empty.
void useDefaultMaterials(EngineConfig& config);

/// The shipped config.ini's GL4Deferred section with absolute paths, for a config.ini written
/// into a temporary game folder (after writeGame's [General] section). Keys without a name
/// are left out.
std::string defaultMaterialsSection();

} // namespace qalder::test
