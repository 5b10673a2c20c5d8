#pragma once

#include "loaders/fbx/scene/ImportRunner.h"

#include <mutex>
#include <string>

#include <sys/types.h>

namespace qalder::fbx {

/// assimp's import in a process of its own (QalderImporter), started without the game's threads,
/// descriptors or environment, bounded in address space and in time, its exit watched. It
/// serves loads one after the other (callers wait their turn) and is started again after it
/// ended; a load that fails in an importer that served earlier ones is tried once more in a
/// fresh one, so that no load pays for what an earlier file left behind in it.
class ImporterProcess : public ImportRunner
{
public:
    /// The importer executable; empty: defaultExecutable().
    explicit ImporterProcess(std::string executable = {});
    ~ImporterProcess() override;
    ImporterProcess(const ImporterProcess&) = delete;
    ImporterProcess& operator=(const ImporterProcess&) = delete;

    /// The scene assimp made of the open file, which the importer is handed and reads itself, or
    /// false with the reason: assimp's, or how the importer ended ("the importer ended with
    /// signal 11 (Segmentation fault)"). The import's address space is the file's share
    /// (importAddressSpace), and an answer larger than that is refused; a memory file larger
    /// than the model's share (limits.modelBytes) is refused with the share's reason, unmapped.
    bool run(int descriptor, uint64_t size, const ImportLimits& limits, ImporterAnswer& answer,
             std::string& reason) override;

    /// QalderImporter beside the running executable; where none is (test and benchmark
    /// programs), the file the environment variable QALDER_IMPORTER names.
    static std::string defaultExecutable();

private:
    enum class Outcome
    {
        Scene,
        Refused,
        Ended,
        TimedOut,
    };
    bool start(uint64_t addressSpaceBytes, std::string& reason);
    Outcome exchange(int descriptor, uint64_t size, const ImportLimits& limits, ImporterAnswer& answer,
                     std::string& reason);
    /// Ends the importer (if it has not ended within the grace) and says how it ended.
    std::string stop(uint64_t addressSpaceBytes, int graceMilliseconds = 0);

    std::mutex mutex_;
    std::string executable_;
    pid_t pid_ = -1;
    int channel_ = -1;
    uint64_t addressSpace_ = 0;
    /// The address space the current request may take, within addressSpace_.
    uint64_t requestSpace_ = 0;
    unsigned served_ = 0;
};

} // namespace qalder::fbx
