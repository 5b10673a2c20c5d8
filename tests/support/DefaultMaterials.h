#pragma once

#include "core/EngineConfig.h"
#include "core/String.h"

#include <string>
#include <vector>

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

/// Points the configuration at the shipped materials (useDefaultMaterials) while it lives and
/// puts back the names it found when it goes, so one test's names never reach the next.
class ShippedDefaultMaterials
{
public:
    explicit ShippedDefaultMaterials(EngineConfig& config = engineConfig);
    ~ShippedDefaultMaterials();
    ShippedDefaultMaterials(const ShippedDefaultMaterials&) = delete;
    ShippedDefaultMaterials& operator=(const ShippedDefaultMaterials&) = delete;

private:
    EngineConfig& config_;
    std::vector<String> saved_;
};

} // namespace qalder::test
