#pragma once

#include "loaders/fbx/scene/DefaultInitAllocator.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qalder::fbx {

/// What one import may take: the importer's address space and the wait for its answer.
struct ImportLimits
{
    uint64_t addressSpaceBytes = uint64_t(8192) << 20;
    uint32_t timeMilliseconds = 120000;
};

/// The address space one file's import may take: 1 GiB plus 64 times the file's size, up to
/// ceiling. The game reads the importer's answer within the same space.
uint64_t importAddressSpace(uint64_t fileBytes, uint64_t ceiling);

/// The importer's output, read over storage left uninitialised.
using ImporterOutput = std::vector<char, DefaultInitAllocator<char>>;

/// Work the caller does while the import runs: a reason to give the import up, or empty.
using WhileImporting = std::function<std::string()>;

/// Runs assimp's import of a scene file and hands back what it made, in the form
/// readImportedScene reads, or the reason it made nothing.
class ImportRunner
{
public:
    virtual ~ImportRunner() = default;
    /// meanwhile (if any) runs once while the import does; the reason it gives ends the import
    /// and is the reason run gives.
    virtual bool run(std::string_view file, const ImportLimits& limits, ImporterOutput& output, std::string& reason,
                     const WhileImporting& meanwhile = {}) = 0;
    /// The same for an open file of `size` bytes, read from its start. The importer process reads
    /// it itself, so that the file's bytes never pass through the game; other runners read it
    /// here and hand the bytes to run.
    virtual bool runFile(int descriptor, uint64_t size, const ImportLimits& limits, ImporterOutput& output,
                         std::string& reason, const WhileImporting& meanwhile = {});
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
