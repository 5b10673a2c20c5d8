#pragma once

#include "core/DefaultMaterialSlots.h"
#include "core/IniFile.h"
#include "core/String.h"
#include "platform/os/ImportBounds.h"

#include <cstdint>
#include <iterator>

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

    // Section Importer: the bounds of a load of an FBX, Collada or DXF file. AddressSpaceMiB: the
    // most address space an import takes, from LeastImportAddressSpaceMiB (a file's part of it:
    // fbx::importAddressSpace). TimeLimitSeconds: the wait for its answer. ModelMemoryMiB: the
    // most the game builds of one model.
    uint64_t ImporterAddressSpaceMiB = DefaultImportAddressSpaceMiB;
    double ImporterTimeLimitSeconds = DefaultImportTimeLimitSeconds;
    uint64_t ImporterModelMemoryMiB = DefaultModelMemoryMiB;

    // Section GL4Deferred, each field named like its key.
#define Q_DEFAULT_MATERIAL_FIELD(key, rank, warning) String key;
    Q_DEFAULT_MATERIAL_SLOTS(Q_DEFAULT_MATERIAL_FIELD)
#undef Q_DEFAULT_MATERIAL_FIELD

    /// The file as read.
    IniFile iniFile;
};

/// One default-material slot: its key of section GL4Deferred, the field that key fills, its
/// place in the renderer's loading order and its warning (Q_DEFAULT_MATERIAL_SLOTS).
struct DefaultMaterialKey
{
    const char* key;
    String EngineConfig::*field;
    uint32_t loadRank;
    const char* missingWarning;
};

/// The keys of section GL4Deferred, in the order of the renderer's default-material slots.
inline constexpr DefaultMaterialKey defaultMaterialKeys[] = {
#define Q_DEFAULT_MATERIAL_KEY(key, rank, warning) {#key, &EngineConfig::key, rank, warning},
    Q_DEFAULT_MATERIAL_SLOTS(Q_DEFAULT_MATERIAL_KEY)
#undef Q_DEFAULT_MATERIAL_KEY
};
static_assert(std::size(defaultMaterialKeys) == DefaultMaterialSlotCount);

/// The process-wide configuration; the first of the globals (src/core/Globals.cpp).
extern EngineConfig engineConfig;

} // namespace qalder
