#pragma once

#include "core/IniFile.h"
#include "core/String.h"

namespace qalder {

/// The settings read from "config.ini" at start-up: the main script and the deferred
/// renderer's default-material names. One process-wide instance, engineConfig.
class EngineConfig
{
public:
    EngineConfig() = default;
    EngineConfig(const EngineConfig&) = delete;
    EngineConfig& operator=(const EngineConfig&) = delete;

    /// The main script started when the configuration names none.
    static constexpr const char* DefaultMainScript = "../../Scripts/main.as";

    /// Reads the file (default "config.ini" in the working directory). A missing or bad file
    /// only logs warnings; sections it lacks leave their fields as they were. Warns, naming
    /// DefaultMainScript, when MainScript ends up empty. Main thread, once, after the Logger
    /// exists.
    void load(const String& path = "config.ini");

    // Section General.
    String MainScript;

    // Section GL4Deferred, each field named like its key.
    String BaseLightMat;
    String EnvironmentLightMat;
    String EnvironmentShadowMat;
    String UnlitMat;
    String UnlitTextureMat;
    String UnlitTransparentMat;
    String UnlitTranslucentMat;
    String PickingMat;
    String PickingTexturedMat;
    String DefaultDirectionalLightMat;
    String DefaultDirectionalShadowMat;
    String DefaultSpotLightMat;
    String DefaultPointLightMat;
    String DefaultSpotLightShadowMat;
    String DeferredSkinMat;
    String DeferredSkinTextureMat;
    String DeferredOpaqueMat;
    String DeferredTextureMat;
    String DeferredTransparentMat;

    /// The file as read.
    IniFile iniFile;
};

/// One key of section GL4Deferred and the field it fills.
struct DefaultMaterialKey
{
    const char* key;
    String EngineConfig::*field;
};

/// The nineteen keys of section GL4Deferred, in the order of the renderer's default-material
/// slots, which are numbered by their place here.
inline constexpr DefaultMaterialKey defaultMaterialKeys[] = {
    {"BaseLightMat", &EngineConfig::BaseLightMat},
    {"EnvironmentLightMat", &EngineConfig::EnvironmentLightMat},
    {"EnvironmentShadowMat", &EngineConfig::EnvironmentShadowMat},
    {"PickingMat", &EngineConfig::PickingMat},
    {"PickingTexturedMat", &EngineConfig::PickingTexturedMat},
    {"DefaultDirectionalLightMat", &EngineConfig::DefaultDirectionalLightMat},
    {"DefaultDirectionalShadowMat", &EngineConfig::DefaultDirectionalShadowMat},
    {"DefaultSpotLightMat", &EngineConfig::DefaultSpotLightMat},
    {"DefaultPointLightMat", &EngineConfig::DefaultPointLightMat},
    {"DeferredSkinMat", &EngineConfig::DeferredSkinMat},
    {"DeferredSkinTextureMat", &EngineConfig::DeferredSkinTextureMat},
    {"DeferredOpaqueMat", &EngineConfig::DeferredOpaqueMat},
    {"DeferredTextureMat", &EngineConfig::DeferredTextureMat},
    {"DeferredTransparentMat", &EngineConfig::DeferredTransparentMat},
    {"DefaultSpotLightShadowMat", &EngineConfig::DefaultSpotLightShadowMat},
    {"UnlitMat", &EngineConfig::UnlitMat},
    {"UnlitTextureMat", &EngineConfig::UnlitTextureMat},
    {"UnlitTransparentMat", &EngineConfig::UnlitTransparentMat},
    {"UnlitTranslucentMat", &EngineConfig::UnlitTranslucentMat},
};

/// The process-wide configuration; the first of the globals (src/core/Globals.cpp).
extern EngineConfig engineConfig;

} // namespace qalder
