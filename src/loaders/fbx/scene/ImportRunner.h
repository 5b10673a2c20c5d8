#pragma once

#include "loaders/fbx/scene/ImporterAnswer.h"
#include "platform/os/ImportBounds.h"

#include <cstdint>
#include <string>

namespace qalder::fbx {

/// What one load may take: the importer's address space, the wait for its answer, and what the
/// game builds of the model (its share, see ModelShare).
struct ImportLimits
{
    uint64_t addressSpaceBytes = DefaultImportAddressSpaceMiB << 20;
    uint32_t timeMilliseconds = DefaultImportTimeLimitSeconds * 1000;
    uint64_t modelBytes = DefaultModelMemoryMiB << 20;
};

/// The address space a file's import may take, 1 GiB plus 64 times the file's size, up to
/// ceiling (the limit of ImportLimits). The importer imports within it, and the game reads its
/// answer within it too.
uint64_t importAddressSpace(uint64_t fileBytes, uint64_t ceiling);

/// Runs assimp's import of a scene file and hands back what it made, in the form
/// readImportedScene reads, or the reason it made nothing.
class ImportRunner
{
public:
    virtual ~ImportRunner() = default;
    /// The open file of `size` bytes, read from its start: the importer process reads it itself,
    /// so that the file's bytes never pass through the game.
    virtual bool run(int descriptor, uint64_t size, const ImportLimits& limits, ImporterAnswer& answer,
                     std::string& reason) = 0;
};

/// The runner imports go through: the importer process unless one was set (the fuzz targets run
/// the import in their own process). Any thread.
ImportRunner& importRunner();
/// Null goes back to the importer process. Set before any import starts.
void setImportRunner(ImportRunner* runner);
/// A descriptor that turns readable once the game is ending: a load then stops waiting for the
/// importer and is given up, its importer ended. Set at start-up; -1, the default: none.
void setImportStopDescriptor(int descriptor);

} // namespace qalder::fbx
