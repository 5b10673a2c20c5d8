#include "loaders/fbx/scene/ImportRunner.h"

#include "loaders/fbx/scene/FileRead.h"

namespace qalder::fbx {

bool ImportRunner::runFile(int descriptor, uint64_t size, const ImportLimits& limits, ImporterOutput& output,
                           std::string& reason, const WhileImporting& meanwhile)
{
    std::string bytes;
    if (!readFileFrom(descriptor, size, bytes)) {
        reason = "Unable to read the file";
        return false;
    }
    return run(bytes, limits, output, reason, meanwhile);
}

} // namespace qalder::fbx
